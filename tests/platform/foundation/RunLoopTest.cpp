/*
 * Tests the run loop and its timers: first-in-first-out queued work, one-pass snapshots, deadlines
 * on a fixed grid, firing order, invalidation and per-thread loops. Most tests use a fixture whose
 * ManualClockScope supplies the loop and a clock that moves only when the test advances it, so
 * firing times can be compared exactly in nanoseconds. The scope's drain, advanceBy and fireNext
 * each run the loop up to some point. The RunLoopRealClock tests instead take the current thread's
 * loop on the real clock and reset it before and after. They check only that a blocking wait ends,
 * not when it ends.
 */
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Timer.h"
#include "tests/support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

using platform::RunLoop;
using platform::Timer;

namespace
{

// Nanoseconds in one millisecond; firing times are recorded and compared in nanoseconds.
constexpr int64_t kMs = 1'000'000;

class RunLoopTest : public ::testing::Test
{
protected:
    // Declared before loop so it is constructed first: loop is a reference obtained from it and
    // must not be bound before the scope exists.
    yoxtest::ManualClockScope scope;
    RunLoop& loop = scope.loop();

    // A repeating timer that records the clock (in ns) at each firing.
    std::shared_ptr<Timer> recordingTimer(double interval, std::vector<int64_t>& firings, bool repeats = true)
    {
        // The block captures firings by reference, so the vector has to outlive the timer.
        return Timer::scheduledTimer(interval, repeats,
                                     [this, &firings](Timer&) { firings.push_back(scope.nanoseconds()); });
    }
};

TEST_F(RunLoopTest, MainQueueRunsWorkInFifoOrderAndNeverInline)
{
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
    {
        // i is captured by value, so each item records its own index.
        platform::dispatchMainAsync([&order, i] { order.push_back(i); });
    }
    // Posting only queues the work; nothing runs until the loop is drained, and drain returns the
    // number of items it ran.
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(loop.pendingWorkCount(), 5u);
    EXPECT_EQ(scope.drain(), 5u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(RunLoopTest, WorkPostedByWorkRunsAfterTheItemsAlreadyQueued)
{
    std::vector<std::string> order;
    // The child posted while "a" runs joins the back of the queue, behind "b", which was already
    // there; the order is a, b, a-child and drain counts all three.
    loop.post(
        [&]
        {
            order.push_back("a");
            loop.post([&] { order.push_back("a-child"); });
        });
    loop.post([&] { order.push_back("b"); });

    EXPECT_EQ(scope.drain(), 3u);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "a-child"}));
}

TEST_F(RunLoopTest, OneIterationRunsOnlyTheSnapshotSoRepostingWorkCannotStarveTimers)
{
    int runs = 0;
    // Each run posts itself again, so the queue never becomes empty.
    std::function<void()> repost = [&]
    {
        ++runs;
        loop.post(repost);
    };
    loop.post(repost);
    int ticks = 0;
    auto timer = Timer::scheduledTimer(0.001, true, [&](Timer&) { ++ticks; });
    // Advancing exactly 1 ms makes the 1 ms timer due when the pass begins.
    scope.clock().advance(1 * kMs);

    // One pass runs only the item queued before it started, plus the due timer: runs and ticks are
    // both 1, and the re-posted copy is left waiting.
    EXPECT_TRUE(loop.runOnce(false));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(loop.pendingWorkCount(), 1u);
}

TEST_F(RunLoopTest, DrainFailsOnWorkThatKeepsRepostingItself)
{
    std::function<void()> repost = [&] { loop.post(repost); };
    loop.post(repost);
    // The item keeps posting itself, so the queue never empties within the limit of 1000 and drain
    // throws std::runtime_error instead of looping forever.
    EXPECT_THROW(loop.drain(1000), std::runtime_error);
}

TEST_F(RunLoopTest, RepeatingTimerFiresOnAFixedGridOnePeriodAfterItStarts)
{
    // A 40 ms timer started at 3 ms fires at 3 + 40(k+1) ms. After 1000 ms more the clock reads
    // 1003 ms, which is exactly the 25th firing: 3 + 25 × 40.
    scope.advanceBy(0.003); // the grid starts where the timer does, not at zero
    std::vector<int64_t> firings;
    auto timer = recordingTimer(0.04, firings);

    scope.advanceBy(25 * 0.04);

    ASSERT_EQ(firings.size(), 25u);
    for (std::size_t k = 0; k < firings.size(); ++k)
    {
        EXPECT_EQ(firings[k], 3 * kMs + static_cast<int64_t>(k + 1) * 40 * kMs) << "firing " << k;
    }
}

