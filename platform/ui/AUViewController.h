#pragma once
// The base class of an audio unit's view controller: a view controller that a host asks the unit
// for and embeds. It adds nothing of its own; the plug-in's controller derives from it. Main
// thread only.

#include "platform/ui/ViewController.h"

namespace platform::ui
{

class AUViewController : public ViewController
{
};

} // namespace platform::ui
