#pragma once
// Render calls as a control thread sees them: the render thread brackets each call with enter()
// and leave(); a control thread that has just changed what new calls will see (a plan published,
// a node's playing flag cleared) calls waitForCallInProgress() and may then free, reset or
// re-format what the call in progress was reading.
//
// The wait has no deadline: a control thread must never act on something a stalled render call
// may still read. When a call has run for longer than kReportAfter the wait prints one line
// (`who` followed by " is waiting for a render call that has run for over 500 ms.") and goes on
// waiting; the next wait may print again. For its first kSpinFor the wait yields between looks (a
// render call usually leaves within a period); after that it sleeps kSleepStep between looks, so
// a stalled call does not cost the waiting thread a core.
//
// How: a counter bumped on entry and on leave (odd inside a call). The changes the control thread
// made before waiting and the counter are sequentially consistent, so a call that enters after the
// counter was read sees those changes, and one that entered before it is waited for.
//
// Threads: enter and leave on the render thread only (no lock, no allocation, no wait);
// waitForCallInProgress on control threads (never on the render thread, which would wait for
// itself).

#include "platform/foundation/Console.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace platform
{

class RenderWait
{
public:
    static constexpr auto kReportAfter = std::chrono::milliseconds(500);
    static constexpr auto kSpinFor = std::chrono::milliseconds(1);
    static constexpr auto kSleepStep = std::chrono::microseconds(200);

    void enter() noexcept { calls_.fetch_add(1); }
    void leave() noexcept { calls_.fetch_add(1); }

    // Returns once the render call in progress when it was called (if any) has left. See the top.
    void waitForCallInProgress(std::string_view who) const
    {
        const uint64_t seen = calls_.load();
        if (seen % 2 == 0)
            return;
        const auto began = std::chrono::steady_clock::now();
        bool reported = false;
        while (calls_.load() == seen)
        {
            const auto waited = std::chrono::steady_clock::now() - began;
            if (!reported && waited >= kReportAfter)
            {
                reported = true;
                printLine(std::string(who) + " is waiting for a render call that has run for over 500 ms.");
            }
            if (waited < kSpinFor)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(kSleepStep);
        }
    }

private:
    std::atomic<uint64_t> calls_{0};
};

// Brackets one render call (render thread).
class RenderCall
{
public:
    explicit RenderCall(RenderWait& wait) noexcept : wait_(wait) { wait_.enter(); }
    ~RenderCall() { wait_.leave(); }
    RenderCall(const RenderCall&) = delete;
    RenderCall& operator=(const RenderCall&) = delete;

private:
    RenderWait& wait_;
};

} // namespace platform
