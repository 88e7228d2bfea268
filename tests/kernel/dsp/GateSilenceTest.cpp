// After a signal, a long stretch of digital silence must leave no denormal state behind: every
// envelope ends exactly at 0 and is either 0 or a normal number on the way there.

#include "kernel/dsp/Follower.h"
#include "kernel/dsp/Gate2.h"

#include "tests/support/SignalGenerator.h"

#include "tests/support/KernelFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{

using yoxtest::zeroOrNormal;

// Every buffer holds this many frames, and each operation below is run over exactly one such
// block.
constexpr std::int64_t kBlock = 4096;
// Integer division: 960000 / 4096 is 234 blocks, 958464 frames, just under 20 s.
constexpr std::int64_t kSilentBlocks = 20 * 48000 / kBlock; // 20 s at 48 kHz

// Classified in the value's own type: a float denormal is a normal double.
using Operation = std::function<void(Gate2&, float*, float*, const float*, const float*)>;

// Pairs a trace label with a call that runs one block through one of Gate2's eight processing
// forms; the last two pointers are the key inputs, which the unkeyed forms ignore.
struct Case
{
    const char* name;
    Operation run;
};

const Case kOperations[] = {
    {"stereo",
     [](Gate2& g, float* l, float* r, const float*, const float*) { g.processBuffers(l, r, kBlock); }},
    {"linked",
     [](Gate2& g, float* l, float* r, const float*, const float*) { g.processBuffersLinked(l, r, kBlock); }},
    {"mid/side",
     [](Gate2& g, float* l, float* r, const float*, const float*) { g.processBuffersMidSide(l, r, kBlock); }},
    {"mid/side linked", [](Gate2& g, float* l, float* r, const float*, const float*)
     { g.processBuffersMidSideLinked(l, r, kBlock); }},
    {"keyed", [](Gate2& g, float* l, float* r, const float* a, const float* b)
     { g.processBuffersSidechain(l, r, a, b, kBlock); }},
    {"keyed linked", [](Gate2& g, float* l, float* r, const float* a, const float* b)
     { g.processBuffersSidechainLinked(l, r, a, b, kBlock); }},
    {"keyed mid/side", [](Gate2& g, float* l, float* r, const float* a, const float* b)
     { g.processBuffersSidechainMidSide(l, r, a, b, kBlock); }},
    {"keyed mid/side linked", [](Gate2& g, float* l, float* r, const float* a, const float* b)
     { g.processBuffersSidechainMidSideLinked(l, r, a, b, kBlock); }},
};

TEST(GateSilenceTest, EnvelopesReachExactlyZeroWithoutPassingThroughDenormals)
{
    const auto left = yoxtest::SignalGenerator::sine(kBlock, 440.0, 48000.0, 0.9f);
    const auto right = yoxtest::SignalGenerator::noise(kBlock, 7, 0.6f);
    // Every release setting is combined with every form, 24 runs, each on a new gate so no state
    // carries from one run to the next.
    for (float release : {0.f, 0.5f, 1.f})
    {
        for (const Case& op : kOperations)
        {
            SCOPED_TRACE(testing::Message() << op.name << ", release " << release);
            auto gate = std::make_unique<Gate2>();
            // Both gates of the pair get the same settings, so either channel can be checked
            // against the same expectations.
            for (Gate1& g : gate->gatePair())
            {
                g.setThreshold(0.8f);
                g.setRatio(0.5f);
                g.setAttack(0.1f);
                g.setRelease(release);
            }
            // Processing works in place on l and r; copies keep left and right intact for use as
            // key inputs.
            std::vector<float> l = left, r = right;
            op.run(*gate, l.data(), r.data(), left.data(), right.data());
            // The signal must first have raised channel 0's envelope, or reaching zero afterwards
            // would prove nothing.
            ASSERT_GT(gate->g(0).getLevel(), 0.01f);

            // The silent key buffers make the keyed forms see silence on their key as well as
            // their input.
            std::vector<float> silence(kBlock, 0.f);
            for (std::int64_t block = 0; block < kSilentBlocks; ++block)
            {
                // Refilled each block so the input is zero no matter what the previous block wrote
                // into it.
                std::fill(l.begin(), l.end(), 0.f);
                std::fill(r.begin(), r.end(), 0.f);
                op.run(*gate, l.data(), r.data(), silence.data(), silence.data());
                for (const Gate1& g : gate->gatePair())
                {
                    // Checked after every block, so a denormal shows up in the block where it
                    // first appears.
                    ASSERT_TRUE(zeroOrNormal(g.getLevel()))
                        << g.getLevel() << " after silent block " << block;
                    ASSERT_TRUE(zeroOrNormal(g.getGain())) << g.getGain() << " after silent block " << block;
                }
            }
            EXPECT_EQ(gate->g(0).getLevel(), 0.f);
            EXPECT_EQ(gate->g(1).getLevel(), 0.f);
            // The last silent block must also produce exact zeros at the output.
            EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float x) { return x == 0.f; }));
        }
    }
}

TEST(GateSilenceTest, PeakMeterFallsToExactlyZero)
{
    Follower follower;
    const auto signal = yoxtest::SignalGenerator::sine(kBlock, 440.0, 48000.0, 1.f);
    follower.processBuffer(signal.data(), kBlock);
    // A full-scale sine must first lift the peak well above zero.
    ASSERT_GT(follower.state().peak, 0.5);
    const std::vector<float> silence(kBlock, 0.f);
    // Eight blocks, 32768 frames or about 0.68 s, are enough for this meter, against about 20 s
    // for the gate envelopes.
    for (int block = 0; block < 8; ++block)
    {
        follower.processBuffer(silence.data(), kBlock);
        ASSERT_TRUE(zeroOrNormal(follower.state().peak));
    }
    EXPECT_EQ(follower.state().peak, 0.0);
    // The limited reading must also reach exactly zero.
    EXPECT_EQ(follower.getPeakLimited(), 0.f);
}

} // namespace
