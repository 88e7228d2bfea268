/*
 * Checks the Modulator's shared lookup tables against the formulas behind them, along with its
 * defaults, the limits its setters and table selectors apply, its phase units and its
 * live-instance count. It also checks the one-time filling of those tables when Modulators are
 * built on several threads at once, and ends with the defaults of NoiseOscillator and
 * Interpolator2. The tables are static members filled by the first Modulator built, so every
 * fixture-based test holds one before reading them. The concurrency test needs tables that are not
 * yet filled, which is why its body runs in a fresh process. Wavetables supplies the stored cycles
 * that setTable hands out by number.
 */
#include "kernel/dsp/Modulator.h"
#include "kernel/dsp/Interpolator2.h"
#include "kernel/dsp/NoiseOscillator.h"
#include "kernel/dsp/Wavetables.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <latch>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{

// NaN and infinity drive the setters' rejection and saturation paths in the cases below.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The shared tables are filled by the first Modulator; each test holds one.
class ModulatorTest : public ::testing::Test
{
protected:
    Modulator modulator;
};

// 2^(10 i / 4096 - 10) * i / 4096: the lookup ramp in closed form.
double logRamp(int i)
{
    // Worked: i = 2048 gives 2^(5 - 10) × 0.5 = 0.015625, the expected waveRampLogUp[2048]; i = 0
    // gives exactly 0, and i = 4095 gives just under 1.
    return std::exp2(10.0 * i / 4096 - 10.0) * i / 4096;
}

} // namespace

TEST_F(ModulatorTest, SharedTablesHoldTheTellingRowsOfTheirFormulas)
{
    // Index 512 of 4096 is an eighth of a cycle, where the sine is √0.5. The shaped sines raise
    // that value to the power 0.125 or 3 and then map x to (x + 1) × 0.5, so their peak at 1024 is
    // 1. The waveSineSquar rows at 3072 and 3584 show the second half of its cycle negated.
    // waveSine itself is mapped to 0..1: 0.5 at 0 and 0 at 3072.
    struct Row
    {
        const char* entry;
        float actual;
        double expected;
    };
    // freqTable follows 440 × 2^((n - 69) / 12), so note 60 gives 261.626 and note 0 gives 440 /
    // 2^5.75 ≈ 8.176. freqFactors is 2^((n - 60) / 12), so 72 gives 2 and 0 gives 2^-5 = 0.03125.
    // wave100 rises from 440 / 32 = 13.75 to 440 at index 2048, and maxFrequency is 440 × 32 =
    // 14080. The exponential ramps are cubes: (2048 / 4096)^3 = 0.125.
    const Row rows[] = {
        {"freqTable[0]", Modulator::freqTable[0], 8.1757994},
        {"freqTable[60]", Modulator::freqTable[60], 261.62558},
        {"freqTable[69]", Modulator::freqTable[69], 440.0},
        {"freqTable[127]", Modulator::freqTable[127], 12543.854},
        {"freqFactors[0]", Modulator::freqFactors[0], 0.03125},
        {"freqFactors[60]", Modulator::freqFactors[60], 1.0},
        {"freqFactors[72]", Modulator::freqFactors[72], 2.0},
        {"waveSine[0]", Modulator::waveSine[0], 0.5},
        {"waveSine[1024]", Modulator::waveSine[1024], 1.0},
        {"waveSine[3072]", Modulator::waveSine[3072], 0.0},
        {"waveSaw[0]", Modulator::waveSaw[0], 1.0},
        {"waveSaw[2048]", Modulator::waveSaw[2048], 0.5},
        {"waveSineSquar[1024]", Modulator::waveSineSquar[1024], 1.0},
        {"waveSineSquar[512]", Modulator::waveSineSquar[512], (std::pow(std::sqrt(0.5), 0.125) + 1) * 0.5},
        {"waveSineSquar[3072] (sign flipped)", Modulator::waveSineSquar[3072], -1.0},
        {"waveSineSquar[3584] (sign flipped)", Modulator::waveSineSquar[3584],
         -(std::pow(std::sqrt(0.5), 0.125) + 1) * 0.5},
        {"waveSineQuad[1024]", Modulator::waveSineQuad[1024], 1.0},
        {"waveSineQuad[512]", Modulator::waveSineQuad[512], (std::pow(std::sqrt(0.5), 3) + 1) * 0.5},
        {"waveRampLinUp[1024]", Modulator::waveRampLinUp[1024], 0.25},
        {"waveRampLinDown[1024]", Modulator::waveRampLinDown[1024], 0.75},
        {"waveRampExponUp[2048]", Modulator::waveRampExponUp[2048], 0.125},
        {"waveRampExponDown[2048]", Modulator::waveRampExponDown[2048], std::pow(2047.0 / 4096, 3)},
        {"wave100[0]", Modulator::wave100[0], 13.75},
        {"wave100[2048]", Modulator::wave100[2048], 440.0},
        {"maxFrequency", Modulator::maxFrequency, 14080.0},
        {"waveRampLogUp[0]", Modulator::waveRampLogUp[0], 0.0},
        {"waveRampLogUp[1024]", Modulator::waveRampLogUp[1024], 0.0013811},
        {"waveRampLogUp[1363]", Modulator::waveRampLogUp[1363], 0.0032625},
        {"waveRampLogUp[2048]", Modulator::waveRampLogUp[2048], 0.015625},
        {"waveRampLogUp[2727]", Modulator::waveRampLogUp[2727], 0.0656443},
        {"waveRampLogUp[4095]", Modulator::waveRampLogUp[4095], 0.9980655},
        {"waveRampLogDown[0]", Modulator::waveRampLogDown[0], 0.9980655},
    };
    for (const Row& row : rows)
    {
        // The tolerance is 1e-7 absolute plus one part per million, so it stays meaningful for
        // entries near zero and also for freqTable[127] near 12544, where the float spacing alone
        // is about 0.001.
        EXPECT_NEAR(row.actual, row.expected, 1e-7 + 1e-6 * std::fabs(row.expected)) << row.entry;
    }
}

