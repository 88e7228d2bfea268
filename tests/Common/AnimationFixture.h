#pragma once
// A test that drives animation objects on the main run loop with a manual clock and records what
// they report (see AnimationLog).

#include "tests/Common/AnimationLog.h"
#include "tests/support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace yoxtest
{

class AnimationFixture : public ::testing::Test
{
protected:
    // Fires the next timer deadline and returns what was reported in it.
    Events tick()
    {
        EXPECT_TRUE(clock.fireNext());
        return log.take();
    }
    // One tick per entry, each compared with what it reported.
    void expectTicks(const std::vector<Events>& expected)
    {
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(tick(), expected[i]) << "tick " << i + 1;
    }
    // Fires timers until none is left.
    void runOut()
    {
        while (clock.fireNext())
        {
        }
    }
    std::size_t timers() const { return clock.loop().scheduledTimerCount(); }

    ManualClockScope clock;
    AnimationLog log;
};

} // namespace yoxtest
