/*
 * Tests for the key filter chain: the Modulator cutoff lookup, how SVFilter4Pole1 turns a cutoff
 * setting into coefficients and runs them, and how BandSplitFilter3 splits each of two channels
 * into high, low and band outputs. ReferenceEdge and ReferenceChannel redo the split one sample at
 * a time from coefficients read out of a configured filter, so the block code can be compared bit
 * for bit. Noise gives repeatable input from a seed, and makeFilter sets cutoffs in an order that
 * the clamping between them cannot disturb. Other tests cover the cutoff clamping rules, the
 * 4096-frame cap, reset, sample rate, decay through silence and setting cutoffs from another
 * thread.
 */
#include "kernel/dsp/BandSplitFilter3.h"
#include "kernel/dsp/Modulator.h"
#include "kernel/dsp/SVFilter4Pole1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr int kBlock = 4096;
constexpr double kPi = 3.14159265358979323846;

// Uniform noise in -1..1 from a fixed seed.
class Noise
{
public:
    // Equal seeds give equal sequences, which lets several tests rebuild the same input
    // independently.
    explicit Noise(std::uint32_t seed) : state_(seed) {}
    float next()
    {
        // Unsigned arithmetic wraps modulo 2^32, so the update is defined for every state,
        // including 0.
        state_ = state_ * 1664525u + 1013904223u;
        // The top 24 bits (0..16777215) divided by 2^23 give 0 up to just under 2, each value
        // exact in a float; subtracting 1 gives -1 up to 0.99999988.
        return static_cast<float>(state_ >> 8) / 8388608.f - 1.f;
    }
    // Each call advances the shared state, so consecutive blocks from one Noise differ.
    std::vector<float> block(int frames)
    {
        std::vector<float> out(frames);
        for (float& v : out)
        {
            v = next();
        }
        return out;
    }

private:
    std::uint32_t state_;
};

// The filter step written out plainly for one stage: the stages of the filter all see the same
// input from the same start, so a single stage gives the same values.
class ReferenceEdge
{
public:
    // Only the three coefficients are copied; the stage state always starts cleared, which matches
    // a filter that has not yet processed anything.
    explicit ReferenceEdge(const SVFilter4Pole1& filter)
        : cf_(filter.getCf()), cq_(filter.getCq()), booster_(filter.getBooster())
    {
    }
    float step(float x, bool highPass)
    {
        // The stage is fed half the input; booster_ scales the chosen output back up.
        const float h = 0.5f * x;
        // The order matters: low uses the old band state b_, high uses the new low, and b_ is
        // updated from high last, exactly as the filter under test must do for the exact
        // comparisons to hold.
        const float low = r_ + cf_ * b_;
        const float high = h - low - cq_ * b_;
        b_ = cf_ * high + b_;
        r_ = low;
        return (highPass ? high : low) * booster_;
    }

private:
    float cf_, cq_, booster_;
    float b_ = 0.f;
    float r_ = 0.f;
};

// One channel of the split: the high part, then the low part of what is left, the band in between.
struct ReferenceChannel
{
    ReferenceEdge highPass;
    ReferenceEdge lowPass;

    // high is taken from the full input; only the remainder x - high reaches the low-pass, and
    // what that leaves is the band.
    void split(float x, float& high, float& low, float& band)
    {
        high = highPass.step(x, true);
        const float rest = x - high;
        low = lowPass.step(rest, false);
        band = rest - low;
    }
};

std::unique_ptr<BandSplitFilter3> makeFilter(float cutoff1, float cutoff2)
{
    // Widening the range to 0..1 first keeps the clamping between cutoffs from pulling the
    // requested values. Example: for 0.7/0.7 from the defaults 0.333/0.666, setCutoff1(0.7) alone
    // would be clamped to 0.666; after 0/1 it is kept, and setCutoff2(0.7) then matches it.
    auto filter = std::make_unique<BandSplitFilter3>();
    filter->setCutoff1(0.f);
    filter->setCutoff2(1.f);
    filter->setCutoff1(cutoff1);
    filter->setCutoff2(cutoff2);
    return filter;
}

// The values as printed to 7 decimals.
float printedTolerance(float expected)
{
    // The expected values carry 7 decimals, so half a unit in the last place (5e-8) is allowed,
    // plus 1e-6 relative for larger values; for 0.0656443 that is about 1.16e-7.
    return 5e-8f + 1e-6f * std::fabs(expected);
}

