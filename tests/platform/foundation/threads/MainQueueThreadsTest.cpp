/*
 * Exercises the main queue and main run loop under concurrent use. Posts from several threads are
 * deferred, then run in each poster's order. A blocking main loop serves cross-thread posts.
 * Timers invalidated from another thread while the loop fires all leave the schedule.
 */
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "tests/platform/foundation/threads/SubmissionOrder.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Eight threads times 200 lines gives 1,600 lines for the order check to count.
constexpr int kThreads = 8;
constexpr int kLinesPerThread = 200;

TEST(MainQueueThreads, LinesPostedFromManyThreadsPrintInEachThreadsOrderOnceTheQueueDrains)
{
    yoxtest::ManualClockScope scope;
    yoxtest::ConsoleCapture capture;
    yoxtest::submitFromThreads(
        kThreads, kLinesPerThread,
        [](const std::string& line, int)
        { platform::dispatchMainAsync([line] { platform::Console::shared().writeLine(line); }); });
    // Nothing may print while the threads post; each line runs only when the manual clock scope
    // drains the queue.
    EXPECT_EQ(capture.text(), "");
    scope.drain();
    yoxtest::expectEachThreadsLinesInOrder(capture.text(), kThreads, kLinesPerThread);
}

TEST(MainQueueThreads, TheBlockingMainLoopServesPostsFromOtherThreads)
{
    platform::RunLoop& loop = platform::RunLoop::main();
    loop.resetForTesting();
    std::atomic<int> served{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
    {
        posters.emplace_back(
            [&served]
            {
                for (int i = 0; i < 100; ++i)
                {
                    platform::dispatchMainAsync([&served] { served.fetch_add(1); });
                }
            });
    }
    // The count reaches 400 only after every post has run, so by then each poster has finished
    // queuing; 60.0 is the limit handed to runUntil.
    EXPECT_TRUE(loop.runUntil([&] { return served.load() == 400; }, 60.0));
    for (auto& thread : posters)
    {
        thread.join();
    }
    // Resets again so the shared main loop carries nothing into later tests.
    loop.resetForTesting();
}

TEST(MainQueueThreads, TimersInvalidatedFromOtherThreadsWhileTheLoopFiresStayConsistent)
{
    yoxtest::ManualClockScope scope;
    std::vector<std::shared_ptr<platform::Timer>> timers;
    std::atomic<int> ticks{0};
    for (int i = 0; i < 50; ++i)
    {
        // Intervals cycle from 0.001 to 0.005 by i % 5, so timer 7 repeats every 0.003.
        timers.push_back(platform::Timer::scheduledTimer(0.001 * (i % 5 + 1), true,
                                                         [&ticks](platform::Timer&) { ticks.fetch_add(1); }));
    }
    std::thread invalidator(
        [&timers]
        {
            for (auto& timer : timers)
            {
                timer->invalidate();
            }
        });
    for (int i = 0; i < 20; ++i)
    {
        scope.fireNext();
    }
    invalidator.join();
    scope.advanceBy(1.0);
    // The invalidator races the twenty fires, but after the join every timer is invalidated, so
    // none may stay scheduled.
    EXPECT_EQ(scope.loop().scheduledTimerCount(), 0u);
}

} // namespace
