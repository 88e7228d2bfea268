/*
 * Tests Follower, a peak meter on the magnitude of each sample. Toward a louder input the peak
 * rises by a fixed step per sample. Below the peak a hold counter runs down first, and then the
 * peak falls by another fixed step until it reaches zero. The steps are the reciprocals of the
 * attack and release times in samples, and the hold is the decay time in whole samples; these are
 * all recomputed when the sample rate or a time changes. The tests cover the defaults, the derived
 * counts, the rise and fall, invalid input, and whether processBuffer matches processSample.
 */
#include "kernel/dsp/Follower.h"

#include "tests/support/SignalGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Feeds `count` samples of the constant `value`, one processSample call each.
void feed(Follower& follower, float value, int count)
{
    for (int i = 0; i < count; ++i)
        follower.processSample(&value);
}

// state() holds the peak and the hold counter; this reads the peak.
double peakOf(const Follower& follower)
{
    return follower.state().peak;
}

TEST(FollowerTest, DerivesItsStepsAndHoldFromTheSampleRate)
{
    struct Case
    {
        float rate;
        float attackTime;
        float releaseTime;
        int hold;
    };
    // Times in samples are the setting times the rate, with defaults attack 0.01, release 0.5 and
    // decay 0.0001. At 48000 Hz that gives 480, 24000 and a hold of 4.8, cut to 4. At 96000 Hz the
    // hold of 9.6 becomes 9. At 800 Hz an attack of 8 samples is raised to the 16-sample floor and
    // a hold of 0.08 becomes 0.
    const Case cases[] = {
        {48000.f, 480.f, 24000.f, 4},
        {44100.f, 441.f, 22050.f, 4},
        {96000.f, 960.f, 48000.f, 9},
        {800.f, 16.f, 400.f, 0}, // the rise is floored at 16 samples
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        Follower follower;
        follower.setSamplerate(c.rate);
        EXPECT_EQ(follower.getSamplerate(), c.rate);
        EXPECT_EQ(follower.getAttack(), 0.01f);
        EXPECT_EQ(follower.getRelease(), 0.5f);
        EXPECT_EQ(follower.getDecay(), 0.0001f);
        EXPECT_FLOAT_EQ(follower.getAttackSamples(), c.attackTime);
        EXPECT_FLOAT_EQ(follower.getReleaseSamples(), c.releaseTime);
        EXPECT_EQ(follower.state().hold, c.hold);
        // up and down are the per-sample rise and fall steps, 1/480 and 1/24000 at 48 kHz.
        EXPECT_DOUBLE_EQ(follower.settings().up, 1.0 / follower.getAttackSamples());
        EXPECT_DOUBLE_EQ(follower.settings().down, 1.0 / follower.getReleaseSamples());
    }
}

TEST(FollowerTest, ConstructionRunsAt48kHzWithAZeroMeter)
{
    Follower follower;
    EXPECT_EQ(follower.getSamplerate(), 48000.f);
    EXPECT_EQ(follower.getAttackSamples(), 480.f);
    EXPECT_EQ(follower.getReleaseSamples(), 24000.f);
    EXPECT_EQ(follower.state().hold, 4);
    EXPECT_EQ(follower.state().peak, 0.0);
    EXPECT_EQ(follower.getPeakLimited(), 0.f);
}

TEST(FollowerTest, RisesToAConstantInputIn240SamplesAndStaysWithinOneStep)
{
    Follower follower;
    // At a rise of 1/480 per sample, 0.5 is reached after 0.5 × 480 = 240 samples. The 30000
    // further samples check that the peak then neither overshoots nor drifts by more than one
    // step.
    const double step = 1.0 / 480.0;
    feed(follower, 0.5f, 239);
    EXPECT_LT(peakOf(follower), 0.5 - step / 2);
    feed(follower, 0.5f, 1);
    EXPECT_NEAR(peakOf(follower), 0.5, step);
    for (int i = 0; i < 30000; ++i)
    {
        feed(follower, 0.5f, 1);
        ASSERT_NEAR(peakOf(follower), 0.5, step) << "sample " << 241 + i;
    }
}