bool isZeroOrNormal(float v)
{
    // fpclassify is applied to the float itself, so a float denormal is caught even though it
    // would be a normal double.
    return v == 0.f || std::fpclassify(v) == FP_NORMAL;
}

// Compares the b and r state of every stage up to kMaxStages with exact equality, so any frame
// that reached a filter beyond the expected ones shows up.
bool sameStates(const SVFilter4Pole1& a, const SVFilter4Pole1& b)
{
    for (int k = 0; k < SVFilter4Pole1::kMaxStages; ++k)
    {
        if (a.getStates()[k].b != b.getStates()[k].b || a.getStates()[k].r != b.getStates()[k].r)
        {
            return false;
        }
    }
    return true;
}

std::vector<const SVFilter4Pole1*> edgesOf(const BandSplitFilter3& filter)
{
    // The four filters of the split, high-passes first; tests loop over these to check all states
    // alike.
    return {&filter.getHighPass(0), &filter.getHighPass(1), &filter.getLowPass(0), &filter.getLowPass(1)};
}

} // namespace

TEST(CutoffLookup, MapsASettingToItsRampEntryWithOneFromTheTopAndZeroForNaN)
{
    // Constructing the object is what fills the shared tables, so it must come before any lookup.
    const Modulator modulator; // fills the shared tables
    struct Case
    {
        float setting;
        float expected;
        const char* why;
    };
    // The entry index is the setting times 4096, truncated: 0.333 * 4096 = 1363.97 gives entry
    // 1363, 0.99999994 gives entry 4095. Settings at or above 1 return 1, negatives mirror the
    // positive entry with a minus sign, and NaN of either sign returns 0.
    const Case cases[] = {
        {0.f, 0.f, "entry 0"},
        {0.25f, 0.0013811f, "entry 1024"},
        {0.333f, 0.0032625f, "entry 1363"},
        {0.5f, 0.015625f, "entry 2048"},
        {0.666f, 0.0656443f, "entry 2727"},
        {0.99999994f, 0.9980655f, "entry 4095"},
        {1.f, 1.f, "exactly 1: past the table"},
        {1e10f, 1.f, "huge"},
        {kInfinity, 1.f, "infinite"},
        {-0.5f, -0.015625f, "negative: entry 2048 negated"},
        {-1.f, -1.f, "negative past the table"},
        {-1e30f, -1.f, "hugely negative"},
        {-kInfinity, -1.f, "negative infinite"},
        {kNaN, 0.f, "NaN"},
        {-kNaN, 0.f, "negative NaN"},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(Modulator::getValueFrequencyScaled(c.setting), c.expected, printedTolerance(c.expected))
            << c.why;
    }
    // Beyond the tolerance check, these two must match the table entry and 1 exactly.
    EXPECT_EQ(Modulator::getValueFrequencyScaled(0.5f), Modulator::waveRampLogUp[2048]);
    EXPECT_EQ(Modulator::getValueFrequencyScaled(1.f), 1.f);
}

TEST(SVFilter4Pole1, DerivesItsCoefficientsFromTheCutoffSetting)
{
    struct Case
    {
        float setting;
        float cf;
        float cq;
    };
    // The cf column shows a floor of 0.0012: settings whose lookup value falls below it, and also
    // negative settings and NaN, all land there. Settings above 1 give the same as 1. booster is
    // 1.65 for every setting.
    const Case cases[] = {
        {0.f, 0.0012f, 0.4002401f},
        {0.2f, 0.0012f, 0.4002401f}, // every setting below about 0.2373 clamps to the same cf
        {0.333f, 0.0032625f, 0.4006536f},
        {0.5f, 0.015625f, 0.4031496f},
        {0.666f, 0.0656443f, 0.4135744f},
        {1.f, 1.f, 0.8f},
        {1.5f, 1.f, 0.8f},
        {-0.3f, 0.0012f, 0.4002401f},
        {kNaN, 0.0012f, 0.4002401f},
    };
    SVFilter4Pole1 filter;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setting);
        filter.setCutoff(c.setting);
        EXPECT_NEAR(filter.getCf(), c.cf, printedTolerance(c.cf));
        EXPECT_NEAR(filter.getCq(), c.cq, printedTolerance(c.cq));
        EXPECT_NEAR(filter.getBooster(), 1.65f, 1e-6f);
    }
}