TEST_F(ModulatorTest, LookupRampFollowsItsClosedFormAndTheDownTablesMirrorTheUpTables)
{
    for (int i = 0; i < Modulator::kTableSize; ++i)
    {
        SCOPED_TRACE(i);
        // The tolerance is relative, 2 parts per million of the exact value, so at i = 1 (about
        // 2.4e-7) it is still tight, and at i = 0 it is zero, requiring an exact 0.
        ASSERT_NEAR(Modulator::waveRampLogUp[i], logRamp(i), 2e-6 * logRamp(i));
        // The down tables are exact mirrors, equal bit for bit: entry i equals up entry 4095 - i,
        // so waveRampLogDown[0] is waveRampLogUp[4095].
        ASSERT_EQ(Modulator::waveRampLogDown[i], Modulator::waveRampLogUp[4095 - i]);
        ASSERT_EQ(Modulator::waveRampExponDown[i], Modulator::waveRampExponUp[4095 - i]);
    }
}

TEST_F(ModulatorTest, StartsWithItsDefaults)
{
    EXPECT_EQ(modulator.getMode(), 1);
    EXPECT_EQ(modulator.getSamplerate(), 48000.f);
    // getSicvt holds 2^24 divided by the sample rate, here 16777216 / 48000 ≈ 349.525, the same
    // ratio the sample-rate test checks at 44100.
    EXPECT_NEAR(modulator.getSicvt(), 349.52533, 1e-4);
    EXPECT_EQ(modulator.getFrequency(), 1.f);
    EXPECT_EQ(modulator.getGain(), 0.5f);
    EXPECT_EQ(modulator.getShape(), 1.f);
    EXPECT_EQ(modulator.getRawPhase(), 0);
    EXPECT_EQ(modulator.getCurrentIndex(), 0);
    EXPECT_EQ(modulator.getCycles(), 0);
    EXPECT_EQ(modulator.getNumCycles(), 0);
    EXPECT_EQ(modulator.getCurrentValue(), 0.f);
    EXPECT_FALSE(modulator.getBidirectional());
    // A lobits of 12 matches the default 4096-entry tables: twelve doublings take 4096 to 2^24.
    EXPECT_EQ(modulator.getLobits(), 12);
    EXPECT_EQ(modulator.getWaveTable1(), Modulator::waveSine);
    EXPECT_EQ(modulator.getWaveTable2(), Modulator::waveSine);
}

