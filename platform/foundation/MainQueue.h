#pragma once
// The main queue: a serial FIFO served by the main thread's run loop.

#include <functional>

namespace platform
{

// Any thread. Queues `work` on the main run loop; it never runs inline, even on the main thread.
void dispatchMainAsync(std::function<void()> work);

} // namespace platform