// Both construction and reset leave the cutoff at 0.5, whose cf is table entry 2048.
TEST(SVFilter4Pole1, StartsAndResetsAtCutoffSettingOneHalfWithClearStates)
{
    SVFilter4Pole1 filter;
    EXPECT_EQ(filter.getCutoff(), 0.5f);
    EXPECT_EQ(filter.getCf(), Modulator::waveRampLogUp[2048]);
    EXPECT_EQ(filter.getSamplerate(), 48000.f);

    // A different cutoff and some processed noise first, so that reset has both a cutoff and
    // non-zero states to undo.
    filter.setCutoff(0.9f);
    const std::vector<float> in = Noise(7).block(64);
    std::vector<float> out(64), rest(64);
    filter.processBufferLP(in.data(), out.data(), rest.data(), 64);
    // reset restores the cutoff to 0.5, not to the 0.9 set before it.
    filter.reset();
    EXPECT_EQ(filter.getCutoff(), 0.5f);
    EXPECT_EQ(filter.getCf(), Modulator::waveRampLogUp[2048]);
    for (const SVFilter4Pole1::StageState& s : filter.getStates())
    {
        EXPECT_EQ(s.b, 0.f);
        EXPECT_EQ(s.r, 0.f);
    }
}

TEST(SVFilter4Pole1, SampleAndBufferFormsGiveTheSameValuesAndTheRestIsInputMinusOutput)
{
    // Three filters with identical settings each see the same input through a different form:
    // in-place per sample, per sample with separate out and rest, and whole buffer. Any difference
    // in step order between the forms breaks the exact equality.
    for (bool highPass : {true, false})
    {
        SCOPED_TRACE(highPass ? "high-pass" : "low-pass");
        SVFilter4Pole1 inPlace, split, buffered;
        for (SVFilter4Pole1* f : {&inPlace, &split, &buffered})
        {
            f->setCutoff(0.7f);
        }
        const std::vector<float> in = Noise(11).block(500);
        std::vector<float> out(in.size()), rest(in.size());
        if (highPass)
        {
            buffered.processBufferHP(in.data(), out.data(), rest.data(),
                                     static_cast<std::int32_t>(in.size()));
        }
        else
        {
            buffered.processBufferLP(in.data(), out.data(), rest.data(),
                                     static_cast<std::int32_t>(in.size()));
        }
        for (std::size_t i = 0; i < in.size(); ++i)
        {
            float value = in[i];
            float splitOut = 0.f;
            float splitRest = 0.f;
            if (highPass)
            {
                // This form overwrites value with the filtered sample.
                inPlace.processSampleHP(value);
                split.processSampleHP(in[i], splitOut, splitRest);
            }
            else
            {
                inPlace.processSampleLP(value);
                split.processSampleLP(in[i], splitOut, splitRest);
            }
            ASSERT_EQ(value, out[i]) << i;
            ASSERT_EQ(splitOut, out[i]) << i;
            // The rest must be the exact float difference in[i] - out[i], not a separately
            // filtered value.
            ASSERT_EQ(splitRest, in[i] - out[i]) << i;
            ASSERT_EQ(rest[i], in[i] - out[i]) << i;
        }
    }
}

// Passing the input buffer as rest must give the same results as separate buffers, which holds
// only if each input sample is read before its rest is written.
TEST(SVFilter4Pole1, RestMayBeTheInputBuffer)
{
    SVFilter4Pole1 separate, aliased;
    const std::vector<float> in = Noise(5).block(256);
    std::vector<float> out(in.size()), rest(in.size()), aliasedOut(in.size());
    std::vector<float> inAndRest = in;
    separate.processBufferLP(in.data(), out.data(), rest.data(), 256);
    aliased.processBufferLP(inAndRest.data(), aliasedOut.data(), inAndRest.data(), 256);
    EXPECT_EQ(aliasedOut, out);
    EXPECT_EQ(inAndRest, rest);
}

