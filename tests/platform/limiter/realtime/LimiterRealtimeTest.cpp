// Real-time proof for the look-ahead limiter: once prepared, processing and every setter allocate
// nothing, at every block size and setting.
#define YOX_COUNT_GLOBAL_NEW
#include "tests/support/AllocationCounter.h"

#include "platform/audio/LookaheadLimiter.h"
#include "tests/support/SignalGenerator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using yoxtest::AllocationScope;
using yoxtest::SignalGenerator;

// Checks that the counter sees one new/delete pair inside a scope, so the zero the next test
// expects is a real result.
TEST(LimiterRealtime, TheCounterSeesAnAllocation)
{
    AllocationScope scope;
    auto* value = new int(3);
    delete value;
    EXPECT_EQ(scope.allocations(), 1u);
}

// The scope opens after prepare and after the vectors are built, so it counts only the setters,
// the process calls and reset. It processes eight channels in place, then one channel into a
// separate buffer, at block sizes from 1 to 4096 frames under two attack, decay and pre-gain
// settings.
TEST(LimiterRealtime, ProcessingAndSettingAllocateNothing)
{
    LookaheadLimiter limiter;
    ASSERT_TRUE(limiter.prepare(44100.0, 8));
    std::vector<std::vector<float>> channels(8, SignalGenerator::noise(4096, 9, 8.0f));
    std::vector<float*> pointers;
    for (auto& channel : channels)
        pointers.push_back(channel.data());
    std::vector<float> separate(4096);
    float* out[] = {separate.data()};

    AllocationScope scope;
    for (std::uint32_t block : {1u, 64u, 333u, 4096u})
        for (double attack : {0.001, 0.03})
        {
            limiter.setAttack(attack);
            limiter.setDecay(attack * 2.0);
            limiter.setPreGainDb(attack * 1000.0);
            ASSERT_TRUE(limiter.process(pointers.data(), pointers.data(), 8, block));
            ASSERT_TRUE(limiter.process(pointers.data(), out, 1, block));
        }
    limiter.reset();
    EXPECT_EQ(scope.allocations(), 0u);
}