TEST_F(ModulatorTest, SetTableSelectsTheStoredTablesByNumber)
{
    struct Case
    {
        int n;
        const float* first;
        const float* second;
    };
    const float* storedSine = Wavetables::table(Wavetables::kSine);
    // Numbers 0 to 2 pick the stored triangle, sawtooth and square, and 3 to 64 pick the numbered
    // cycles, each paired with the stored sine as the first table. Any other number, including 65,
    // negatives and INT_MIN, falls back to Modulator's own waveSine for both tables.
    const Case cases[] = {
        {0, storedSine, Wavetables::table(Wavetables::kTri)},
        {1, storedSine, Wavetables::table(Wavetables::kSaw)},
        {2, storedSine, Wavetables::table(Wavetables::kSqr)},
        {3, storedSine, Wavetables::numbered(3)},
        {17, storedSine, Wavetables::numbered(17)},
        {64, storedSine, Wavetables::numbered(64)},
        {65, Modulator::waveSine, Modulator::waveSine},
        {-1, Modulator::waveSine, Modulator::waveSine},
        {1000, Modulator::waveSine, Modulator::waveSine},
        {INT_MIN, Modulator::waveSine, Modulator::waveSine},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.n);
        modulator.setTable(c.n);
        EXPECT_EQ(modulator.getWaveTable1(), c.first);
        EXPECT_EQ(modulator.getWaveTable2(), c.second);
        // lobits stays 12 for every number, matching the stored cycles' 4096 entries.
        EXPECT_EQ(modulator.getLobits(), 12);
    }
}

TEST_F(ModulatorTest, SetTablesCountsTheDoublingsToTwoToThe24AndRefusesEmptySizes)
{
    struct Case
    {
        std::int64_t size;
        std::int64_t lobits;
        bool accepted;
    };
    // lobits counts how often size must double to reach at least 2^24: 4096 needs 12 and 1 needs
    // 24. 3000 needs 13, because 3000 × 2^12 = 12,288,000 still falls short of 16,777,216. Sizes
    // of 2^24 or more need none. Zero and negative sizes are refused.
    const Case cases[] = {
        {4096, 12, true},     {1, 24, true},  {2, 23, true},      {3000, 13, true},       {16777216, 0, true},
        {1LL << 40, 0, true}, {0, 12, false}, {-4096, 12, false}, {INT64_MIN, 12, false},
    };
    const float other[4] = {};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        // setTable(65) first selects waveSine for both tables, so a refused size shows up as
        // waveSine still selected with lobits at 12.
        modulator.setTable(65);
        modulator.setTables(other, other, c.size);
        EXPECT_EQ(modulator.getLobits(), c.lobits);
        EXPECT_EQ(modulator.getWaveTable1(), c.accepted ? other : Modulator::waveSine);
    }
}

TEST_F(ModulatorTest, SettersLimitTheirValues)
{
    struct Case
    {
        const char* setter;
        void (Modulator::*set)(float);
        float (Modulator::*get)() const;
        float value;
        float stored;
    };
    // Frequency is held from 0 to just under the 48000 Hz rate: 48000 and above are stored as
    // 47999, 47999.5 passes unchanged, and negatives become 0. Gain is held to -1..1 and shape to
    // 0..1.
    const Case cases[] = {
        {"frequency", &Modulator::setFrequency, &Modulator::getFrequency, 48000.f, 47999.f},
        {"frequency", &Modulator::setFrequency, &Modulator::getFrequency, 1e9f, 47999.f},
        {"frequency", &Modulator::setFrequency, &Modulator::getFrequency, 47999.5f, 47999.5f},
        {"frequency", &Modulator::setFrequency, &Modulator::getFrequency, -5.f, 0.f},
        {"frequency", &Modulator::setFrequency, &Modulator::getFrequency, 440.f, 440.f},
        {"gain", &Modulator::setGain, &Modulator::getGain, 2.f, 1.f},
        {"gain", &Modulator::setGain, &Modulator::getGain, -3.f, -1.f},
        {"gain", &Modulator::setGain, &Modulator::getGain, -0.25f, -0.25f},
        {"shape", &Modulator::setShape, &Modulator::getShape, -0.1f, 0.f},
        {"shape", &Modulator::setShape, &Modulator::getShape, 1.5f, 1.f},
        {"shape", &Modulator::setShape, &Modulator::getShape, 0.3f, 0.3f},
    };
    for (const Case& c : cases)
    {
        (modulator.*c.set)(c.value);
        EXPECT_EQ((modulator.*c.get)(), c.stored) << c.setter << " " << c.value;
    }
}