TEST(BandSplitFilter3, StartsWithCutoffsOneThirdAndTwoThirdsAt48kHz)
{
    const auto filter = std::make_unique<BandSplitFilter3>();
    // The lower cutoff drives the low-pass edges and the upper one the high-pass edges, so the
    // low-pass cf is the lookup of 0.333 and the high-pass cf the lookup of 0.666.
    EXPECT_EQ(filter->getCutoff1(), 0.333f);
    EXPECT_EQ(filter->getCutoff2(), 0.666f);
    EXPECT_EQ(filter->getSamplerate(), 48000.f);
    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_NEAR(filter->getLowPass(channel).getCf(), 0.0032625f, printedTolerance(0.0032625f));
        EXPECT_NEAR(filter->getHighPass(channel).getCf(), 0.0656443f, printedTolerance(0.0656443f));
        EXPECT_EQ(filter->getLowPass(channel).getSamplerate(), 48000.f);
    }
}

TEST(BandSplitFilter3, CutoffsClampAgainstEachOtherInCallOrderAndIgnoreValuesOutside0To1)
{
    struct Step
    {
        const char* call;
        bool lower;
        float value;
        float cutoff1;
        float cutoff2;
    };
    // Each row's expected cutoffs depend on all the rows before it, so the table must run in
    // order. setCutoff1 is capped at the current upper cutoff, setCutoff2 raised to the current
    // lower cutoff, and values outside 0..1, NaN and infinities leave both cutoffs as they were.
    const Step steps[] = {
        {"setCutoff2(0.6)", false, 0.6f, 0.333f, 0.6f},
        {"setCutoff1(0.8) is pulled down to the upper cutoff", true, 0.8f, 0.6f, 0.6f},
        {"setCutoff2(0.9)", false, 0.9f, 0.6f, 0.9f},
        {"setCutoff2(0.2) is pulled up to the lower cutoff", false, 0.2f, 0.6f, 0.6f},
        {"setCutoff1(0)", true, 0.f, 0.f, 0.6f},
        {"setCutoff2(1)", false, 1.f, 0.f, 1.f},
        {"setCutoff2(1.5) is ignored", false, 1.5f, 0.f, 1.f},
        {"setCutoff1(-0.1) is ignored", true, -0.1f, 0.f, 1.f},
        {"setCutoff1(NaN) is ignored", true, kNaN, 0.f, 1.f},
        {"setCutoff2(NaN) is ignored", false, kNaN, 0.f, 1.f},
        {"setCutoff1(infinity) is ignored", true, kInfinity, 0.f, 1.f},
        {"setCutoff2(-infinity) is ignored", false, -kInfinity, 0.f, 1.f},
        {"setCutoff1(0.5)", true, 0.5f, 0.5f, 1.f},
        {"setCutoff2(0.8)", false, 0.8f, 0.5f, 0.8f},
    };
    const auto filter = std::make_unique<BandSplitFilter3>();
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.call);
        if (s.lower)
        {
            filter->setCutoff1(s.value);
        }
        else
        {
            filter->setCutoff2(s.value);
        }
        EXPECT_EQ(filter->getCutoff1(), s.cutoff1);
        EXPECT_EQ(filter->getCutoff2(), s.cutoff2);
        // Every accepted change must also reach the edge filters of both channels.
        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_EQ(filter->getLowPass(channel).getCutoff(), s.cutoff1);
            EXPECT_EQ(filter->getHighPass(channel).getCutoff(), s.cutoff2);
        }
    }
}

TEST(BandSplitFilter3, LowerCutoff0AndUpperCutoff1GiveTheExtremeCoefficients)
{
    const auto filter = makeFilter(0.f, 1.f);
    for (int channel = 0; channel < 2; ++channel)
    {
        // Exact values: 0.0012 is the cf floor and the lookup of 1 is exactly 1.
        EXPECT_EQ(filter->getLowPass(channel).getCf(), 0.0012f);
        EXPECT_EQ(filter->getHighPass(channel).getCf(), 1.f);
    }
}

