// Animator runs tick by tick on a run loop with a manual clock.

#include "Common/Animator.h"

#include "tests/Common/AnimationFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

using E = EnumEasing;
using yoxtest::Events;

// Opens the run's state to the tests.
struct ProbeAnimator : Animator
{
    using Animator::Animator;
    using Animator::frameCount;
    using Animator::frames;
    using Animator::interval;
    using Animator::step;
    using Animator::type;
};

using AnimatorRun = yoxtest::AnimationFixture;

} // namespace

// Four frames of 0 to 1 report 0, 0.25, 0.5 and 0.75, then finish with the destination in a fifth
// tick. Each tick is 9 ms after the last, so the run ends at 45 ms with no timer left.
TEST_F(AnimatorRun, FourLinearFramesTakeFiveTicksAndEndWithTheDestination)
{
    auto animator = std::make_shared<ProbeAnimator>(0.0f, 1.0f, 4);
    log.attach(*animator);
    animator->start();
    const Events expected[] = {{"A0"}, {"A0.25"}, {"A0.5"}, {"A0.75"}, {"F1"}};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(tick(), expected[i]) << "tick " << i + 1;
        EXPECT_EQ(clock.nanoseconds(), 9'000'000 * (i + 1)) << "tick " << i + 1;
    }
    EXPECT_TRUE(animator->isFinished());
    EXPECT_FALSE(animator->looped);
    EXPECT_EQ(animator->getValue(), 1.0f);
    EXPECT_EQ(timers(), 0u);
}

// Zero frames, negative frames, or equal source and destination all leave frames() at 0, while
// frameCount() keeps the given number. The first tick then only reports the end, with the
// destination value.
TEST_F(AnimatorRun, EmptyRunsEndOnTheFirstTickWithoutAnimation)
{
    const struct
    {
        float source;
        float destination;
        int64_t frames;
    } cases[] = {{0.0f, 1.0f, 0}, {0.0f, 1.0f, -3}, {0.5f, 0.5f, 5}};
    for (const auto& c : cases)
    {
        auto animator = std::make_shared<ProbeAnimator>(c.source, c.destination, c.frames);
        log.attach(*animator);
        EXPECT_EQ(animator->frames(), 0);
        EXPECT_EQ(animator->frameCount(), c.frames);
        animator->start();
        EXPECT_EQ(tick(), Events{"F" + yoxtest::AnimationLog::number(c.destination)})
            << "frames " << c.frames;
        EXPECT_EQ(timers(), 0u);
    }
}

// A looped run reports "L" at each end and then plays back the other way: 1 to 0 after the first
// turn and 0 upward after the second. stop() ends the loop, clears looped and leaves nothing to
// fire.
TEST_F(AnimatorRun, LoopedRunTurnsAroundUntilStopped)
{
    auto animator = std::make_shared<ProbeAnimator>(0.0f, 1.0f, 4);
    log.attach(*animator);
    animator->looped = true;
    animator->start();
    const Events expected[] = {{"A0"},    {"A0.25"}, {"A0.5"},  {"A0.75"}, {"L"},  {"A1"},
                               {"A0.75"}, {"A0.5"},  {"A0.25"}, {"L"},     {"A0"}, {"A0.25"}};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(tick(), expected[i]) << "tick " << i + 1;
    animator->stop();
    EXPECT_FALSE(animator->looped);
    EXPECT_TRUE(animator->isFinished());
    EXPECT_EQ(timers(), 0u);
    EXPECT_FALSE(clock.fireNext());
}

// A default-constructed animator ticks every 5 ms but reports nothing until stopped.
TEST_F(AnimatorRun, StartWithoutSetupTicksEveryFiveMillisecondsAndReportsNothing)
{
    auto animator = std::make_shared<ProbeAnimator>();
    log.attach(*animator);
    EXPECT_EQ(animator->interval(), 0.005f);
    animator->start();
    for (int i = 1; i <= 3; ++i)
    {
        EXPECT_EQ(tick(), Events{});
        EXPECT_EQ(clock.nanoseconds(), 5'000'000 * i);
    }
    animator->stop();
    EXPECT_EQ(timers(), 0u);
}

// Under easeInQuad the second frame is (1/4)^2 = 0.0625. rewind() resets the curve to linear and
// the interval to 0.009, but the running timer keeps its 20 ms period: two ticks before and two
// after make 4 × 20 ms = 80 ms.
TEST_F(AnimatorRun, RewindRestartsLinearlyAtNineMillisecondsButKeepsTheRunningPeriod)
{
    auto animator = std::make_shared<ProbeAnimator>(0.0f, 1.0f, 4, 0.02f, E::EASING_easeInQuad);
    log.attach(*animator);
    animator->start();
    EXPECT_EQ(tick(), Events{"A0"});
    EXPECT_EQ(tick(), Events{"A0.0625"});
    animator->setType(E::EASING_easeOutBounce);
    animator->setInterval(0.05f);
    animator->rewind();
    EXPECT_EQ(animator->type(), E::EASING_easeNone);
    EXPECT_EQ(animator->interval(), 0.009f);
    EXPECT_EQ(tick(), Events{"A0"});
    EXPECT_EQ(tick(), Events{"A0.25"});
    EXPECT_EQ(clock.nanoseconds(), 4 * 20'000'000);
    animator->stop();
}

// Calling animate() directly needs no timer. After the switch the log shows 0.25 twice instead of
// the linear 0.25 and 0.5, so the new curve is used within the same run.
TEST_F(AnimatorRun, SetTypeSwitchesTheCurveInTheMiddleOfARun)
{
    auto animator = std::make_shared<ProbeAnimator>(0.0f, 1.0f, 4);
    log.attach(*animator);
    animator->animate();
    animator->setType(E::EASING_easeInQuad);
    animator->animate();
    animator->animate();
    EXPECT_EQ(log.take(), (Events{"A0", "A0.25", "A0.25"}));
}