TEST_F(ModulatorTest, PhaseIsStoredInTwoToThe24UnitsPerCycleAndStaysWithin32Bits)
{
    struct Case
    {
        float cycles;
        std::int64_t raw;
    };
    // One cycle is 2^24 raw units, so 0.25 gives 4,194,304 and 127 gives 2,130,706,432. 128 cycles
    // would be 2^31, one past INT32_MAX, so 128 and anything larger, infinity included, saturate
    // at INT32_MAX. Negative cycles and NaN store 0.
    const Case cases[] = {
        {0.25f, 4194304},    {1.5f, 25165824},   {-1.f, 0},         {kNaN, 0},
        {127.f, 2130706432}, {128.f, INT32_MAX}, {1e6f, INT32_MAX}, {kInfinity, INT32_MAX},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cycles);
        modulator.setPhase(c.cycles);
        EXPECT_EQ(modulator.getRawPhase(), c.raw);
        // getPhase divides by 2^24 in float, so the saturated INT32_MAX reads back as 128, since
        // it rounds to 2^31 as a float.
        EXPECT_EQ(modulator.getPhase(), static_cast<float>(c.raw) / 16777216.f);
    }
    // 0.25 survives the round trip exactly, because 4,194,304 is a power of two.
    modulator.setPhase(0.25f);
    EXPECT_EQ(modulator.getPhase(), 0.25f);
}

TEST_F(ModulatorTest, SampleRatesThatAreNotPositiveAreIgnored)
{
    modulator.setSamplerate(44100.f);
    // None of these rates is positive, so the rate and sicvt keep the 44100 values set just
    // before.
    for (float rate : {0.f, -0.f, -48000.f, kNaN, -kInfinity})
    {
        modulator.setSamplerate(rate);
        EXPECT_EQ(modulator.getSamplerate(), 44100.f) << rate;
        EXPECT_EQ(modulator.getSicvt(), 16777216.f / 44100.f) << rate;
    }
}

TEST_F(ModulatorTest, RetriggerReturnsToTheCycleStart)
{
    modulator.setPhase(0.75f);
    // retrigger clears the table index, cycle count and current value as well, not only the phase
    // set just before.
    modulator.retrigger();
    EXPECT_EQ(modulator.getRawPhase(), 0);
    EXPECT_EQ(modulator.getCurrentIndex(), 0);
    EXPECT_EQ(modulator.getCycles(), 0);
    EXPECT_EQ(modulator.getCurrentValue(), 0.f);
}

TEST(ModulatorCount, CountsLiveInstances)
{
    // The count is checked as a difference from its starting value, so other live Modulators do
    // not matter. Leaving the block destroys both instances and must restore the count.
    const std::uint64_t before = Modulator::count.load();
    {
        Modulator a;
        Modulator b;
        EXPECT_EQ(Modulator::count.load(), before + 2);
    }
    EXPECT_EQ(Modulator::count.load(), before);
}