TEST(FollowerTest, HoldsFourSamplesThenFallsLinearlyToZeroAndNoFurther)
{
    Follower follower;
    feed(follower, 1.f, 480);
    const double top = peakOf(follower);
    ASSERT_NEAR(top, 1.0, 1e-9);
    const double fall = 1.0 / 24000.0;

    // Below the peak, the four hold counts are spent first, one per sample, and the peak does not
    // fall during them.
    feed(follower, 0.f, 4);
    EXPECT_EQ(peakOf(follower), top) << "held for four samples";
    feed(follower, 0.f, 1);
    EXPECT_DOUBLE_EQ(peakOf(follower), top - fall) << "falls on the fifth";

    // 1 + 23990 falls of 1/24000 leave 9 steps above zero. The 20 samples after that must reach 0
    // and stay there, never going negative.
    feed(follower, 0.f, 23990);
    EXPECT_GT(peakOf(follower), 0.0);
    double previous = peakOf(follower);
    for (int i = 0; i < 20; ++i)
    {
        feed(follower, 0.f, 1);
        EXPECT_LE(peakOf(follower), previous);
        EXPECT_GE(peakOf(follower), 0.0);
        previous = peakOf(follower);
    }
    EXPECT_EQ(peakOf(follower), 0.0) << "reached 0 after 24000 samples of fall";
}

TEST(FollowerTest, AnEqualInputChangesNothing)
{
    Follower follower;
    // setState takes the peak and the hold counter. An input equal to the peak makes it neither
    // rise nor fall, and leaves the hold unused.
    follower.setState({0.25, 3});
    feed(follower, 0.25f, 100);
    EXPECT_EQ(peakOf(follower), 0.25);
    EXPECT_EQ(follower.state().hold, 3);
}

TEST(FollowerTest, NegativeSamplesAreMeteredByTheirMagnitude)
{
    Follower positive;
    Follower negative;
    feed(positive, 0.7f, 300);
    feed(negative, -0.7f, 300);
    EXPECT_EQ(peakOf(positive), peakOf(negative));
}

TEST(FollowerTest, PeakLimitedNeverExceedsOne)
{
    Follower follower;
    // 900 samples at 1/480 per sample lift the peak to about 1.875, past 1, and getPeakLimited
    // clamps that to 1. An infinite input still reads 1.
    feed(follower, 2.f, 900);
    EXPECT_GT(peakOf(follower), 1.5);
    EXPECT_EQ(follower.getPeakLimited(), 1.f);
    feed(follower, kInf, 10);
    EXPECT_EQ(follower.getPeakLimited(), 1.f);
}

TEST(FollowerTest, OutOfRangeTimesAreIgnored)
{
    struct Case
    {
        const char* what;
        void (Follower::*set)(float);
        float value;
    };
    // Each case gives one time a value outside its accepted range, or NaN, or infinity. The
    // follower must keep every default and every derived count, so a rejected value also changes
    // nothing else.
    const Case cases[] = {
        {"attack 2", &Follower::setAttack, 2.f},     {"attack -0.1", &Follower::setAttack, -0.1f},
        {"attack NaN", &Follower::setAttack, kNaN},  {"release 11", &Follower::setRelease, 11.f},
        {"release -1", &Follower::setRelease, -1.f}, {"release NaN", &Follower::setRelease, kNaN},
        {"decay 1.5", &Follower::setDecay, 1.5f},    {"decay -0.001", &Follower::setDecay, -0.001f},
        {"decay NaN", &Follower::setDecay, kNaN},    {"release inf", &Follower::setRelease, kInf},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Follower follower;
        (follower.*c.set)(c.value);
        EXPECT_EQ(follower.getAttack(), 0.01f);
        EXPECT_EQ(follower.getRelease(), 0.5f);
        EXPECT_EQ(follower.getDecay(), 0.0001f);
        EXPECT_EQ(follower.getAttackSamples(), 480.f);
        EXPECT_EQ(follower.getReleaseSamples(), 24000.f);
        EXPECT_EQ(follower.state().hold, 4);
    }
}

TEST(FollowerTest, ZeroTimesAreFlooredAt16Samples)
{
    Follower follower;
    // A time of 0 gives 0 samples, which is raised to the 16-sample floor. The rise step is then
    // 1/16, so full scale takes exactly 16 samples.
    follower.setAttack(0.f);
    follower.setRelease(0.f);
    EXPECT_EQ(follower.getAttackSamples(), 16.f);
    EXPECT_EQ(follower.getReleaseSamples(), 16.f);
    feed(follower, 1.f, 15);
    EXPECT_LT(peakOf(follower), 1.0);
    feed(follower, 1.f, 1);
    EXPECT_NEAR(peakOf(follower), 1.0, 1e-12) << "a rise over 16 samples";
}