TEST(BandSplitFilter3, SplitsBlocksExactlyAsTheFilterFormulasSay)
{
    struct Band
    {
        float cutoff1;
        float cutoff2;
    };
    // 0.7/0.7 tests equal cutoffs, 0/1 the extremes.
    const Band bands[] = {{0.333f, 0.666f}, {0.f, 1.f}, {0.5f, 0.8f}, {0.7f, 0.7f}};
    // 0 and -5 must process nothing: the reference consumes no frames for them, so the following
    // 300-frame comparison only passes if the filter's state did not advance either. 4095 and the
    // repeated 4096 check that state carries across calls.
    const int counts[] = {1, 4095, 4096, 0, 300, -5, 4096};
    for (const Band& band : bands)
    {
        SCOPED_TRACE(std::to_string(band.cutoff1) + "/" + std::to_string(band.cutoff2));
        const auto filter = makeFilter(band.cutoff1, band.cutoff2);
        // Built after makeFilter, so the copied coefficients are the final ones and both sides
        // start from cleared states.
        ReferenceChannel reference[2] = {
            {ReferenceEdge(filter->getHighPass(0)), ReferenceEdge(filter->getLowPass(0))},
            {ReferenceEdge(filter->getHighPass(1)), ReferenceEdge(filter->getLowPass(1))}};
        Noise noise(3);
        for (int count : counts)
        {
            SCOPED_TRACE(count);
            // A fresh block is drawn even for counts of 0 or less; only the first count frames of
            // it are fed to the reference.
            const std::vector<float> left = noise.block(kBlock);
            const std::vector<float> right = noise.block(kBlock);
            const std::vector<float> leftBefore = left, rightBefore = right;
            filter->split(left.data(), right.data(), count);
            // The split must leave its inputs untouched; results live only in the filter's own
            // buffers.
            EXPECT_EQ(left, leftBefore);
            EXPECT_EQ(right, rightBefore);
            for (int i = 0; i < count; ++i)
            {
                for (int channel = 0; channel < 2; ++channel)
                {
                    float high, low, key;
                    reference[channel].split((channel == 0 ? left : right)[i], high, low, key);
                    ASSERT_EQ(filter->getHP(channel)[i], high) << "frame " << i << " channel " << channel;
                    ASSERT_EQ(filter->getLP(channel)[i], low) << "frame " << i << " channel " << channel;
                    ASSERT_EQ((channel == 0 ? filter->getBPLeft() : filter->getBPRight())[i], key)
                        << "frame " << i << " channel " << channel;
                }
            }
        }
    }
}

TEST(BandSplitFilter3, SplitOf5000FramesFiltersOnly4096)
{
    const auto longCall = makeFilter(0.333f, 0.666f);
    const auto exactCall = makeFilter(0.333f, 0.666f);
    std::vector<float> left = Noise(1).block(5000);
    std::vector<float> right = Noise(2).block(5000);
    // Frames past 4096 would spoil everything they reached.
    std::fill(left.begin() + kBlock, left.end(), kNaN);
    std::fill(right.begin() + kBlock, right.end(), 1e30f);
    longCall->split(left.data(), right.data(), 5000);
    exactCall->split(left.data(), right.data(), kBlock);
    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE(channel);
        EXPECT_TRUE(std::equal(longCall->getLP(channel), longCall->getLP(channel) + kBlock,
                               exactCall->getLP(channel)));
        EXPECT_TRUE(std::equal(longCall->getHP(channel), longCall->getHP(channel) + kBlock,
                               exactCall->getHP(channel)));
        EXPECT_TRUE(sameStates(longCall->getHighPass(channel), exactCall->getHighPass(channel)));
        EXPECT_TRUE(sameStates(longCall->getLowPass(channel), exactCall->getLowPass(channel)));
    }
    EXPECT_TRUE(std::equal(longCall->getBPLeft(), longCall->getBPLeft() + kBlock, exactCall->getBPLeft()));
    EXPECT_TRUE(std::equal(longCall->getBPRight(), longCall->getBPRight() + kBlock, exactCall->getBPRight()));
    EXPECT_EQ(longCall->getCutoff1(), 0.333f);
    EXPECT_EQ(longCall->getCutoff2(), 0.666f);
}

