/*
 * Forwards work to the main run loop's queue, which the main thread serves.
 */
#include "platform/foundation/MainQueue.h"

#include "platform/foundation/RunLoop.h"

namespace platform
{

void dispatchMainAsync(std::function<void()> work)
{
    RunLoop::main().post(std::move(work));
}

} // namespace platform
