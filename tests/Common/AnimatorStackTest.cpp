// AnimatorStack runs tick by tick on a run loop with a manual clock.

#include "Common/AnimatorStack.h"

#include "tests/Common/AnimationFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using yoxtest::Events;

// Logs the stack's step, removal and finished reports into the same log as its animators, prefixed
// "S:".
class StackRun : public yoxtest::AnimationFixture
{
protected:
    StackRun()
    {
        stack->onAnimation = [this](AnimatorStack&, Animator& item)
        { log.add("S:step " + log.nameOf(item)); };
        stack->onRemovedItem = [this](AnimatorStack&, Animator& item)
        { log.add("S:removed " + log.nameOf(item)); };
        stack->onFinished = [this](AnimatorStack&) { log.add("S:finished"); };
    }

    std::shared_ptr<AnimatorStack> stack = std::make_shared<AnimatorStack>();
};

} // namespace

// A three-frame animator reports A0 to A2 and then its end in tick 4. It is removed in that same
// tick, and the stack reports finished in tick 5. Every tick is 5 ms apart, so the clock reads 5,
// 10, 15, 20 and 25 ms.
TEST_F(StackRun, OneAnimatorIsRemovedInTickNPlusOneAndTheStackEndsInTheNext)
{
    stack->add(log.animator("a", 0.0f, 3.0f, 3));
    stack->start();
    const Events expected[] = {
        {"S:step a", "a:A0"}, {"S:step a", "a:A1"}, {"S:step a", "a:A2"}, {"S:step a", "a:F3", "S:removed a"},
        {"S:finished"},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        EXPECT_EQ(tick(), expected[i]) << "tick " << i + 1;
        EXPECT_EQ(clock.nanoseconds(), 5'000'000 * static_cast<int64_t>(i + 1));
    }
    EXPECT_EQ(stack->getCount(), 0);
    EXPECT_EQ(timers(), 0u);
}