// With ten frames and one frame already played, undo() reports the source and then the end, or "L"
// when looped, inside the call, and leaves the value at the destination. Equal values skip
// straight to the end.
TEST_F(AnimatorRun, UndoCompletesTheRunWithinTheCall)
{
    const struct
    {
        const char* name;
        float source;
        float destination;
        bool looped;
        Events expected;
    } cases[] = {
        {"different values", 2.0f, 6.0f, false, {"A2", "F6"}},
        {"equal values", 3.0f, 3.0f, false, {"F3"}},
        {"looped", 2.0f, 6.0f, true, {"A2", "L"}},
    };
    for (const auto& c : cases)
    {
        auto animator =
            std::make_shared<ProbeAnimator>(c.source, c.destination, 10, 0.02f, E::EASING_easeInCirc);
        log.attach(*animator);
        animator->looped = c.looped;
        animator->start();
        animator->animate();
        log.take();
        animator->undo();
        EXPECT_EQ(log.take(), c.expected) << c.name;
        EXPECT_EQ(animator->getValue(), c.destination) << c.name;
        if (c.looped)
        {
            // A reversed one-frame linear run at 0.009 s is left behind, still ticking.
            EXPECT_EQ(animator->getSourceValue(), c.destination);
            EXPECT_EQ(animator->getDestinationValue(), c.source);
            EXPECT_EQ(animator->frames(), 1);
            EXPECT_EQ(animator->interval(), 0.009f);
            EXPECT_EQ(animator->type(), E::EASING_easeNone);
            EXPECT_EQ(timers(), 1u);
            animator->stop();
        }
        EXPECT_EQ(timers(), 0u) << c.name;
    }
}

// With 1 to 5 over 4 frames, one frame reports 1 but leaves the value at 2, one frame past what
// was reported. stop() keeps that value while resetting the step to 0 and clearing looped.
TEST_F(AnimatorRun, StopResetsStepFramesAndLoopedButKeepsTheValue)
{
    auto animator = std::make_shared<ProbeAnimator>(1.0f, 5.0f, 4);
    log.attach(*animator);
    animator->animate();
    animator->looped = true;
    animator->stop();
    EXPECT_TRUE(animator->isFinished());
    EXPECT_EQ(animator->step(), 0);
    EXPECT_FALSE(animator->looped);
    EXPECT_EQ(animator->getValue(), 2.0f);
    EXPECT_EQ(log.take(), Events{"A1"});
}

// The first finish takes its own F1 out of the log and starts a new two-frame run from 1 to 0.
// That is why tick 2 shows nothing yet keeps one timer. The new run reports 1 and 0.5, and the
// next tick finishes it.
TEST_F(AnimatorRun, OnFinishedMayStartANewRun)
{
    auto animator = std::make_shared<ProbeAnimator>(0.0f, 1.0f, 1);
    log.attach(*animator);
    int runs = 0;
    animator->onFinished = [&](Animator& a, float value)
    {
        log.take();
        ++runs;
        if (runs == 1)
        {
            a.setup(value, 0.0f, 2);
            a.start();
        }
    };
    animator->start();
    EXPECT_EQ(tick(), Events{"A0"});
    EXPECT_EQ(tick(), Events{});
    EXPECT_EQ(timers(), 1u);
    EXPECT_EQ(tick(), Events{"A1"});
    EXPECT_EQ(tick(), Events{"A0.5"});
    tick();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(timers(), 0u);
}

// Restarting 4 ms in replaces the timer, so the first frame comes 9 ms after the restart, at 13
// ms.
TEST_F(AnimatorRun, SecondStartReplacesTheRunningTimer)
{
    auto animator = std::make_shared<ProbeAnimator>(0.0f, 1.0f, 4);
    log.attach(*animator);
    animator->start();
    clock.advanceBy(0.004);
    animator->start();
    EXPECT_EQ(timers(), 1u);
    EXPECT_EQ(tick(), Events{"A0"});
    EXPECT_EQ(clock.nanoseconds(), 13'000'000);
    animator->stop();
    EXPECT_EQ(timers(), 0u);
}

// Inside the scope both animators add to classCount. Leaving it destroys only the idle one; the
// running one stays alive until its timer ends, after which the count returns to where it was.
TEST_F(AnimatorRun, RunningTimerKeepsItsAnimatorAliveUntilTheEnd)
{
    const int64_t before = Animator::classCount.load();
    std::weak_ptr<Animator> watch;
    {
        auto animator = std::make_shared<ProbeAnimator>(0.0f, 1.0f, 2);
        auto idle = std::make_shared<ProbeAnimator>();
        EXPECT_EQ(Animator::classCount.load(), before + 2);
        animator->start();
        watch = animator;
    }
    EXPECT_EQ(Animator::classCount.load(), before + 1);
    EXPECT_FALSE(watch.expired());
    runOut();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(Animator::classCount.load(), before);
}

// The callback drops the only reference while animate() is running, and the animator is gone once
// the call returns.
TEST_F(AnimatorRun, CallbackMayDropTheLastReferenceDuringATick)
{
    auto holder = std::make_shared<ProbeAnimator>(0.0f, 1.0f, 3);
    std::weak_ptr<Animator> watch = holder;
    holder->onAnimation = [&holder](Animator&, float) { holder.reset(); };
    holder->animate();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(holder, nullptr);
}
