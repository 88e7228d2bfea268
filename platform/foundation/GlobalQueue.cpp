/*
 * Each task gets its own detached thread, which nothing joins or waits for.
 */
#include "platform/foundation/GlobalQueue.h"

#include <thread>

namespace platform
{

void dispatchGlobalAsync(std::function<void()> work)
{
    std::thread(std::move(work)).detach();
}

} // namespace platform
