#pragma once
// The global concurrent queue: work that may run at once beside anything else, off the caller's
// thread. Each task runs on a worker thread of its own; tasks have no order among themselves.

#include <functional>

namespace platform
{

// Any thread. Starts `work` on a worker thread and returns without waiting for it.
void dispatchGlobalAsync(std::function<void()> work);

} // namespace platform
