// Host bypass toggled at several paces, the gate's own switches flipped mid-stream, and the final
// limiter switched off and on again: bypassed blocks are the input exactly, nothing the limiter
// held from before is played again, and the latency follows the limiter.

#include "StressFixture.h"

#include <vector>

namespace
{

using namespace platform;
using yoxtest::StressHost;

// Frames per block in every bypass test.
constexpr AUAudioFrameCount kBlock = 256;

class BypassStress : public yoxtest::StressFixture
{
};

TEST_F(BypassStress, BypassedBlocksAreTheInputExactlyAtEveryPace)
{
    for (const int pace : {1, 7, 64})
    {
        for (const float limiter : {1.0f, 0.0f})
        {
            SCOPED_TRACE("toggled every " + std::to_string(pace) + " blocks, limiter " +
                         std::to_string(limiter));
            // Configured afresh for each pace and limiter setting, so no state carries over
            // between them.
            ASSERT_TRUE(host.configure(48000.0, 4096));
            setParameter(kGateFinalLimiter, limiter);
            bool bypassed = false;
            // Bypass flips on blocks 0, pace, 2·pace and so on. Over 4·pace + 8 blocks that is 12
            // flips at pace 1, 6 at pace 7 (blocks 0 to 35) and 5 at pace 64.
            for (int block = 0; block < 4 * pace + 8; ++block)
            {
                if (block % pace == 0)
                {
                    // The first flip, at block 0, turns bypass on.
                    bypassed = !bypassed;
                    unit->setShouldBypassEffect(bypassed);
                }
                // The source position before the render is the first frame this block takes in,
                // and the bypassed output is compared from there.
                const size_t start = host.source.position;
                // Even blocks render into separate buffers and odd ones in place, so bypass is
                // checked in both layouts.
                ASSERT_EQ(host.render(kBlock, block % 2 == 0 ? StressHost::Output::separate
                                                             : StressHost::Output::inPlace),
                          noErr);
                if (bypassed)
                {
                    // Bypassed output must equal the source frame for frame, with exact float
                    // equality, on both channels.
                    for (uint32_t c = 0; c < 2; ++c)
                    {
                        for (uint32_t i = 0; i < kBlock; ++i)
                            ASSERT_EQ(host.out.renderedData(c)[i], host.source.sourceAt(c, start + i))
                                << "block " << block << " channel " << c << " frame " << i;
                    }
                }
                else
                {
                    ASSERT_EQ(host.checkBlock(kBlock, limiter == 1.0f ? 1.0f : 0.0f), "")
                        << "block " << block;
                }
            }
            // Bypass is cleared so the next pace starts unbypassed.
            unit->setShouldBypassEffect(false);
            EXPECT_EQ(host.allocations, 0u);
            drain();
        }
    }
}

TEST_F(BypassStress, SwitchesFlippedMidStreamKeepEveryBlockGood)
{
    struct Switch
    {
        AUParameterAddress address;
        std::vector<float> values;
    };
    // Each switch runs through its values three times, one block per value; every list ends on 0.0
    // except the limiter's, which ends on 1.0.
    const Switch switches[] = {{kGateBypass, {1.0f, 0.0f}},
                               {kGateAudition, {1.0f, 0.0f}},
                               {kGateMode, {1.0f, 2.0f, 3.0f, 0.0f}},
                               {kGateFinalLimiter, {0.0f, 1.0f}}};
    ASSERT_TRUE(host.configure(48000.0, 4096));
    for (const Switch& flip : switches)
    {
        for (int round = 0; round < 3; ++round)
        {
            for (const float value : flip.values)
            {
                // Through the tree between blocks, and as a render event in the middle of a block.
                setParameter(flip.address, value);
                ASSERT_EQ(host.render(kBlock), noErr);
                // The ceiling follows the limiter's current value, since the last switch turns the
                // limiter off and on.
                const bool limiterOn = unit->getParameter(kGateFinalLimiter) == 1.0f;
                ASSERT_EQ(host.checkBlock(kBlock, limiterOn ? 1.0f : 0.0f), "")
                    << "parameter " << flip.address << " = " << value;
                // Latency must be the wrapped unit's while the limiter is on and exactly 0 while
                // it is off.
                EXPECT_EQ(unit->latency(), limiterOn ? unit->wrapped()->latency() : 0.0);
            }
        }
    }
    EXPECT_EQ(host.allocations, 0u);
}

TEST_F(BypassStress, TheLimiterSwitchedOnAfterSilencePlaysNothingFromBefore)
{
    ASSERT_TRUE(host.configure(48000.0, 4096));
    setParameter(kGateThreshold, 0.0f); // the gate open for everything
    setParameter(kGateFinalLimiter, 1.0f);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(host.render(kBlock), noErr);
    // Loud audio is in the limiter's look-ahead; the limiter goes off, then silence comes in.
    setParameter(kGateFinalLimiter, 0.0f);
    // With the limiter off, both source channels are zeroed so eight blocks of silence pass
    // through.
    std::fill(host.source.source(0).begin(), host.source.source(0).end(), 0.0f);
    std::fill(host.source.source(1).begin(), host.source.source(1).end(), 0.0f);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(host.render(kBlock), noErr);
    // With the limiter back on, output must be exact zeros, so loud frames left in its look-ahead
    // must never come out.
    setParameter(kGateFinalLimiter, 1.0f);
    for (int i = 0; i < 8; ++i)
    {
        ASSERT_EQ(host.render(kBlock), noErr);
        for (uint32_t c = 0; c < 2; ++c)
        {
            for (uint32_t f = 0; f < kBlock; ++f)
                ASSERT_EQ(host.out.renderedData(c)[f], 0.0f)
                    << "block " << i << " channel " << c << " frame " << f;
        }
    }
    EXPECT_EQ(host.allocations, 0u);
}

TEST_F(BypassStress, LatencyIsTheLimitersWhileItRunsAndZeroOtherwise)
{
    for (const double rate : {44100.0, 96000.0})
    {
        ASSERT_TRUE(host.configure(rate, 4096));
        setParameter(kGateFinalLimiter, 1.0f);
        // At each rate the latency with the limiter on must match the wrapped unit's, be finite
        // and not negative, and read the same after an off-on cycle.
        const double on = unit->latency();
        EXPECT_EQ(on, unit->wrapped()->latency());
        EXPECT_TRUE(std::isfinite(on) && on >= 0.0);
        setParameter(kGateFinalLimiter, 0.0f);
        EXPECT_EQ(unit->latency(), 0.0);
        setParameter(kGateFinalLimiter, 1.0f);
        EXPECT_EQ(unit->latency(), on) << "the same figure every time it is asked";
    }
}

} // namespace
