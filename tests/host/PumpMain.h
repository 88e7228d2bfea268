#pragma once
// Runs the main run loop's work without blocking, polling `done` every few milliseconds, until it
// holds or `seconds` have passed; returns done(). For waits on work that other threads do without
// posting anything to the main queue (which would leave a blocking run loop asleep).

#include "platform/foundation/RunLoop.h"

#include <chrono>
#include <functional>
#include <thread>

namespace yoxtest
{

inline bool pumpMainUntil(const std::function<bool()>& done, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        platform::RunLoop::main().runOnce(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace yoxtest
