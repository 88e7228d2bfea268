// AnimatorChain runs tick by tick on a run loop with a manual clock.

#include "Common/AnimatorChain.h"

#include "tests/Common/AnimationFixture.h"
#include "tests/support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using yoxtest::Events;

// Shares one log between the chain and its animators, so each tick's events show the chain's step
// and finished reports next to the animators' own frames, in the order they happen.
class ChainRun : public yoxtest::AnimationFixture
{
protected:
    ChainRun()
    {
        chain->onAnimation = [this](AnimatorChain&, Animator& item)
        { log.add("C:step " + log.nameOf(item)); };
        chain->onFinished = [this](AnimatorChain&) { log.add("C:finished"); };
    }

    // A fresh chain for each test; the constructor above registers its callbacks before any test
    // adds animators.
    std::shared_ptr<AnimatorChain> chain = std::make_shared<AnimatorChain>();
};

} // namespace

// Each animator takes one tick per frame plus one for its final report. Here that is 2+1 ticks for
// a and 3+1 for b, 7 in all. The chain steps an animator in every tick it runs and reports the end
// in the same tick as b's last frame.
TEST_F(ChainRun, AnimatorsOfTwoAndThreeFramesPlayInSevenTicks)
{
    chain->add(log.animator("a", 0.0f, 2.0f, 2));
    chain->add(log.animator("b", 0.0f, 3.0f, 3));
    chain->start();
    expectTicks({
        {"C:step a", "a:A0"},
        {"C:step a", "a:A1"},
        {"C:step a", "a:F2"},
        {"C:step b", "b:A0"},
        {"C:step b", "b:A1"},
        {"C:step b", "b:A2"},
        {"C:step b", "b:F3", "C:finished"},
    });
    // Once the chain has finished, no timer is left and the position is back at the first
    // animator.
    EXPECT_EQ(timers(), 0u);
    EXPECT_EQ(chain->getCurrentIndex(), 0);
}

// In async mode each chain tick only starts the next animator on that animator's own timer. The
// chain is therefore done after two ticks, while its animators keep playing afterwards.
TEST_F(ChainRun, AsyncModeStartsOneAnimatorPerTickOnItsOwnTimer)
{
    chain->async = true;
    chain->add(log.animator("a", 0.0f, 2.0f, 2));
    chain->add(log.animator("b", 0.0f, 1.0f, 1));
    chain->start();
    EXPECT_EQ(tick(), Events{"C:step a"});
    EXPECT_EQ(tick(), (Events{"C:step b", "C:finished"}));
    // The chain stopped at 10 ms; a ticks every 9 ms from 5 ms, b from 10 ms.
    const struct
    {
        int64_t at;
        Events events;
    } expected[] = {{14, {"a:A0"}}, {19, {"b:A0"}}, {23, {"a:A1"}}, {28, {"b:F1"}}, {32, {"a:F2"}}};
    // Each tick jumps to the next timer that falls due, so the two 9 ms timers interleave: 14 =
    // 5+9, 19 = 10+9, 23 = 5+18, 28 = 10+18, 32 = 5+27.
    for (const auto& e : expected)
    {
        EXPECT_EQ(tick(), e.events);
        EXPECT_EQ(clock.nanoseconds(), e.at * 1'000'000);
    }
    EXPECT_EQ(timers(), 0u);
}

// Restarting a chain whose animators have already finished steps each one for a single tick
// without any frames, then finishes. Only rewinding the animators makes them play again.
TEST_F(ChainRun, ReplayWithoutRewindingPassesOverFinishedAnimators)
{
    auto a = log.animator("a", 0.0f, 1.0f, 1);
    auto b = log.animator("b", 0.0f, 1.0f, 1);
    chain->add(a);
    chain->add(b);
    chain->start();
    // Plays the first run to its end and takes its events out of the log, so the replay below is
    // checked on its own.
    runOut();
    log.take();
    chain->start();
    expectTicks({{"C:step a"}, {"C:step b", "C:finished"}});
    EXPECT_EQ(timers(), 0u);
    // Rewound, they play again.
    a->rewind();
    b->rewind();
    chain->start();
    expectTicks({{"C:step a", "a:A0"},
                 {"C:step a", "a:F1"},
                 {"C:step b", "b:A0"},
                 {"C:step b", "b:F1", "C:finished"}});
}

// An empty chain prints one warning per tick but never finishes, so its timer stays registered
// until stop() is called.
TEST_F(ChainRun, EmptyChainWarnsOnEveryTickAndKeepsRunning)
{
    yoxtest::ConsoleCapture console;
    chain->start();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tick(), Events{});
    EXPECT_EQ(console.text(), "WARNUNG: Es sind keine Animator Objekte definiert.\n"
                              "WARNUNG: Es sind keine Animator Objekte definiert.\n"
                              "WARNUNG: Es sind keine Animator Objekte definiert.\n");
    EXPECT_EQ(timers(), 1u);
    chain->stop();
}

// After four ticks the position is 2, because a and b each took two ticks. Removing both animators
// behind it leaves one item, so index 2 points past the list and there is no current item. The
// next tick still steps c, the one animator left, and plays it to the end.
TEST_F(ChainRun, RemovalBehindThePositionContinuesWithTheLastAnimator)
{
    auto a = log.animator("a", 0.0f, 1.0f, 1);
    auto b = log.animator("b", 0.0f, 1.0f, 1);
    auto c = log.animator("c", 0.0f, 2.0f, 2);
    chain->add(a);
    chain->add(b);
    chain->add(c);
    chain->start();
    expectTicks({{"C:step a", "a:A0"}, {"C:step a", "a:F1"}, {"C:step b", "b:A0"}, {"C:step b", "b:F1"}});
    EXPECT_EQ(chain->getCurrentIndex(), 2);
    chain->remove(a);
    chain->remove(b);
    chain->remove(a);       // no longer listed
    chain->remove(nullptr); // ignored
    EXPECT_EQ(chain->getCount(), 1);
    EXPECT_EQ(chain->getCurrentItem(), nullptr);
    expectTicks({{"C:step c", "c:A0"}, {"C:step c", "c:A1"}, {"C:step c", "c:F2", "C:finished"}});
}

