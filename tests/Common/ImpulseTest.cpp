// Impulse coasts, decays and bounces tick by tick on a run loop with a manual clock.

#include "Common/Impulse.h"

#include "tests/Common/AnimationFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace
{

using yoxtest::AnimationLog;
using yoxtest::Events;

// The fixture provides the log, clock, tick(), timers() and runOut() helpers used below.
class ImpulseRun : public yoxtest::AnimationFixture
{
protected:
    // Records "A<value>/<push>", "C<value>/<push>" and "F<value>" of `impulse`.
    void attach(Impulse& impulse)
    {
        impulse.onAnimation = [this](Impulse& i) { log.add("A" + state(i)); };
        impulse.onCollision = [this](Impulse& i) { log.add("C" + state(i)); };
        impulse.onFinished = [this](Impulse& i) { log.add("F" + AnimationLog::number(i.getValue())); };
    }
    static std::string state(const Impulse& i)
    {
        // Logged as "value/push", so each entry shows both the position and the remaining push
        // after the step.
        return AnimationLog::number(i.getValue()) + "/" + AnimationLog::number(i.getAmount());
    }
};

} // namespace

// Each move multiplies the push by 0.75 and adds it to the value. A push of 1 gives 0.75+0.5625+…
// = 3(1−0.75^24) ≈ 2.99699 after 24 moves, when the push is 0.75^24 ≈ 0.0010; the next push,
// 0.75^25 ≈ 0.00075, ends the run. A push of 0.001 decays to 0.00075 on the first tick and never
// moves.
TEST_F(ImpulseRun, PushCoastsUntilItDecaysBelowTheThreshold)
{
    const struct
    {
        float push;
        int moves;
        float finalValue;
    } cases[] = {
        {1.0f, 24, 2.99699f},     {-1.0f, 24, -2.99699f}, {10.0f, 32, 29.99698f},
        {100.0f, 40, 299.99698f}, {0.001f, 0, 0.0f},      {0.0014f, 1, 0.0014f * 0.75f},
    };
    for (const auto& c : cases)
    {
        auto impulse = std::make_shared<Impulse>(0, c.push);
        int moves = 0;
        int finished = 0;
        float lastValue = 0.0f;
        impulse->onAnimation = [&](Impulse& i)
        {
            ++moves;
            lastValue = i.getValue();
        };
        impulse->onFinished = [&](Impulse& i)
        {
            ++finished;
            // onFinished runs before the impulse counts as finished, while the value still holds
            // its last move.
            EXPECT_FALSE(i.isFinished());
            EXPECT_EQ(i.getValue(), lastValue);
        };
        impulse->start();
        int ticks = 0;
        while (clock.fireNext())
            ++ticks;
        EXPECT_EQ(moves, c.moves) << "push " << c.push;
        // The final tick finishes the run without moving, so there is one tick more than moves.
        EXPECT_EQ(ticks, c.moves + 1) << "push " << c.push;
        EXPECT_EQ(finished, 1);
        EXPECT_NEAR(lastValue, c.finalValue, 1e-5f * std::max(1.0f, std::fabs(c.finalValue)))
            << "push " << c.push;
        // After onFinished returns, the value rests at 0 even though the last move left it
        // elsewhere.
        EXPECT_EQ(impulse->getValue(), 0.0f);
        EXPECT_TRUE(impulse->isFinished());
        // getSourceValue keeps the starting push after the run ends.
        EXPECT_EQ(impulse->getSourceValue(), c.push);
    }
}

TEST_F(ImpulseRun, TicksComeEveryNineMilliseconds)
{
    auto impulse = std::make_shared<Impulse>(0, 1.0f);
    impulse->start();
    for (int64_t i = 1; i <= 3; ++i)
    {
        ASSERT_TRUE(clock.fireNext());
        // The manual clock counts nanoseconds, so each tick lands 9 ms after the previous one.
        EXPECT_EQ(clock.nanoseconds(), 9'000'000 * i);
    }
    impulse->stop();
}

// Push 100 decays to 75, then 56.25, taking the value to 131.25. The next push, 42.1875, would
// reach 173.4375, above 150. That move is undone, the push is negated, and the collision is
// reported before the animation at the unchanged value. Then −31.640625 takes the value to
// 99.609375.
TEST_F(ImpulseRun, ReachingTheUpperLimitUndoesTheMoveAndReversesThePush)
{
    auto impulse = std::make_shared<Impulse>(0, 100.0f);
    impulse->setMinMax(true, -1.0f, 150.0f);
    attach(*impulse);
    impulse->start();
    EXPECT_EQ(tick(), Events{"A75/75"});
    EXPECT_EQ(tick(), Events{"A131.25/56.25"});
    EXPECT_EQ(tick(), (Events{"C131.25/-42.1875", "A131.25/-42.1875"}));
    EXPECT_EQ(tick(), Events{"A99.6094/-31.6406"});
    EXPECT_EQ(impulse->getValue(), 131.25f - 31.640625f);
    impulse->stop();
}