namespace
{

// Builds Modulators on several threads released together, each reading the shared tables the
// moment its own construction returns. Returns 0 when every thread saw complete tables.
int buildAtOnceAndCheck()
{
    constexpr int kThreads = 8;
    // maxFrequency reads 14080 once the tables are filled, so reading 22050 here shows that no
    // fill has happened yet. Without that, the race below would not include the first fill, and
    // code 2 reports it.
    const bool unfilledAtStart = Modulator::maxFrequency == 22050.f;
    // The latch lets the eight threads go only once all have arrived, so their constructions start
    // together.
    std::latch start(kThreads);
    std::vector<std::vector<float>> seen(kThreads);
    std::vector<float> lookups(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                start.arrive_and_wait();
                Modulator modulator;
                // Each thread reads the tables straight after its own constructor returns, so a
                // constructor returning before the fill completes would show up as partial tables
                // here.
                lookups[t] = Modulator::getValueFrequencyScaled(0.666f);
                // The whole log ramp and then the note factors go into one vector, so a single
                // comparison covers both tables.
                seen[t].assign(Modulator::waveRampLogUp, Modulator::waveRampLogUp + Modulator::kTableSize);
                seen[t].insert(seen[t].end(), Modulator::freqFactors,
                               Modulator::freqFactors + Modulator::kNotes);
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    if (!unfilledAtStart)
    {
        return 2;
    }
    // Codes tell the failures apart. 3 means the threads saw different tables or lookups, and 4
    // means the ramp departs from its closed form. 5 means the lookup of 0.666 missed 0.0656443,
    // which is the ramp's entry 2727 (0.666 × 4096 ≈ 2727.9).
    for (int t = 0; t < kThreads; ++t)
    {
        if (seen[t] != seen[0] || lookups[t] != lookups[0])
        {
            return 3;
        }
    }
    // The loop starts at 1, where the relative tolerance is nonzero.
    for (int i = 1; i < Modulator::kTableSize; ++i)
    {
        if (std::fabs(seen[0][i] - logRamp(i)) > 2e-6 * logRamp(i))
        {
            return 4;
        }
    }
    return std::fabs(lookups[0] - 0.0656443f) < 1e-6f ? 0 : 5;
}

} // namespace

TEST(ModulatorConcurrency, ModulatorsBuiltAtOnceOnSeveralThreadsAllSeeTheSameCompleteTables)
{
    // "threadsafe" runs the statement in a fresh process, where no Modulator has been built yet, so
    // the first fill really happens while the threads compete.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The helper's return value becomes the child process's exit code, so any nonzero code fails
    // the check and shows which stage went wrong.
    EXPECT_EXIT(std::exit(buildAtOnceAndCheck()), ::testing::ExitedWithCode(0), "");
}

TEST(NoiseOscillator, DerivesItsRateInHzFromTheRelativeRateAndTheSampleRate)
{
    NoiseOscillator noise;
    EXPECT_EQ(noise.getSeed(), 33333u);
    EXPECT_EQ(noise.getVolume(), 1.f);
    EXPECT_EQ(noise.getMode(), 0);
    EXPECT_EQ(noise.getSamplerate(), 44100.f);
    // getFreq is the relative rate times the sample rate, so the default relative rate of 1 gives
    // 44100.
    EXPECT_EQ(noise.getFreq(), 44100.f);

    struct Step
    {
        const char* call;
        bool isRate;
        float value;
        float relative;
        float samplerate;
        float freq;
    };
    // The steps run in order on one oscillator, each building on the last. The relative rate is
    // held to 0..1, so 2 becomes 1 and -1 becomes 0. A new sample rate rescales freq, as in 0.5 ×
    // 48000 = 24000. A relative rate of 0 gives a freq of 0, yet a later valid sample rate lifts
    // that 0 to 1. A zero or NaN sample rate changes nothing.
    const Step steps[] = {
        {"setFrequency(0.5)", false, 0.5f, 0.5f, 44100.f, 22050.f},
        {"setSamplerate(48000)", true, 48000.f, 0.5f, 48000.f, 24000.f},
        {"setFrequency(2)", false, 2.f, 1.f, 48000.f, 48000.f},
        {"setFrequency(-1)", false, -1.f, 0.f, 48000.f, 0.f},
        {"setSamplerate(96000) raises freq to 1", true, 96000.f, 0.f, 96000.f, 1.f},
        {"setSamplerate(0) is ignored", true, 0.f, 0.f, 96000.f, 1.f},
        {"setSamplerate(NaN) is ignored", true, kNaN, 0.f, 96000.f, 1.f},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.call);
        if (s.isRate)
        {
            noise.setSamplerate(s.value);
        }
        else
        {
            noise.setFrequency(s.value);
        }
        EXPECT_EQ(noise.getFrequency(), s.relative);
        EXPECT_EQ(noise.getSamplerate(), s.samplerate);
        EXPECT_EQ(noise.getFreq(), s.freq);
    }
}

TEST(Interpolator2, StartsAtOneHalfAndJumpsToAnInitialValue)
{
    Interpolator2 interpolator;
    EXPECT_EQ(interpolator.getCurrentValue(), 0.5f);
    EXPECT_EQ(interpolator.getDestinationValue(), 0.5f);
    EXPECT_EQ(interpolator.getIncrease(), 0.f);
    EXPECT_EQ(interpolator.getTime(), 1024);
    EXPECT_EQ(interpolator.getDelay(), 0);
    // setInitialValue moves the destination along with the current value, so no ramp is left
    // heading toward the old 0.5.
    interpolator.setInitialValue(0.2f);
    EXPECT_EQ(interpolator.getCurrentValue(), 0.2f);
    EXPECT_EQ(interpolator.getDestinationValue(), 0.2f);
}
