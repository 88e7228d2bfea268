#pragma once
// The application-group suite that the plug-in and the host application share settings through,
// and the two store views built on it.

#include "platform/foundation/UserDefaults.h"

#include <memory>
#include <string>

// Any thread. The suite's name; both deliverables start with the same one.
std::string sharedContainer();
// Any thread. Stores opened afterwards use the new name; stores already open keep theirs.
void setSharedContainer(std::string name);

// Any thread. A new store on the suite named by the current sharedContainer().
std::shared_ptr<platform::UserDefaults> userDefaultsShared();
// Any thread. Adds the current suite to the standard store's search list and returns the
// standard store itself.
platform::UserDefaults& userDefaultsCombined();