// Before start the current item is the first animator added. Because a has one frame, it finishes
// in the second tick, and from then on the current item is b.
TEST_F(ChainRun, CurrentItemFollowsThePlay)
{
    EXPECT_EQ(chain->getCurrentItem(), nullptr);
    auto a = log.animator("a", 0.0f, 1.0f, 1);
    auto b = log.animator("b", 0.0f, 1.0f, 1);
    chain->add(a);
    chain->add(b);
    EXPECT_EQ(chain->getCurrentItem(), a);
    chain->start();
    const std::shared_ptr<Animator> expected[] = {a, b, b};
    for (const auto& item : expected)
    {
        tick();
        EXPECT_EQ(chain->getCurrentItem(), item);
    }
}

// The start() called inside onFinished does not survive: the stop that ends the run follows it,
// leaving no timer and the position at 0.
TEST_F(ChainRun, StartFromInsideOnFinishedIsKilledAndThePositionReturnsToZero)
{
    chain->add(log.animator("a", 0.0f, 1.0f, 1));
    chain->onFinished = [](AnimatorChain& c) { c.start(); };
    chain->start();
    tick();
    tick();
    EXPECT_EQ(timers(), 0u);
    EXPECT_EQ(chain->getCurrentIndex(), 0);
}

// Clearing a running chain stops it without calling onFinished, and leaves no items, position 0
// and no timer.
TEST_F(ChainRun, RemoveAllStopsARunningChainWithoutReportingTheEnd)
{
    chain->add(log.animator("a", 0.0f, 1.0f, 1));
    chain->add(log.animator("b", 0.0f, 1.0f, 1));
    chain->start();
    tick();
    tick();
    EXPECT_EQ(chain->getCurrentIndex(), 1);
    chain->removeAll();
    EXPECT_EQ(log.take(), Events{});
    EXPECT_EQ(chain->getCount(), 0);
    EXPECT_EQ(chain->getCurrentIndex(), 0);
    EXPECT_EQ(timers(), 0u);
}

// A second start() while running still leaves only one registered timer.
TEST_F(ChainRun, SecondStartLeavesOneTimer)
{
    chain->add(log.animator("a", 0.0f, 1.0f, 3));
    chain->start();
    chain->start();
    EXPECT_EQ(timers(), 1u);
    chain->stop();
    EXPECT_EQ(timers(), 0u);
}

// Backwards, the normal mode plays c, b and a fully, each for frames plus one ticks. The async
// mode starts one animator per tick and ends after a. Both cases finish with the position at 0.
TEST_F(ChainRun, BackwardsRunsPlayFromTheLastAnimatorToTheFirstAndEnd)
{
    const struct
    {
        bool async;
        std::vector<Events> ticks;
    } cases[] = {
        {false,
         {{"C:step c", "c:A0"},
          {"C:step c", "c:A1"},
          {"C:step c", "c:F2"},
          {"C:step b", "b:A0"},
          {"C:step b", "b:F1"},
          {"C:step a", "a:A0"},
          {"C:step a", "a:F1", "C:finished"}}},
        {true, {{"C:step c"}, {"C:step b"}, {"C:step a", "C:finished"}}},
    };
    for (const auto& c : cases)
    {
        // Each case uses its own chain with the same logging callbacks as the fixture, so the two
        // modes cannot affect each other.
        auto chain = std::make_shared<AnimatorChain>();
        chain->onAnimation = [this](AnimatorChain&, Animator& item)
        { log.add("C:step " + log.nameOf(item)); };
        chain->onFinished = [this](AnimatorChain&) { log.add("C:finished"); };
        chain->add(log.animator("a", 0.0f, 1.0f, 1));
        chain->add(log.animator("b", 0.0f, 1.0f, 1));
        chain->add(log.animator("c", 0.0f, 2.0f, 2));
        chain->async = c.async;
        chain->setBackwards(true);
        chain->start();
        for (std::size_t i = 0; i < c.ticks.size(); ++i)
        {
            // In async mode the started animators tick too; only the chain's own reports count.
            clock.advanceBy(0.005);
            Events chainEvents;
            for (const auto& e : log.take())
                if (e.rfind("C:", 0) == 0 || !c.async)
                    chainEvents.push_back(e);
            EXPECT_EQ(chainEvents, c.ticks[i]) << (c.async ? "async" : "normal") << " tick " << i + 1;
        }
        EXPECT_EQ(chain->getCurrentIndex(), 0);
        // Plays the async animators' leftover timers to their end and clears the log, so the next
        // case starts with nothing pending.
        runOut();
        log.take();
    }
}

// Turning backwards while at the first animator lets a finish in the next tick. The chain then
// ends at once instead of going on to b, and leaves no timer.
TEST_F(ChainRun, TurningBackwardsMidRunEndsBelowTheFirstAnimator)
{
    chain->add(log.animator("a", 0.0f, 1.0f, 1));
    chain->add(log.animator("b", 0.0f, 1.0f, 1));
    chain->start();
    EXPECT_EQ(tick(), (Events{"C:step a", "a:A0"}));
    chain->setBackwards(true);
    EXPECT_EQ(tick(), (Events{"C:step a", "a:F1", "C:finished"}));
    EXPECT_EQ(timers(), 0u);
}