TEST(BandSplitFilter3, KeepsTheBandAndDampsBothSidesAt48kHz)
{
    struct Case
    {
        float cutoff1;
        float cutoff2;
        double inBandHz;
        double outOfBandHz;
    };
    const Case cases[] = {
        {0.5f, 0.8f, 1000.0, 20.0},
        {0.5f, 0.8f, 1000.0, 10000.0},
        {0.333f, 0.666f, 300.0, 3000.0},
        {0.333f, 0.666f, 300.0, 5.0},
    };
    // Key RMS over input RMS for a sine, measured over the second second.
    const auto keyGain = [](float cutoff1, float cutoff2, double hz)
    {
        const auto filter = makeFilter(cutoff1, cutoff2);
        std::vector<float> sine(kBlock);
        double keyEnergy = 0.0, inputEnergy = 0.0;
        long t = 0;
        for (int block = 0; block < 24; ++block)
        {
            for (float& v : sine)
            {
                v = static_cast<float>(std::sin(2.0 * kPi * hz * static_cast<double>(t++) / 48000.0));
            }
            // The same sine feeds both channels; only the left band output is measured.
            filter->split(sine.data(), sine.data(), kBlock);
            for (int i = 0; block >= 12 && i < kBlock; ++i)
            {
                keyEnergy += static_cast<double>(filter->getBPLeft()[i]) * filter->getBPLeft()[i];
                inputEnergy += static_cast<double>(sine[i]) * sine[i];
            }
        }
        return std::sqrt(keyEnergy / inputEnergy);
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.cutoff1) + "/" + std::to_string(c.cutoff2) + ": " +
                     std::to_string(c.inBandHz) + " Hz against " + std::to_string(c.outOfBandHz) + " Hz");
        const double inBand = keyGain(c.cutoff1, c.cutoff2, c.inBandHz);
        const double outOfBand = keyGain(c.cutoff1, c.cutoff2, c.outOfBandHz);
        // A ratio above 5 is about 14 dB between the in-band and out-of-band gains.
        EXPECT_GT(inBand / outOfBand, 5.0);
        // A gentle single-stage band: boosted inside, about 15 dB down well outside.
        EXPECT_GT(inBand, 1.0);
        EXPECT_LT(inBand, 2.0);
        // The lower bound on the out-of-band gain keeps the band gentle: a much steeper filter
        // would fail here.
        EXPECT_GT(outOfBand, 0.08);
    }
}

TEST(BandSplitFilter3, ResetClearsBuffersAndStatesAndReturnsFiltersToOneHalfKeepingTheCutoffs)
{
    const auto filter = makeFilter(0.1f, 0.9f);
    const std::vector<float> left = Noise(8).block(kBlock);
    filter->split(left.data(), left.data(), kBlock);
    filter->reset();
    // The split filter keeps its cutoffs, while the edge filters go back to their own default of
    // 0.5, so the two disagree until the cutoffs are set again.
    EXPECT_EQ(filter->getCutoff1(), 0.1f);
    EXPECT_EQ(filter->getCutoff2(), 0.9f);
    for (const SVFilter4Pole1* edge : edgesOf(*filter))
    {
        EXPECT_EQ(edge->getCutoff(), 0.5f);
        EXPECT_EQ(edge->getCf(), Modulator::waveRampLogUp[2048]);
        for (const SVFilter4Pole1::StageState& s : edge->getStates())
        {
            EXPECT_EQ(s.b, 0.f);
            EXPECT_EQ(s.r, 0.f);
        }
    }
    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            ASSERT_EQ(filter->getLP(channel)[i], 0.f);
            ASSERT_EQ(filter->getHP(channel)[i], 0.f);
        }
    }
    for (int i = 0; i < kBlock; ++i)
    {
        ASSERT_EQ(filter->getBPLeft()[i], 0.f);
        ASSERT_EQ(filter->getBPRight()[i], 0.f);
    }
}