TEST(FollowerTest, SetDecayReloadsTheHoldCounterAtOnce)
{
    Follower follower;
    // The hold is reloaded from the decay at once: 0.001 × 48000 = 48, 0 gives 0 and 1 gives
    // 48000.
    follower.setDecay(0.001f);
    EXPECT_EQ(follower.state().hold, 48);
    follower.setDecay(0.f);
    EXPECT_EQ(follower.state().hold, 0);
    follower.setDecay(1.f);
    EXPECT_EQ(follower.state().hold, 48000);
}

TEST(FollowerTest, ResetDropsThePeakButKeepsTheHoldCounter)
{
    Follower follower;
    feed(follower, 1.f, 100);
    feed(follower, 0.f, 2);
    // The two samples below the peak have spent two of the four hold counts.
    ASSERT_EQ(follower.state().hold, 2);
    follower.reset();
    EXPECT_EQ(peakOf(follower), 0.0);
    EXPECT_EQ(follower.state().hold, 2);
    feed(follower, 1.f, 100);
    // init also clears the peak, just as reset does.
    follower.init();
    EXPECT_EQ(peakOf(follower), 0.0);
}

TEST(FollowerTest, InvalidSampleRatesAreIgnored)
{
    // A rate of zero, a negative rate, NaN or infinity leaves the 48000 Hz rate and all its
    // derived counts in place.
    for (float rate : {0.f, -44100.f, kNaN, kInf})
    {
        SCOPED_TRACE(rate);
        Follower follower;
        follower.setSamplerate(rate);
        EXPECT_EQ(follower.getSamplerate(), 48000.f);
        EXPECT_EQ(follower.getAttackSamples(), 480.f);
        EXPECT_EQ(follower.state().hold, 4);
    }
}

TEST(FollowerTest, NaNSamplesLeaveTheMeterAsItWas)
{
    Follower follower;
    feed(follower, 0.5f, 100);
    const double before = peakOf(follower);
    // NaN samples must not move the peak in either direction.
    feed(follower, kNaN, 100);
    EXPECT_EQ(peakOf(follower), before);
}

TEST(FollowerTest, BuffersOfAnySizeMeterLikeSampleBySample)
{
    std::vector<float> signal(30000);
    yoxtest::SignalGenerator::decayingBursts(signal, 440.0, 48000.0, 7000, 0.02, 0.9f);

    Follower reference;
    std::vector<double> expected;
    for (float& sample : signal)
    {
        reference.processSample(&sample);
        expected.push_back(reference.state().peak);
    }

    // The last block is cut to the samples that remain. After each block the peak must equal
    // exactly the sample-by-sample peak at that block's last frame.
    for (std::int64_t block : {1, 3, 64, 4096})
    {
        SCOPED_TRACE(block);
        Follower follower;
        for (std::int64_t start = 0; start < static_cast<std::int64_t>(signal.size()); start += block)
        {
            const std::int64_t count = std::min<std::int64_t>(block, signal.size() - start);
            follower.processBuffer(signal.data() + start, count);
            ASSERT_EQ(follower.state().peak, expected[start + count - 1]) << "after frame " << start;
        }
    }
}

TEST(FollowerTest, ACountOfZeroOrLessDoesNothing)
{
    Follower follower;
    const float loud[4] = {1.f, 1.f, 1.f, 1.f};
    // A count of zero or less must not change the meter, though the buffer is loud.
    follower.processBuffer(loud, 0);
    follower.processBuffer(loud, -5);
    EXPECT_EQ(peakOf(follower), 0.0);
}

TEST(FollowerTest, AbsValFlipsOnlyNegativeValues)
{
    // getAbsVal negates only negative values, so -infinity becomes infinity and NaN stays NaN.
    EXPECT_EQ(getAbsVal(-0.5f), 0.5f);
    EXPECT_EQ(getAbsVal(0.25f), 0.25f);
    EXPECT_EQ(getAbsVal(0.f), 0.f);
    EXPECT_EQ(getAbsVal(-kInf), kInf);
    EXPECT_TRUE(std::isnan(getAbsVal(kNaN)));
}

} // namespace
