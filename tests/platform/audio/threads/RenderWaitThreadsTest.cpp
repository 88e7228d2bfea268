// The control side's wait for a render call: it returns at once when no call is inside, waits for
// the call in progress however long it runs (one line after 500 ms), and, while a call is stalled,
// sleeps instead of keeping a core busy.

#include "tests/support/ConsoleCapture.h"

#include "platform/audio/RenderWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace
{

using namespace platform;
using namespace std::chrono_literals;

// CPU time the calling thread has used.
std::chrono::nanoseconds threadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

const char* const kLine = "Tester is waiting for a render call that has run for over 500 ms.\n";

TEST(RenderWaitThreads, WithNoCallInsideTheWaitReturnsAtOnceAndAfterACallHasLeftToo)
{
    yoxtest::ConsoleCapture console;
    RenderWait wait;
    wait.waitForCallInProgress("Tester");
    {
        const RenderCall call(wait);
    }
    wait.waitForCallInProgress("Tester");
    EXPECT_EQ(console.text(), "");
}

// A render call held for longer than the report time: the waiter stays until the call leaves,
// prints one line, and spends a small part of the held time on a core.
TEST(RenderWaitThreads, AStalledCallIsWaitedForWithoutADeadlineWithOneLineAndWithoutHoldingACore)
{
    yoxtest::ConsoleCapture console;
    RenderWait wait;
    std::atomic<bool> inside{false}, release{false}, returned{false};
    std::thread render(
        [&]
        {
            const RenderCall call(wait);
            inside.store(true);
            while (!release.load())
                std::this_thread::sleep_for(1ms);
        });
    while (!inside.load())
        std::this_thread::yield();

    std::chrono::nanoseconds cpu{}, wall{};
    std::thread waiter(
        [&]
        {
            const auto cpuBefore = threadCpuTime();
            const auto wallBefore = std::chrono::steady_clock::now();
            wait.waitForCallInProgress("Tester");
            cpu = threadCpuTime() - cpuBefore;
            wall = std::chrono::steady_clock::now() - wallBefore;
            returned.store(true);
        });
    // Until the line is out, then as long again: the waiter is still there.
    const auto deadline = std::chrono::steady_clock::now() + 60s; // a hang only
    while (console.text().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(RenderWait::kReportAfter);
    EXPECT_FALSE(returned.load()) << "the wait has no deadline";
    release.store(true);
    render.join();
    waiter.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(console.text(), kLine) << "one line per wait";
    EXPECT_GE(wall, 2 * RenderWait::kReportAfter);
    EXPECT_LT(cpu * 4, wall) << "the waiter held a core for " << cpu.count() / 1000000 << " ms of "
                             << wall.count() / 1000000 << " ms";
}

} // namespace