// All animators are stepped every tick in the order they were added. Each is removed in the tick
// of its final frame: a in tick 4 and b in tick 6. The stack finishes one tick after the last
// removal, in tick 7.
TEST_F(StackRun, AnimatorsOfThreeAndFiveFramesLeaveInTheirOwnTicks)
{
    stack->add(log.animator("a", 0.0f, 3.0f, 3));
    stack->add(log.animator("b", 0.0f, 5.0f, 5));
    stack->start();
    const Events expected[] = {
        {"S:step a", "a:A0", "S:step b", "b:A0"},
        {"S:step a", "a:A1", "S:step b", "b:A1"},
        {"S:step a", "a:A2", "S:step b", "b:A2"},
        {"S:step a", "a:F3", "S:removed a", "S:step b", "b:A3"},
        {"S:step b", "b:A4"},
        {"S:step b", "b:F5", "S:removed b"},
        {"S:finished"},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(tick(), expected[i]) << "tick " << i + 1;
    EXPECT_EQ(timers(), 0u);
}

// The null entry is not added, so the count is 1. The default-constructed animator is never
// stepped: the first tick removes it and reports finished without any step or removal events.
TEST_F(StackRun, AnimatorsThatWereNeverSetUpEndTheStackOnItsFirstTick)
{
    auto idle = std::make_shared<Animator>();
    log.attach(*idle, "idle");
    stack->add(idle);
    stack->add(nullptr);
    EXPECT_EQ(stack->getCount(), 1);
    stack->start();
    EXPECT_EQ(tick(), Events{"S:finished"});
    EXPECT_EQ(stack->getCount(), 0);
    EXPECT_EQ(timers(), 0u);
}

// The same animator listed twice is stepped twice per tick, so its three frames and final report
// fit into two ticks. Only one entry is removed, and the leftover entry is dropped in tick 3
// without a step before the stack finishes.
TEST_F(StackRun, DuplicateEntryIsSteppedTwicePerTickThenPassedOver)
{
    auto a = log.animator("a", 0.0f, 3.0f, 3);
    stack->add(a);
    stack->add(a);
    stack->start();
    EXPECT_EQ(tick(), (Events{"S:step a", "a:A0", "S:step a", "a:A1"}));
    EXPECT_EQ(tick(), (Events{"S:step a", "a:A2", "S:step a", "a:F3", "S:removed a"}));
    EXPECT_EQ(stack->getCount(), 1);
    EXPECT_EQ(tick(), Events{"S:finished"});
    EXPECT_EQ(stack->getCount(), 0);
}

// A looped animator never finishes, so after 20 ticks it is still listed and the timer still runs
// until stop().
TEST_F(StackRun, LoopedAnimatorKeepsTheStackRunning)
{
    auto a = log.animator("a", 0.0f, 1.0f, 2);
    a->looped = true;
    stack->add(a);
    stack->start();
    for (int i = 0; i < 20; ++i)
        tick();
    EXPECT_EQ(stack->getCount(), 1);
    EXPECT_EQ(timers(), 1u);
    stack->stop();
    EXPECT_EQ(timers(), 0u);
}

// With nothing added, the first tick finishes the stack. The restart requested from onFinished
// leaves no timer and nothing left to fire.
TEST_F(StackRun, StartFromInsideOnFinishedIsKilledByTheStopThatFollows)
{
    stack->onFinished = [](AnimatorStack& s) { s.start(); };
    stack->start();
    tick();
    EXPECT_EQ(timers(), 0u);
    EXPECT_FALSE(clock.fireNext());
}

// A second start() leaves one timer, and the first tick steps the animator only once.
TEST_F(StackRun, SecondStartLeavesOneTimer)
{
    stack->add(log.animator("a", 0.0f, 1.0f, 10));
    stack->start();
    stack->start();
    EXPECT_EQ(timers(), 1u);
    EXPECT_EQ(tick(), (Events{"S:step a", "a:A0"}));
    stack->stop();
    EXPECT_EQ(timers(), 0u);
}

// stop() on a stack that never started still clears its list, without logging any step or removal.
TEST_F(StackRun, StopWhenIdleEmptiesTheList)
{
    stack->add(log.animator("a", 0.0f, 1.0f, 2));
    stack->stop();
    EXPECT_EQ(stack->getCount(), 0);
    EXPECT_EQ(log.take(), Events{});
    EXPECT_EQ(timers(), 0u);
}

// a finishes in tick 2, and its onFinished callback stops the stack, which empties the list and
// removes the timer mid-tick.
TEST_F(StackRun, CallbackThatEmptiesTheListMidTickIsHarmless)
{
    auto a = log.animator("a", 0.0f, 1.0f, 1);
    auto b = log.animator("b", 0.0f, 1.0f, 4);
    a->onFinished = [this](Animator&, float)
    {
        log.add("a:stops the stack");
        stack->stop();
    };
    stack->add(a);
    stack->add(b);
    stack->start();
    EXPECT_EQ(tick(), (Events{"S:step a", "a:A0", "S:step b", "b:A0"}));
    // The copy of the list still steps b in this tick; a is gone already, so nothing is removed.
    EXPECT_EQ(tick(), (Events{"S:step a", "a:stops the stack", "S:step b", "b:A0.25"}));
    EXPECT_EQ(stack->getCount(), 0);
    EXPECT_EQ(timers(), 0u);
}

// Changing the returned vector does not touch the stack, which still lists a and b in the order
// they were added.
TEST_F(StackRun, GetItemsIsACopyInOrder)
{
    auto a = log.animator("a", 0.0f, 1.0f, 1);
    auto b = log.animator("b", 0.0f, 1.0f, 1);
    stack->add(a);
    stack->add(b);
    auto items = stack->getItems();
    items.clear();
    EXPECT_EQ(stack->getItems(), (std::vector<std::shared_ptr<Animator>>{a, b}));
}