// The rest value 0 lies below the minimum of 10, so every move leaves the range. Each tick undoes
// the move and flips the push: 1 becomes −0.75, then 0.5625. The count matches the 24 moves of an
// unlimited push of 1 because decay proceeds the same way.
TEST_F(ImpulseRun, LimitsBothAboveRestBounceEveryMove)
{
    auto impulse = std::make_shared<Impulse>(0, 1.0f);
    impulse->setMinMax(true, 10.0f, 20.0f);
    attach(*impulse);
    impulse->start();
    EXPECT_EQ(tick(), (Events{"C0/-0.75", "A0/-0.75"}));
    EXPECT_EQ(tick(), (Events{"C0/0.5625", "A0/0.5625"}));
    int bounces = 2;
    for (Events events = tick(); events.size() == 2; events = tick())
    {
        EXPECT_EQ(events[0].substr(0, 3), "C0/");
        ++bounces;
    }
    EXPECT_EQ(bounces, 24);
    EXPECT_TRUE(impulse->isFinished());
}

// With a decay factor of 0.5, a push of 4 moves exactly 2, landing on the limit, and that still
// counts as a collision.
TEST_F(ImpulseRun, ExactTouchOfALimitBounces)
{
    const struct
    {
        float push;
        float min;
        float max;
    } cases[] = {{4.0f, -10.0f, 2.0f}, {-4.0f, -2.0f, 10.0f}};
    for (const auto& c : cases)
    {
        auto impulse = std::make_shared<Impulse>(0, c.push, 0.009f, 0.5f);
        impulse->setMinMax(true, c.min, c.max);
        attach(*impulse);
        // animate() performs one step directly, without a timer tick.
        impulse->animate();
        EXPECT_EQ(log.take(), (Events{"C0/" + AnimationLog::number(-c.push / 2),
                                      "A0/" + AnimationLog::number(-c.push / 2)}));
    }
}

TEST_F(ImpulseRun, SetupClampsNegativeFramesAndIsNotFinished)
{
    Impulse impulse;
    // A default-constructed impulse is finished until setup is called.
    EXPECT_TRUE(impulse.isFinished());
    impulse.setup(-5, 2.0f);
    EXPECT_FALSE(impulse.isFinished());
    EXPECT_EQ(impulse.getSourceValue(), 2.0f);
    EXPECT_EQ(impulse.getAmount(), 2.0f);
}

TEST_F(ImpulseRun, StartWithoutSetupEndsOnTheFirstTick)
{
    auto impulse = std::make_shared<Impulse>();
    attach(*impulse);
    impulse->start();
    // With no push the first tick only finishes, and its timer is removed.
    EXPECT_EQ(tick(), Events{"F0"});
    EXPECT_EQ(timers(), 0u);
}

TEST_F(ImpulseRun, StopDuringARunCallsNothingAndRestsTheValue)
{
    auto impulse = std::make_shared<Impulse>(0, 1.0f);
    attach(*impulse);
    impulse->start();
    tick();
    impulse->stop();
    // stop() fires none of the callbacks, not even onFinished.
    EXPECT_EQ(log.take(), Events{});
    EXPECT_EQ(impulse->getValue(), 0.0f);
    EXPECT_TRUE(impulse->isFinished());
    EXPECT_EQ(timers(), 0u);
}

TEST_F(ImpulseRun, OnFinishedMayStartANewRun)
{
    auto impulse = std::make_shared<Impulse>(0, 0.0014f);
    attach(*impulse);
    int runs = 0;
    impulse->onFinished = [&](Impulse& i)
    {
        log.add("F");
        if (++runs == 1)
        {
            i.setup(0, 1.0f);
            i.start();
        }
    };
    impulse->start();
    // 0.0014 decays to 0.00105 and moves once, and the next tick finishes.
    EXPECT_EQ(tick(), Events{"A0.00105/0.00105"});
    EXPECT_EQ(tick(), Events{"F"});
    // The restart inside onFinished leaves exactly one timer scheduled.
    EXPECT_EQ(timers(), 1u);
    EXPECT_FALSE(impulse->isFinished());
    // The new push moves on from where the value stood.
    EXPECT_EQ(tick(), Events{"A0.75105/0.75"});
    runOut();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(impulse->isFinished());
}

// Starting twice must not schedule a second timer, and one stop() removes the timer.
TEST_F(ImpulseRun, SecondStartLeavesOneTimer)
{
    auto impulse = std::make_shared<Impulse>(0, 1.0f);
    impulse->start();
    impulse->start();
    EXPECT_EQ(timers(), 1u);
    impulse->stop();
    EXPECT_EQ(timers(), 0u);
}