TEST_F(RunLoopTest, IntervalsRoundToWholeNanosecondsWithAMinimumPeriod)
{
    struct Case
    {
        double seconds;
        int64_t nanoseconds;
    };
    // Intervals round to the nearest nanosecond. 0.005f widened to double is 4 999 999.888 ns and
    // rounds to 5 ms, while zero, negative, NaN and 1 ns intervals all become the 100 000 ns
    // minimum.
    const Case cases[] = {
        {static_cast<double>(0.005f), 5 * kMs}, // 4 999 999.888 ns
        {static_cast<double>(0.009f), 9 * kMs},
        {0.04, 40 * kMs},
        {0.0, 100'000},
        {-1.0, 100'000},
        {std::nan(""), 100'000},
        {1.0e-9, 100'000},
    };
    for (const Case& c : cases)
    {
        auto timer = Timer::timer(c.seconds, true, [](Timer&) {});
        EXPECT_EQ(timer->intervalNanoseconds(), c.nanoseconds) << c.seconds;
    }
    EXPECT_EQ(Timer::timer(0.04, true, {})->timeInterval(), 0.04);
    // timeInterval reports the clamped value: 100 000 ns is 0.0001 s.
    EXPECT_EQ(Timer::timer(-1.0, true, {})->timeInterval(), 0.0001);
}

TEST_F(RunLoopTest, ALateLoopFiresOnceThenRealignsToTheGrid)
{
    std::vector<int64_t> firings;
    auto timer = recordingTimer(0.010, firings);

    scope.clock().advance(35 * kMs); // three firings are due: 10, 20 and 30 ms
    // One late pass fires once, stamped 35 ms. The next deadline is 40 ms on the original 10 ms
    // grid, not 35 + 10.
    loop.runOnce(false);

    EXPECT_EQ(firings, (std::vector<int64_t>{35 * kMs}));
    EXPECT_EQ(loop.nextDeadline(), 40 * kMs);
}

TEST_F(RunLoopTest, ATimerThatDoesNotRepeatFiresOnceAndBecomesInvalid)
{
    std::vector<int64_t> firings;
    auto timer = recordingTimer(0.02, firings, false);

    // A full second passes, yet the non-repeating timer fires only at 20 ms; it is then invalid
    // and no longer counted by the loop.
    scope.advanceBy(1.0);

    EXPECT_EQ(firings, (std::vector<int64_t>{20 * kMs}));
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(loop.scheduledTimerCount(), 0u);
}

TEST_F(RunLoopTest, TimersDueTogetherFireInTheOrderTheyWereScheduled)
{
    std::string order;
    auto first = Timer::scheduledTimer(0.01, true, [&](Timer&) { order += "1"; });
    auto second = Timer::scheduledTimer(0.005, true, [&](Timer&) { order += "2"; });
    auto third = Timer::scheduledTimer(0.01, true, [&](Timer&) { order += "3"; });

    // At 5 ms only the 5 ms timer is due ("2"). At 10 ms all three are due and fire in scheduling
    // order ("123"). The pattern repeats at 15 ms and 20 ms.
    scope.advanceBy(0.02);

    EXPECT_EQ(order, "2"
                     "123"
                     "2"
                     "123"); // by deadline, then by scheduling order
}

TEST_F(RunLoopTest, ATimerInvalidatedEarlierInTheSamePassDoesNotFire)
{
    int secondTicks = 0;
    std::shared_ptr<Timer> second;
    // second is assigned after this block is built; the reference capture lets the block see the
    // timer by the time it fires.
    auto first = Timer::scheduledTimer(0.01, true, [&](Timer&) { second->invalidate(); });
    second = Timer::scheduledTimer(0.01, true, [&](Timer&) { ++secondTicks; });

    // Both timers are due at 10 ms. first fires first and invalidates second, so second is skipped
    // in the same pass and only first stays scheduled.
    scope.fireNext();

    EXPECT_EQ(secondTicks, 0);
    EXPECT_FALSE(second->isValid());
    EXPECT_EQ(loop.scheduledTimerCount(), 1u);
}

TEST_F(RunLoopTest, ATimerCreatedByABlockFiresNoSoonerThanOneIntervalLater)
{
    std::vector<int64_t> inner;
    std::shared_ptr<Timer> created;
    // The outer timer fires at 10 ms and creates the inner one then. The inner's first deadline is
    // one interval later, at 20 ms, so a second fireNext is needed.
    auto outer =
        Timer::scheduledTimer(0.01, false, [&](Timer&) { created = recordingTimer(0.01, inner, false); });

    scope.fireNext();
    EXPECT_TRUE(inner.empty());
    scope.fireNext();

    EXPECT_EQ(inner, (std::vector<int64_t>{20 * kMs}));
}

// Reports its own destruction through destroyed, which must point at a live bool before an Owner
// is destroyed.
struct Owner
{
    std::shared_ptr<Timer> timer;
    int ticks = 0;
    bool* destroyed = nullptr;
    ~Owner() { *destroyed = true; }
};

TEST_F(RunLoopTest, ABlockMayInvalidateItsTimerAndDropTheLastReferenceToItsOwner)
{
    bool destroyed = false;
    auto owner = std::make_shared<Owner>();
    owner->destroyed = &destroyed;
    // The block captures owner by value, closing a cycle: owner → timer → block → owner. Once the
    // local pointer is reset, only the loop's hold on the timer keeps the cycle alive.
    owner->timer = Timer::scheduledTimer(
        0.005, true,
        [owner](Timer&)
        {
            if (++owner->ticks == 3)
            {
                owner->timer->invalidate(); // releases this very block, and with it the owner
            }
        });
    // raw is dereferenced only during the first two ticks, while the cycle still keeps the Owner
    // alive.
    Owner* raw = owner.get();
    owner.reset(); // only the run loop keeps it alive now

    EXPECT_FALSE(destroyed);
    for (int tick = 1; tick <= 2; ++tick)
    {
        // fireNext returns true when a deadline existed and was run.
        ASSERT_TRUE(scope.fireNext());
        EXPECT_EQ(raw->ticks, tick);
    }
    ASSERT_TRUE(scope.fireNext());
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(loop.scheduledTimerCount(), 0u);
    // Nothing is scheduled after the invalidation, so fireNext reports that there is no deadline.
    EXPECT_FALSE(scope.fireNext());
}

TEST_F(RunLoopTest, InvalidateMayBeCalledRepeatedlyAndFromAnyThread)
{
    int ticks = 0;
    auto timer = Timer::scheduledTimer(0.01, true, [&](Timer&) { ++ticks; });
    // Invalidating from another thread and then again here must leave the timer unscheduled; 100
    // ms later it has not ticked.
    std::thread other([timer] { timer->invalidate(); });
    other.join();
    timer->invalidate();

    scope.advanceBy(0.1);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(loop.scheduledTimerCount(), 0u);
}

TEST_F(RunLoopTest, FireNextJumpsToTheNextDeadlineOrReportsThatThereIsNone)
{
    // On an empty loop fireNext returns false and does not move the clock.
    EXPECT_FALSE(scope.fireNext());
    std::vector<int64_t> firings;
    auto timer = recordingTimer(0.009, firings);
    for (int tick = 1; tick <= 3; ++tick)
    {
        ASSERT_TRUE(scope.fireNext());
        // Each call jumps the clock straight to the next 9 ms deadline: 9, 18 and 27 ms.
        EXPECT_EQ(scope.nanoseconds(), tick * 9 * kMs);
    }
    EXPECT_EQ(firings.size(), 3u);
}

TEST_F(RunLoopTest, TimersScheduledOnAnotherThreadBelongToThatThreadsLoop)
{
    bool workerFired = false;
    // 99 is a starting value that the worker must overwrite, so the final check proves the worker
    // really read the count.
    std::size_t mainTimers = 99;
    std::thread worker(
        [&]
        {
            RunLoop& own = RunLoop::current();
            EXPECT_NE(&own, &RunLoop::main());
            EXPECT_FALSE(RunLoop::isMainThread());
            // Scheduled on the worker, the timer belongs to the worker's loop, leaving the main
            // loop with zero timers. The worker then runs its own loop until the flag is set, for
            // at most 10 s.
            auto timer = Timer::scheduledTimer(0.001, false, [&](Timer&) { workerFired = true; });
            mainTimers = RunLoop::main().scheduledTimerCount();
            EXPECT_TRUE(own.runUntil([&] { return workerFired; }, 10.0));
        });
    worker.join();
    EXPECT_TRUE(workerFired);
    EXPECT_EQ(mainTimers, 0u);
    EXPECT_TRUE(RunLoop::isMainThread());
}

TEST_F(RunLoopTest, AThreadsLoopReleasesItsTimersWhenTheThreadEnds)
{
    bool destroyed = false;
    std::thread worker(
        [&]
        {
            auto owner = std::make_shared<Owner>();
            owner->destroyed = &destroyed;
            // The Owner–timer cycle can end only when the worker's loop releases its timers as the
            // thread exits; destroyed being true proves that it did.
            owner->timer = Timer::scheduledTimer(1.0, true, [owner](Timer&) {});
        });
    worker.join();
    EXPECT_TRUE(destroyed);
}

TEST_F(RunLoopTest, ResetForTestingDropsWorkAndInvalidatesTimers)
{
    bool ran = false;
    loop.post([&] { ran = true; });
    auto timer = Timer::scheduledTimer(0.01, true, [](Timer&) {});

    // Drops the queued item and invalidates the timer without running either; a later drain finds
    // nothing.
    loop.resetForTesting();

    EXPECT_EQ(loop.pendingWorkCount(), 0u);
    EXPECT_EQ(loop.scheduledTimerCount(), 0u);
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(loop.drain(), 0u);
    EXPECT_FALSE(ran);
    EXPECT_THROW(loop.advanceBy(0.1), std::logic_error); // the real clock is back
}

// The real clock: these prove the blocking wait and the wake-up, not any timing.
TEST(RunLoopRealClock, BlockingWaitEndsAtTheNextTimerDeadline)
{
    // Reset first and last, so leftover work or timers on this thread's loop do not leak between
    // tests.
    RunLoop& loop = RunLoop::current();
    loop.resetForTesting();
    int ticks = 0;
    auto timer = Timer::scheduledTimer(0.005, true, [&](Timer&) { ++ticks; });
    // runUntil blocks between deadlines and returns true once three ticks have happened, well
    // inside 30 s.
    EXPECT_TRUE(loop.runUntil([&] { return ticks >= 3; }, 30.0));
    timer->invalidate();
    loop.resetForTesting();
}

TEST(RunLoopRealClock, APostFromAnotherThreadWakesTheBlockingWaitAndTheWakeFd)
{
    RunLoop& loop = RunLoop::current();
    loop.resetForTesting();
    bool ran = false;
    std::thread poster(
        [&loop, &ran]
        {
            // The delay makes it likely the main thread is already blocked when the post arrives,
            // so the post itself has to wake it.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            loop.post([&ran] { ran = true; });
        });
    EXPECT_TRUE(loop.runUntil([&] { return ran; }, 30.0));
    poster.join();

    loop.runOnce(false); // consumes any wake-up still pending from the poster
    // A zero-timeout poll returns 0 while wakeFd has nothing to read and 1 right after a post:
    // posting makes the descriptor readable.
    pollfd readable{loop.wakeFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&readable, 1, 0), 0);
    loop.post([] {});
    EXPECT_EQ(::poll(&readable, 1, 0), 1);
    // This pass runs the empty item, so it reports that work was done.
    EXPECT_TRUE(loop.runOnce(false));
    loop.resetForTesting();
}

TEST(RunLoopRealClock, StopEndsRun)
{
    RunLoop& loop = RunLoop::current();
    loop.resetForTesting();
    int ran = 0;
    loop.post([&] { ++ran; });
    // The second item stops the loop; run returns after it, having run the first item exactly
    // once.
    loop.post([&] { loop.stop(); });
    loop.run();
    EXPECT_EQ(ran, 1);
    loop.resetForTesting();
}

} // namespace
