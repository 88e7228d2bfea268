// Non-finite, huge and denormal input, as other plug-ins hand it on: with the final limiter on no
// non-finite sample leaves the unit; with it off a non-finite sample only comes out where one
// went in; the gate recovers once the input is clean again; no subnormal sample is ever written,
// and silence after a signal is exactly 0.

#include "StressFixture.h"

#include "tests/support/SeededRandom.h"

#include <limits>
#include <vector>

namespace
{

using namespace platform;
using yoxtest::scaled;
using yoxtest::StressHost;

// 480 frames per block, 100 blocks to a second at 48 kHz; the loops below step `done` by this
// much, so they render whole blocks.
constexpr AUAudioFrameCount kBlock = 480;
// One second at the 48 kHz every test configures. It is also the length of the clean noise and of
// the `injected` map.
constexpr size_t kSecond = 48000;

// One combination of the four switches under test. There are 4 modes × 2 × 2 × 2 = 32 in the first
// test.
struct Setting
{
    float mode;
    bool keyFilter;
    bool limiter;
    bool audition;
};

// Label for SCOPED_TRACE, so a failure names its combination. For example, {2, true, false, true}
// gives "mode 2, key filter, no limiter, audition".
std::string describe(const Setting& s)
{
    return "mode " + std::to_string(int(s.mode)) + (s.keyFilter ? ", key filter" : ", no key filter") +
           (s.limiter ? ", limiter" : ", no limiter") + (s.audition ? ", audition" : "");
}

class PoisonStress : public yoxtest::StressFixture
{
protected:
    // Sets every switch on each call, so nothing is left over from the previous combination. The
    // threshold is fixed, so runs differ only in the four switches.
    void apply(const Setting& s)
    {
        setParameter(kGateMode, s.mode);
        setParameter(kGateInputFilterHP, s.keyFilter ? 0.3f : 0.0f);
        setParameter(kGateInputFilterLP, s.keyFilter ? 0.6f : 1.0f);
        setParameter(kGateFinalLimiter, s.limiter ? 1.0f : 0.0f);
        setParameter(kGateAudition, s.audition ? 1.0f : 0.0f);
        setParameter(kGateThreshold, 0.3f);
    }
};

TEST_F(PoisonStress, NonFiniteInputStaysWhereItWasInjectedAndTheGateRecovers)
{
    // A fixed seed makes the injected frames the same on every run. The stream runs on through all
    // 32 combinations, so each one gets its own positions.
    yoxtest::SeededRandom random(7001);
    // Five poison values, picked by index 0 to 4 below. The ±3e38 entries are finite, yet they
    // still mark their frame in `injected`, so a non-finite output there is accepted.
    static constexpr float kPoison[] = {std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(), 3e38f, -3e38f};
    // Built once and copied into the source for every combination, so each combination starts from
    // the same signal.
    const std::vector<float> cleanLeft = yoxtest::SignalGenerator::noise(kSecond, 21, 0.9f);
    const std::vector<float> cleanRight = yoxtest::SignalGenerator::noise(kSecond, 22, 0.9f);
    // Half a second, or an eighth in the reduced run that `scaled` picks. Every injection lands
    // inside this stretch.
    const size_t poisonedFrames = scaled(kSecond / 2, kSecond / 8);
    // Summed over all combinations for the figures line at the end.
    uint64_t nonFiniteOut = 0;
    for (const float mode : {0.0f, 1.0f, 2.0f, 3.0f})
        for (const bool keyFilter : {false, true})
            for (const bool limiter : {false, true})
                for (const bool audition : {false, true})
                {
                    const Setting setting{mode, keyFilter, limiter, audition};
                    SCOPED_TRACE(describe(setting));
                    // Each combination starts from its own configure at 48 kHz, with a 4096-frame
                    // maximum.
                    ASSERT_TRUE(host.configure(48000.0, 4096));
                    apply(setting);
                    // Poison at random places of the first part of the source.
                    host.source.source(0) = cleanLeft;
                    host.source.source(1) = cleanRight;
                    // Rendering restarts at frame 0, where the poison lies.
                    host.source.position = 0;
                    // Indexed by frame, not by channel. Poison on either channel allows a
                    // non-finite output on both channels at that frame.
                    std::vector<bool> injected(kSecond, false);
                    // Twenty-four injections; two may hit the same frame, and the later value then
                    // wins.
                    for (int i = 0; i < 24; ++i)
                    {
                        // Drawn from [0, poisonedFrames − 1], so every poisoned frame is rendered
                        // by the loop below.
                        const auto at =
                            static_cast<size_t>(random.between(0, static_cast<int64_t>(poisonedFrames) - 1));
                        const auto channel = static_cast<size_t>(random.between(0, 1));
                        host.source.source(channel)[at] = kPoison[random.between(0, 4)];
                        injected[at] = true;
                    }
                    for (size_t done = 0; done < poisonedFrames; done += kBlock)
                    {
                        ASSERT_EQ(host.render(kBlock), noErr);
                        // Checked after every block, so an overrun is reported at the block that
                        // made it.
                        ASSERT_TRUE(host.out.canariesIntact());
                        for (uint32_t c = 0; c < 2; ++c)
                        {
                            for (uint32_t i = 0; i < kBlock; ++i)
                            {
                                const float y = host.out.renderedData(c)[i];
                                // A finite sample must also be normal or zero. A non-finite one
                                // must pass both checks below.
                                if (std::isfinite(y))
                                {
                                    ASSERT_NE(std::fpclassify(y), FP_SUBNORMAL);
                                    continue;
                                }
                                ++nonFiniteOut;
                                // With the limiter on, no non-finite sample may leave the unit at
                                // all.
                                ASSERT_FALSE(limiter)
                                    << "non-finite output at " << done + i << " with the limiter on";
                                // With the limiter off, a non-finite output is allowed only at the
                                // very frame whose input was poisoned, so it may not spread or
                                // shift in time.
                                ASSERT_TRUE(injected[done + i])
                                    << "non-finite output at " << done + i << " where the input was finite";
                            }
                        }
                    }
                    // Clean input again: within a second everything is finite and in range.
                    host.source.source(0) = cleanLeft;
                    // The position is not reset, so rendering goes on from where the poisoned
                    // stretch ended.
                    host.source.source(1) = cleanRight;
                    // One unchecked second gives the gate's state time to recover.
                    for (size_t done = 0; done < kSecond; done += kBlock)
                        ASSERT_EQ(host.render(kBlock), noErr);
                    // Then a quarter second is checked, block by block, for sound and meters.
                    for (size_t done = 0; done < kSecond / 4; done += kBlock)
                    {
                        ASSERT_EQ(host.render(kBlock), noErr);
                        // The ceiling argument is 1.0 only with the limiter on, the same choice
                        // renderAndCheck makes.
                        ASSERT_EQ(host.checkBlock(kBlock, limiter ? 1.0f : 0.0f), "") << "after recovery";
                        ASSERT_EQ(checkMeters(), "") << "after recovery";
                    }
                    drain();
                }
    // Counted across all 32 combinations; a single heap call on the render thread fails the test.
    EXPECT_EQ(host.allocations, 0u);
    std::printf("[ figures  ] %llu non-finite output samples, all at injected frames with the limiter off\n",
                static_cast<unsigned long long>(nonFiniteOut));
}

// The unit makes no subnormal number of its own. Where the gate does not act (mode 0, an envelope
// at the silent level) it hands the host's samples on untouched, as bypass does, subnormal ones
// included: a subnormal output sample must be the input sample of that frame, bit for bit.
TEST_F(PoisonStress, DenormalNoiseGivesNoSubnormalOutputOfItsOwn)
{
    // Its own seed, so this input does not depend on the first test's draws.
    yoxtest::SeededRandom random(7002);
    uint64_t passedOn = 0;
    for (const float mode : {0.0f, 1.0f, 2.0f, 3.0f})
        for (const bool limiter : {false, true})
        {
            // The key filter is on and audition off; only mode and limiter vary, 8 runs in all.
            const Setting setting{mode, true, limiter, false};
            SCOPED_TRACE(describe(setting));
            ASSERT_TRUE(host.configure(48000.0, 4096));
            apply(setting);
            // Each sample is uniform in (−1, 1) times four times the smallest normal float. So |u|
            // < 0.25 gives a subnormal (u = 0.1 → 0.4·min), and larger u gives a normal (u = 0.5 →
            // 2·min).
            for (size_t c = 0; c < 2; ++c)
                for (float& sample : host.source.source(c))
                    sample = static_cast<float>(random.uniform(-1.0, 1.0)) *
                             std::numeric_limits<float>::min() * 4.0f;
            for (size_t done = 0; done < kSecond / 2; done += kBlock)
            {
                // Taken before the render, so output frame i lines up with source frame start + i.
                const size_t start = host.source.position;
                ASSERT_EQ(host.render(kBlock), noErr);
                ASSERT_TRUE(host.out.canariesIntact());
                for (uint32_t c = 0; c < 2; ++c)
                    for (uint32_t i = 0; i < kBlock; ++i)
                    {
                        const float y = host.out.renderedData(c)[i];
                        ASSERT_TRUE(std::isfinite(y));
                        // Only subnormal outputs are checked. Normal and zero outputs are allowed
                        // whatever the input was.
                        if (std::fpclassify(y) != FP_SUBNORMAL)
                            continue;
                        ++passedOn;
                        // Compared as bits, so a subnormal of the same size but another sign or
                        // mantissa counts as one the unit made.
                        ASSERT_EQ(std::bit_cast<uint32_t>(y),
                                  std::bit_cast<uint32_t>(host.source.sourceAt(c, start + i)))
                            << "a subnormal sample the unit made, channel " << c << " frame " << done + i;
                    }
                ASSERT_EQ(checkMeters(), "");
                // The meters the unit reports must not hold a subnormal either.
                for (const float meter : {unit->getDynamicsValue1(), unit->getDynamicsValue2(),
                                          unit->getPeakValue1(), unit->getPeakValue2()})
                    ASSERT_NE(std::fpclassify(meter), FP_SUBNORMAL);
            }
        }
    EXPECT_EQ(host.allocations, 0u);
    std::printf("[ figures  ] %llu subnormal input samples passed on untouched\n",
                static_cast<unsigned long long>(passedOn));
}

TEST_F(PoisonStress, SilenceAfterASignalAtTheSlowestReleaseIsExactlyZero)
{
    // Sixty seconds of silence, or ten in the reduced run.
    const size_t seconds = scaled(60, 10);
    for (const bool limiter : {false, true})
    {
        SCOPED_TRACE(limiter ? "limiter on" : "limiter off");
        ASSERT_TRUE(host.configure(48000.0, 4096));
        // Mode 0, no key filter, no audition. Only the limiter varies.
        apply({0.0f, false, limiter, false});
        // Release at its maximum is the slowest decay, the case most likely to leave a tail that
        // never reaches zero.
        setParameter(kGateRelease, kGateParameters[kGateRelease].maximum);
        host.source.source(0) = yoxtest::SignalGenerator::sine(kSecond, 440.0, 48000.0, 0.8f);
        host.source.source(1) = yoxtest::SignalGenerator::sine(kSecond, 660.0, 48000.0, 0.8f);
        // One second of sine in 4096-frame blocks; the last block runs past 48000, to 49152
        // frames.
        for (size_t done = 0; done < kSecond; done += 4096)
            ASSERT_EQ(host.render(4096), noErr);
        // From here on the source is exact zeros.
        std::fill(host.source.source(0).begin(), host.source.source(0).end(), 0.0f);
        std::fill(host.source.source(1).begin(), host.source.source(1).end(), 0.0f);
        // The limiter's look-ahead still holds the signal for its latency: skip one block.
        ASSERT_EQ(host.render(4096), noErr);
        uint64_t nonZero = 0;
        for (size_t done = 0; done < seconds * kSecond; done += 4096)
        {
            ASSERT_EQ(host.render(4096), noErr);
            ASSERT_EQ(host.checkBlock(4096, 0.0f), "");
            for (uint32_t c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < 4096; ++i)
                    nonZero += host.out.renderedData(c)[i] != 0.0f;
            if (done % (kSecond * 10) == 0)
                drain();
        }
        EXPECT_EQ(nonZero, 0u);
        EXPECT_EQ(checkMeters(), "");
    }
    EXPECT_EQ(host.allocations, 0u);
}

} // namespace