TEST(BandSplitFilter3, TheSampleRateIsPassedOnButLeavesTheCoefficientsAlone)
{
    const auto filter = std::make_unique<BandSplitFilter3>();
    const float lowCf = filter->getLowPass(0).getCf();
    const float highCf = filter->getHighPass(0).getCf();
    struct Case
    {
        float rate;
        float stored;
    };
    // The rows run in order: 0, -1 and NaN are rejected and leave the 96000 stored by the row
    // before them, in the split filter and in all four edges.
    const Case cases[] = {
        {44100.f, 44100.f}, {96000.f, 96000.f}, {0.f, 96000.f}, {-1.f, 96000.f}, {kNaN, 96000.f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        filter->setSamplerate(c.rate);
        EXPECT_EQ(filter->getSamplerate(), c.stored);
        for (const SVFilter4Pole1* edge : edgesOf(*filter))
        {
            EXPECT_EQ(edge->getSamplerate(), c.stored);
        }
        // Neither an accepted nor a rejected rate changes cf, which depends only on the cutoff
        // setting.
        EXPECT_EQ(filter->getLowPass(1).getCf(), lowCf);
        EXPECT_EQ(filter->getHighPass(1).getCf(), highCf);
    }
}

TEST(BandSplitFilter3, LongDigitalSilenceAfterASignalLeavesEveryStateZeroOrNormal)
{
    struct Band
    {
        float cutoff1;
        float cutoff2;
    };
    // 0/0 and 0/1 have the slowest decay (cf 0.0012).
    const Band bands[] = {{0.f, 0.f}, {0.f, 1.f}, {0.333f, 0.666f}, {1.f, 1.f}};
    const std::vector<float> silence(kBlock, 0.f);
    for (const Band& band : bands)
    {
        SCOPED_TRACE(std::to_string(band.cutoff1) + "/" + std::to_string(band.cutoff2));
        const auto filter = makeFilter(band.cutoff1, band.cutoff2);
        Noise noise(4);
        // Twelve blocks of noise fill every stage with non-zero values before the silence starts.
        for (int block = 0; block < 12; ++block)
        {
            const std::vector<float> loud = noise.block(kBlock);
            filter->split(loud.data(), loud.data(), kBlock);
        }
        // About 17 s at 48 kHz.
        for (int block = 0; block < 200; ++block)
        {
            filter->split(silence.data(), silence.data(), kBlock);
            // Checked after every silent block, so a denormal shows up in the block where it first
            // appears instead of being hidden by a later flush.
            for (const SVFilter4Pole1* edge : edgesOf(*filter))
            {
                for (const SVFilter4Pole1::StageState& s : edge->getStates())
                {
                    ASSERT_TRUE(isZeroOrNormal(s.b) && isZeroOrNormal(s.r))
                        << "block " << block << ": " << s.b << ", " << s.r;
                }
            }
        }
        // 200 blocks of 4096 frames, about 17 s, must end in states that are exactly zero, not
        // merely small.
        for (const SVFilter4Pole1* edge : edgesOf(*filter))
        {
            for (const SVFilter4Pole1::StageState& s : edge->getStates())
            {
                EXPECT_EQ(s.b, 0.f);
                EXPECT_EQ(s.r, 0.f);
            }
        }
        for (int i = 0; i < kBlock; ++i)
        {
            ASSERT_EQ(filter->getBPLeft()[i], 0.f);
        }
    }
}

TEST(BandSplitFilter3, CutoffsMaySetOnAnotherThreadWhileBlocksAreSplit)
{
    const auto filter = makeFilter(0.333f, 0.666f);
    const std::vector<float> left = Noise(9).block(kBlock);
    // 2000 rounds of two setter calls run while the main thread splits 100 blocks. The lower
    // values stay in 0.2..0.2099 and the upper in 0.8901..0.9, so no clamping between them
    // happens.
    std::thread automation(
        [&filter]
        {
            for (int i = 0; i < 2000; ++i)
            {
                filter->setCutoff1(0.2f + 0.0001f * static_cast<float>(i % 100));
                filter->setCutoff2(0.9f - 0.0001f * static_cast<float>(i % 100));
            }
            // The last pair sets 0.4 before 0.7, both within the current bounds, so the final
            // cutoffs are exactly these.
            filter->setCutoff1(0.4f);
            filter->setCutoff2(0.7f);
        });
    for (int block = 0; block < 100; ++block)
    {
        filter->split(left.data(), left.data(), kBlock);
        // Concurrent cutoff changes must never make the band output NaN or infinite.
        ASSERT_TRUE(std::all_of(filter->getBPLeft(), filter->getBPLeft() + kBlock,
                                [](float v) { return std::isfinite(v); }));
    }
    automation.join();
    // 0.4 and 0.7 lie above the cf floor, so the final coefficients must equal the plain lookup
    // values.
    EXPECT_EQ(filter->getLowPass(0).getCf(), Modulator::getValueFrequencyScaled(0.4f));
    EXPECT_EQ(filter->getHighPass(1).getCf(), Modulator::getValueFrequencyScaled(0.7f));
}
