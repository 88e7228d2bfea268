/*
 * Checks the platform run loop while it runs inside GTK's main loop: a one-shot timer firing on
 * time, work posted from another thread, the CPU cost of an idle application, a repeating 40 ms
 * timer, and a work item that throws. Each test first opens a small window through the fixture,
 * then drives the loop with waitFor or settle. steadySeconds gives elapsed wall-clock time, and
 * processCpuSeconds gives the CPU time this process has used.
 */
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "tests/platform/gtk/GtkTestWindow.h"
#include "tests/support/ConsoleCapture.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <time.h>

using namespace platform::ui;

namespace
{

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class GtkRunLoopTest : public yoxtest::GtkWindowFixture
{
protected:
    void SetUp() override
    {
        GtkWindowFixture::SetUp();
        open(View::create<View>(Rect{0, 0, 200, 100}));
    }
};

TEST_F(GtkRunLoopTest, ATimerAndAPostFromAnotherThreadRunOnTimeInGtksLoop)
{
    const double start = steadySeconds();
    double timerFired = 0.0;
    auto timer =
        platform::Timer::scheduledTimer(0.25, false, [&](platform::Timer&) { timerFired = steadySeconds(); });
    double posted = 0.0;
    double ran = 0.0;
    std::thread poster(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            posted = steadySeconds();
            // Posted from another thread after 100 ms; the test expects it to run within 100 ms of
            // being posted.
            platform::dispatchMainAsync([&] { ran = steadySeconds(); });
        });
    const bool done = waitFor([&] { return timerFired > 0.0 && ran > 0.0; });
    // Joined before any assertion, so the thread never outlives the values it writes.
    poster.join();
    ASSERT_TRUE(done);
    EXPECT_GE(timerFired - start, 0.25) << "never early";
    // The firing must fall between 0.25 s and 0.35 s after the start.
    EXPECT_LT(timerFired - start, 0.25 + 0.1);
    EXPECT_TRUE(platform::RunLoop::isMainThread());
    EXPECT_LT(ran - posted, 0.1);
}

TEST_F(GtkRunLoopTest, AnIdleApplicationCostsUnderTwoPercentOfACore)
{
    // A timer far ahead: the source waits for it in poll() without spinning.
    auto later = platform::Timer::scheduledTimer(60.0, false, [](platform::Timer&) {});
    settle(0.2);
    const double cpuBefore = processCpuSeconds();
    settle(2.0);
    const double cpu = processCpuSeconds() - cpuBefore;
    later->invalidate();
    // 2% of one core over 2 s is 0.04 s of CPU time.
    EXPECT_LT(cpu, 0.02 * 2.0) << "no busy loop";
}

TEST_F(GtkRunLoopTest, TheMeterTimerTicksEveryFortyMilliseconds)
{
    int ticks = 0;
    auto meter = platform::Timer::scheduledTimer(0.04, true, [&](platform::Timer&) { ++ticks; });
    settle(2.0);
    meter->invalidate();
    EXPECT_GE(ticks, 40) << "late ticks are skipped, not many";
    // 2 s at 40 ms gives at most 50 ticks.
    EXPECT_LE(ticks, 50) << "never early";
}

TEST_F(GtkRunLoopTest, AWorkItemThatThrowsIsReportedAndTheLoopGoesOn)
{
    yoxtest::ConsoleCapture console;
    bool after = false;
    // Both items are queued in order, so the second runs only if the loop survives the first one's
    // exception.
    platform::dispatchMainAsync([] { throw std::runtime_error("boom"); });
    platform::dispatchMainAsync([&] { after = true; });
    ASSERT_TRUE(waitFor([&] { return after; }));
    EXPECT_NE(console.text().find("RunLoop: uncaught exception: boom\n"), std::string::npos);
}

} // namespace
