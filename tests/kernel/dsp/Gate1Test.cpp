/*
 * Tests Gate1. An envelope follows the magnitude of a key, which is the input itself, a sidechain,
 * or half the sum of two channels when linked. While the envelope is below the threshold, each
 * sample's gain follows a ratio law that can close the gate completely. Settings run from 0 to 1
 * and map to derived values read through settings(): threshold 10^(3(t - 1)), ratio 1 + 0.09(101^r
 * - 1), trim twice the setting, and attack and release coefficients from coefficientFor. With
 * invert set, the part the gate removes is output instead. The helpers below feed constant or
 * burst signals, and a ReferenceGate built from the gate gives the sample-by-sample output that
 * every buffer form must match exactly.
 */
#include "kernel/dsp/Gate1.h"

#include "tests/kernel/dsp/GateReference.h"
#include "tests/support/SignalGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace
{

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Runs a constant signal through the gate, keyed by itself, until the envelope has settled;
// returns the last output sample.
float settledOutput(Gate1& gate, float value, bool linked = false)
{
    // Eight passes of 4096 samples give 32768 samples for the envelope to settle.
    std::vector<float> block(4096, value);
    const std::vector<float> partner(4096, value);
    for (int pass = 0; pass < 8; ++pass)
    {
        // processBuffer overwrites the block in place, so the block is refilled with the constant
        // before each pass; partner is only read.
        std::fill(block.begin(), block.end(), value);
        if (linked)
            gate.processBufferLinked(block.data(), partner.data(), 4096);
        else
            gate.processBuffer(block.data(), 4096);
    }
    return block.back();
}

// Sets the settings most tests need. Trim 0.5 is unity (a derived trim of 1), mix 1 weights the
// output fully to the processed path, and invert 0 gives the normal output.
void configure(Gate1& gate, float threshold, float ratio, float trim = 0.5f, float mix = 1.f,
               float invert = 0.f)
{
    gate.setThreshold(threshold);
    gate.setRatio(ratio);
    gate.setTrim(trim);
    gate.setMix(mix);
    gate.setInvert(invert);
}

// A signal that opens and closes a gate at threshold 0.8: loud decaying bursts over quiet noise.
std::vector<float> burstsOverNoise(std::size_t size, std::uint64_t seed, std::int64_t period = 6000)
{
    // Bursts of 330 Hz start every period samples. Seeded noise scaled by 0.08 is added, so a
    // given seed always gives the same signal.
    std::vector<float> signal(size);
    yoxtest::SignalGenerator::decayingBursts(signal, 330.0, 48000.0, period, 0.03, 0.9f);
    const auto noise = yoxtest::SignalGenerator::noise(size, seed, 0.08f);
    for (std::size_t i = 0; i < size; ++i)
        signal[i] += noise[i];
    return signal;
}

TEST(Gate1Test, DerivesItsCoefficientsFromTheSettings)
{
    struct Case
    {
        const char* what;
        float value;
        float expected;
    };
    // Worked values. Threshold is 10^(3(t - 1)), so 0.8 gives 10^-0.6 = 0.2511887 and 0 gives
    // 0.001. Ratio is 1 + 0.09(101^r - 1), so 0.5 gives 1 + 0.09 × 9.0499 = 1.8144888 and 1 gives
    // 10. Trim is twice the setting. Attack and release share one mapping, and its coefficient
    // shrinks as the setting grows.
    const Case cases[] = {
        {"threshold", 0.f, 0.001f},
        {"threshold", 0.8f, 0.2511887f},
        {"threshold", 1.f, 1.f},
        {"ratio", 0.f, 1.f},
        {"ratio", 0.5f, 1.8144888f},
        {"ratio", 1.f, 10.f},
        {"attack", 0.f, 0.0471286f},
        {"attack", 0.1f, 0.0079715f},
        {"attack", 0.5f, 0.0003806f},
        {"attack", 1.f, 0.0000957f},
        {"release", 0.f, 0.0471286f},
        {"release", 0.1f, 0.0079715f},
        {"release", 0.5f, 0.0003806f},
        {"release", 1.f, 0.0000957f},
        {"trim", 0.5f, 1.f},
        {"trim", 0.f, 0.f},
        {"trim", 1.f, 2.f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.what << " " << c.value);
        Gate1 gate;
        float derived = 0.f;
        if (std::string_view(c.what) == "threshold")
        {
            gate.setThreshold(c.value);
            derived = gate.settings().threshold;
        }
        else if (std::string_view(c.what) == "ratio")
        {
            gate.setRatio(c.value);
            derived = gate.settings().ratio;
        }
        else if (std::string_view(c.what) == "attack")
        {
            gate.setAttack(c.value);
            derived = gate.settings().attack;
        }
        else if (std::string_view(c.what) == "release")
        {
            gate.setRelease(c.value);
            derived = gate.settings().release;
        }
        else
        {
            gate.setTrim(c.value);
            derived = gate.settings().trim;
        }
        // The expected values are given to seven decimals.
        EXPECT_NEAR(derived, c.expected, 6e-8 + 1e-6 * c.expected);
    }
}

TEST(Gate1Test, EnvelopeCoefficientsFollowTheSampleRate)
{
    struct Case
    {
        float rate;
        float setting;
        float expected;
    };
    const Case cases[] = {
        {44100.f, 0.1f, 0.0085486f}, {44100.f, 0.5f, 0.0004140f}, {44100.f, 1.f, 0.0001042f},
        {44100.f, 0.f, 0.0471286f},  {48000.f, 0.1f, 0.0079715f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.setting);
        Gate1 gate;
        gate.setSamplerate(c.rate);
        gate.setAttack(c.setting);
        gate.setRelease(c.setting);
        // For the same nonzero setting, the coefficient at 44100 Hz is larger than at 48000 Hz
        // (0.0085486 against 0.0079715 at 0.1). Setting 0 gives 0.0471286 at both rates.
        EXPECT_NEAR(gate.settings().attack, c.expected, 6e-8);
        EXPECT_NEAR(gate.settings().release, c.expected, 6e-8);
        // The static coefficientFor must give exactly the stored coefficient for the same setting
        // and rate.
        EXPECT_EQ(Gate1::coefficientFor(c.setting, c.rate), gate.settings().attack);
    }
}

TEST(Gate1Test, StartsWithTheDefaultSettingsAtRest)
{
    Gate1 gate;
    EXPECT_EQ(gate.getThresholdSetting(), 1.f);
    EXPECT_EQ(gate.getRatioSetting(), 1.f);
    EXPECT_EQ(gate.getAttackSetting(), 0.f);
    EXPECT_EQ(gate.getReleaseSetting(), 0.f);
    EXPECT_EQ(gate.getInvertSetting(), 0.f);
    EXPECT_EQ(gate.getMixSetting(), 1.f);
    EXPECT_EQ(gate.getTrimSetting(), 0.5f);
    EXPECT_EQ(gate.getSamplerate(), 48000.f);
    EXPECT_EQ(gate.settings().threshold, 1.f);
    // Setting 1 maps the threshold to 1 and the ratio to 10, and trim 0.5 maps to 1. The envelope
    // starts at level 0 with gain 1.
    EXPECT_FLOAT_EQ(gate.settings().ratio, 10.f);
    EXPECT_NEAR(gate.settings().attack, 0.0471286f, 6e-8);
    EXPECT_EQ(gate.settings().trim, 1.f);
    EXPECT_EQ(gate.getLevel(), 0.f);
    EXPECT_EQ(gate.getGain(), 1.f);
    EXPECT_EQ(gate.getCompression(), 0.f);
}

TEST(Gate1Test, SampleRateReachesTheEnvelopeOnlyOnTheNextSetOrReset)
{
    Gate1 gate;
    gate.setAttack(0.5f);
    gate.setRelease(0.5f);
    const float at48k = gate.settings().attack;
    // setSamplerate only stores the rate. A setter recomputes only its own coefficient, and reset
    // recomputes release as well.
    gate.setSamplerate(44100.f);
    EXPECT_EQ(gate.getSamplerate(), 44100.f);
    EXPECT_EQ(gate.settings().attack, at48k);
    EXPECT_EQ(gate.settings().release, at48k);
    gate.setAttack(0.5f);
    EXPECT_NEAR(gate.settings().attack, 0.0004140f, 6e-8);
    EXPECT_EQ(gate.settings().release, at48k);
    gate.reset();
    EXPECT_NEAR(gate.settings().release, 0.0004140f, 6e-8);
}

TEST(Gate1Test, InvalidSampleRatesAreIgnored)
{
    for (float rate : {0.f, -48000.f, kNaN, kInf})
    {
        SCOPED_TRACE(rate);
        Gate1 gate;
        // reset runs after the rejected rate to show that recomputing the coefficients still uses
        // 48000 Hz.
        gate.setSamplerate(rate);
        gate.reset();
        EXPECT_EQ(gate.getSamplerate(), 48000.f);
        EXPECT_NEAR(gate.settings().attack, 0.0471286f, 6e-8);
    }
}

TEST(Gate1Test, InitRestoresTheDefaultsAndResetKeepsTheSettings)
{
    Gate1 gate;
    configure(gate, 0.8f, 0.5f, 0.7f, 0.3f, 1.f);
    gate.setAttack(0.2f);
    std::vector<float> block(256, 0.1f);
    gate.processBuffer(block.data(), 256);
    // A nonzero level shows the envelope has moved, so reset and init below have state to clear.
    ASSERT_GT(gate.getLevel(), 0.f);

    // reset returns the envelope to rest (level 0, gain 1) but keeps every setting and its derived
    // value.
    gate.reset();
    EXPECT_EQ(gate.getLevel(), 0.f);
    EXPECT_EQ(gate.getGain(), 1.f);
    EXPECT_EQ(gate.getThresholdSetting(), 0.8f);
    EXPECT_EQ(gate.getMixSetting(), 0.3f);
    EXPECT_NEAR(gate.settings().threshold, 0.2511887f, 6e-8);

    // init, unlike reset, returns every setting to its default.
    gate.init();
    EXPECT_EQ(gate.getThresholdSetting(), 1.f);
    EXPECT_EQ(gate.getRatioSetting(), 1.f);
    EXPECT_EQ(gate.getAttackSetting(), 0.f);
    EXPECT_EQ(gate.getInvertSetting(), 0.f);
    EXPECT_EQ(gate.getMixSetting(), 1.f);
    EXPECT_EQ(gate.settings().trim, 1.f);
    EXPECT_EQ(gate.settings().threshold, 1.f);
}

TEST(Gate1Test, OpenAboveTheThresholdAndExpandingByTheRatioLawBelowIt)
{
    // Settled on a constant input x the envelope equals x, so the gain is the law itself:
    // sqrt((R (x - T) + T) / x), without the root when linked, 0 once the law goes negative.
    struct Case
    {
        float threshold;
        float ratio;
        float input;
        bool linked;
    };
    const Case cases[] = {
        {0.8f, 0.5f, 0.3f, false}, {0.8f, 0.5f, 0.2f, false},  {0.8f, 0.5f, 0.15f, false},
        {0.8f, 0.5f, 0.1f, false}, {0.8f, 0.5f, -0.2f, false}, {0.8f, 1.f, 0.24f, false},
        {0.8f, 1.f, 0.2f, false},  {1.f, 0.5f, 0.9f, false},   {0.5f, 0.2f, 0.02f, false},
        {0.8f, 0.5f, 0.2f, true},  {0.8f, 1.f, 0.24f, true},   {0.8f, 0.5f, 0.3f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " ratio " << c.ratio << " input "
                                        << c.input << (c.linked ? " linked" : ""));
        Gate1 gate;
        configure(gate, c.threshold, c.ratio);
        // Worked case threshold 0.8, ratio 0.5, input 0.2: T = 0.2511887 and R = 1.8144888, so the
        // law is (1.8144888 × -0.0511887 + 0.2511887) / 0.2 = 0.7915 and the gain is sqrt(0.7915)
        // = 0.8897. At ratio 1 (R = 10) the law reaches 0 at x = 0.9T = 0.2261. Input 0.2 is then
        // closed, while 0.24 passes at sqrt(0.5804) = 0.762.
        const double T = std::pow(10.0, 3.0 * (c.threshold - 1.0));
        const double R = 1.0 + 0.09 * (std::pow(101.0, c.ratio) - 1.0);
        // The envelope of a negative constant is its magnitude, so -0.2 gets the same gain as 0.2.
        const double x = std::fabs(c.input);
        double expectedGain = 1.0;
        if (x < T)
        {
            expectedGain = std::max(0.0, (R * (x - T) + T) / x);
            if (!c.linked)
                expectedGain = std::sqrt(expectedGain);
        }
        // When linked, the partner equals the input, so the linked key |x + x| / 2 is x and the
        // envelope settles at the same value as self-keyed.
        const float out = settledOutput(gate, c.input, c.linked);
        // Single-precision arithmetic; the law cancels near the point where the gate closes.
        EXPECT_NEAR(out, c.input * expectedGain, 1e-5);
        EXPECT_NEAR(gate.getGain(), expectedGain, 1e-5);
        if (x >= T)
        {
            EXPECT_EQ(out, c.input) << "untouched above the threshold";
        }
    }
}

TEST(Gate1Test, LowThresholdPassesALoudSignalBitForBitWhateverTheOtherSettings)
{
    struct Case
    {
        float trim, mix, invert;
    };
    // Trim, mix and invert vary across the cases, including trim 0 and invert 1.
    const Case cases[] = {{0.5f, 1.f, 0.f}, {0.8f, 0.3f, 1.f}, {0.f, 0.f, 1.f}, {1.f, 0.5f, 0.f}};
    // A cosine starts at its peak, so the envelope is above -60 dB from the first sample on.
    const auto input = yoxtest::SignalGenerator::sine(4096 * 3, 997.0, 48000.0, 0.5f, std::numbers::pi / 2);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "trim " << c.trim << " mix " << c.mix << " audition " << c.invert);
        Gate1 gate;
        configure(gate, 0.f, 1.f, c.trim, c.mix, c.invert);
        auto output = input;
        gate.processBuffer(output.data(), static_cast<std::int64_t>(output.size()));
        // Threshold setting 0 is 0.001. The envelope never falls below it, so no other setting
        // changes a single bit, and the compression reading stays 0.
        EXPECT_TRUE(std::equal(output.begin(), output.end(), input.begin()));
        EXPECT_EQ(gate.getCompression(), 0.f);
    }
}

TEST(Gate1Test, ThresholdOneAttenuatesAFullScaleSineWhileItsEnvelopeIsBelowOne)
{
    Gate1 gate;
    gate.setRatio(0.5f);
    // The default threshold setting 1 gives T = 1, which a full-scale sine's envelope stays below.
    // Every nonzero sample after the first must come out smaller in magnitude.
    auto signal = yoxtest::SignalGenerator::sine(4096, 1000.0, 48000.0, 1.f);
    const auto input = signal;
    gate.processBuffer(signal.data(), 4096);
    ASSERT_LT(gate.getLevel(), 1.f);
    for (std::size_t i = 1; i < signal.size(); ++i)
    {
        if (input[i] != 0.f)
        {
            ASSERT_LT(std::fabs(signal[i]), std::fabs(input[i])) << i;
        }
    }
}

TEST(Gate1Test, ClosedGateWithAuditionGivesTheRemovedPartAtTheGainSetting)
{
    struct Case
    {
        float trim, mix;
    };
    const Case cases[] = {{0.5f, 1.f}, {0.8f, 1.f}, {0.8f, 0.3f}, {0.2f, 0.6f}, {1.f, 0.f}};
    constexpr float x = 0.05f; // far below the point where ratio 10 at threshold 0.8 closes
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "trim " << c.trim << " mix " << c.mix);
        Gate1 gate;
        // Ratio 1 at threshold 0.8 closes the gate below 0.2261, and invert 1 outputs the removed
        // part.
        configure(gate, 0.8f, 1.f, c.trim, c.mix, 1.f);
        const float out = settledOutput(gate, x);
        EXPECT_EQ(gate.getGain(), 0.f);
        // Worked case trim 0.8, mix 0.3: 0.05 × 1.6 × 0.3 + 0.05 × 0.7 = 0.059. A gain of 0 reads
        // as compression 1.
        EXPECT_NEAR(out, x * (2.f * c.trim) * c.mix + x * (1.f - c.mix), 1e-7);
        EXPECT_EQ(gate.getCompression(), 1.f);
    }
}

TEST(Gate1Test, RatioZeroIsUnityAndTheGainSettingActsOnlyBelowTheThreshold)
{
    struct Case
    {
        float trim;
        float input;
        float expected;
    };
    // Threshold 0.8 is 0.2511887.
    const Case cases[] = {
        {0.5f, 0.1f, 0.1f}, {0.5f, 0.5f, 0.5f}, {1.f, 0.1f, 0.2f}, {1.f, 0.5f, 0.5f}, {0.25f, 0.1f, 0.05f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "trim " << c.trim << " input " << c.input);
        Gate1 gate;
        // Ratio 0 maps to R = 1, so the law (x - T + T) / x is 1 and below T only trim acts. Trim
        // 1 doubles 0.1 to 0.2 and trim 0.25 halves it to 0.05, while 0.5, above T, stays 0.5.
        configure(gate, 0.8f, 0.f, c.trim);
        EXPECT_FLOAT_EQ(settledOutput(gate, c.input), c.expected);
        EXPECT_NEAR(gate.getCompression(), 0.f, 1e-6);
    }
}

TEST(Gate1Test, ASilentKeyLeavesTheSamplesUnchanged)
{
    const auto input = yoxtest::SignalGenerator::noise(4096, 11, 0.1f);
    // Keys of magnitude up to 1e-20, zero included, must leave every sample as it was and the gain
    // at 1, though threshold 1 puts them far below T.
    for (float keyValue : {0.f, 1e-21f, -1e-21f, 1e-20f})
    {
        SCOPED_TRACE(keyValue);
        Gate1 gate;
        configure(gate, 1.f, 1.f);
        const std::vector<float> key(4096, keyValue);
        auto output = input;
        gate.processBufferSidechain(output.data(), key.data(), 4096);
        EXPECT_TRUE(std::equal(output.begin(), output.end(), input.begin()));
        EXPECT_EQ(gate.getGain(), 1.f);
    }
}

TEST(Gate1Test, CompressionIsTwentyNaturalLogsOfTheGainOverMinusSixty)
{
    struct Case
    {
        float gain;
        float expected;
    };
    // Compression is 20 ln(g) / -60, capped at 1. g = e^-1.5 gives 30/60 = 0.5, e^-3 gives 1, and
    // e^-10 is capped at 1. A gain of 0 or below also reads 1.
    const Case cases[] = {
        {1.f, 0.f},
        {static_cast<float>(std::exp(-1.5)), 0.5f},
        {static_cast<float>(std::exp(-0.75)), 0.25f},
        {static_cast<float>(std::exp(-3.0)), 1.f},
        {static_cast<float>(std::exp(-10.0)), 1.f},
        {0.f, 1.f},
        {-0.5f, 1.f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.gain);
        EXPECT_NEAR(Gate1::compressionFor(c.gain), c.expected, 1e-6);
    }
}

TEST(Gate1Test, EnvelopeRisesAndFallsExponentiallyAtTheAttackAndReleaseRates)
{
    // A step of the key from 0 to 1 and back: the envelope rises as 1 - (1 - a)^n and falls as
    // (1 - r)^n, n in samples, at the 48 kHz coefficients of the settings 0, 0.1, 0.5 and 1.
    struct Case
    {
        float attack;
        float release;
        int samples;
    };
    const Case cases[] = {
        {0.f, 0.f, 50}, {0.1f, 0.5f, 3000}, {0.5f, 0.1f, 4000}, {1.f, 1.f, 20000}, {0.f, 1.f, 9000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "attack " << c.attack << " release " << c.release);
        Gate1 gate;
        gate.setAttack(c.attack);
        gate.setRelease(c.release);
        const double a = gate.settings().attack;
        const double r = gate.settings().release;
        // The signal stays at zero throughout; only the key drives the envelope, stepping to 1 for
        // the given number of samples and then back to 0.
        std::vector<float> signal(c.samples, 0.f);
        const std::vector<float> loud(c.samples, 1.f);
        const std::vector<float> quiet(c.samples, 0.f);

        gate.processBufferSidechain(signal.data(), loud.data(), c.samples);
        const double risen = 1.0 - std::pow(1.0 - a, c.samples);
        EXPECT_NEAR(gate.getLevel(), risen, 1e-3 * risen);

        gate.processBufferSidechain(signal.data(), quiet.data(), c.samples);
        const double fallen = risen * std::pow(1.0 - r, c.samples);
        EXPECT_NEAR(gate.getLevel(), fallen, 1e-3 * fallen);
    }
}

TEST(Gate1Test, LinkedKeyIsHalfTheMagnitudeOfTheSum)
{
    struct Case
    {
        float a, b;
        float expectedLevel;
    };
    // Worked case: -0.3 and 0.1 sum to -0.2, whose magnitude 0.2 halves to 0.1. 0.5 and -0.5
    // cancel to a key of 0.
    const Case cases[] = {{0.5f, -0.5f, 0.f}, {0.5f, 0.5f, 0.5f}, {-0.3f, 0.1f, 0.1f}, {0.2f, 0.f, 0.1f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        Gate1 gate;
        configure(gate, 1.f, 1.f);
        std::vector<float> a(4096 * 2, c.a);
        const std::vector<float> b(a.size(), c.b);
        gate.processBufferLinked(a.data(), b.data(), static_cast<std::int64_t>(a.size()));
        EXPECT_NEAR(gate.getLevel(), c.expectedLevel, 1e-6);
        if (c.expectedLevel == 0.f)
        {
            EXPECT_EQ(a.back(), c.a) << "a silent linked key leaves the sample as it is";
        }
    }
}

TEST(Gate1Test, BufferOperationsMatchAPlainPerSampleGate)
{
    struct Settings
    {
        float threshold, ratio, attack, release, trim, mix, invert;
    };
    const Settings settings[] = {
        {0.8f, 0.5f, 0.1f, 0.5f, 0.5f, 1.f, 0.f},
        {0.9f, 0.8f, 0.f, 0.2f, 0.7f, 0.6f, 1.f},
        {0.7f, 0.3f, 0.3f, 0.05f, 0.4f, 0.9f, 0.f},
    };
    enum class Form
    {
        Self,
        Linked,
        Sidechain,
        SidechainLinked
    };
    const std::size_t size = 20000;
    // Different seeds, and the shorter period 4500 for keyA, make each key differ from the signal,
    // so the sidechain forms are tested apart from self-keying.
    const auto signal = burstsOverNoise(size, 21);
    const auto partner = burstsOverNoise(size, 22);
    const auto keyA = burstsOverNoise(size, 24, 4500);
    const auto keyB = burstsOverNoise(size, 23);

    for (const Settings& s : settings)
    {
        for (Form form : {Form::Self, Form::Linked, Form::Sidechain, Form::SidechainLinked})
        {
            for (std::int64_t block : {1, 5, 512, 4096})
            {
                SCOPED_TRACE(testing::Message() << "threshold " << s.threshold << " form "
                                                << static_cast<int>(form) << " block " << block);
                Gate1 gate;
                configure(gate, s.threshold, s.ratio, s.trim, s.mix, s.invert);
                gate.setAttack(s.attack);
                gate.setRelease(s.release);
                // ReferenceGate is built from the configured gate and steps one sample at a time.
                // Its level and gain are compared with the gate's after the run.
                yoxtest::ReferenceGate reference(gate);

                std::vector<float> expected(size);
                for (std::size_t i = 0; i < size; ++i)
                {
                    switch (form)
                    {
                    case Form::Self:
                        expected[i] = reference.stepSelf(signal[i]);
                        break;
                    case Form::Linked:
                        expected[i] = reference.stepLinked(signal[i], signal[i], partner[i]);
                        break;
                    case Form::Sidechain:
                        expected[i] = reference.stepKeyed(signal[i], keyA[i]);
                        break;
                    case Form::SidechainLinked:
                        expected[i] = reference.stepLinked(signal[i], keyA[i], keyB[i]);
                        break;
                    }
                }

                auto output = signal;
                for (std::size_t start = 0; start < size; start += block)
                {
                    // The last block takes the samples that remain, as 20000 is not a multiple of
                    // 512 or 4096.
                    const std::int64_t n = std::min<std::int64_t>(block, size - start);
                    float* out = output.data() + start;
                    const float* p = partner.data() + start;
                    const float* ka = keyA.data() + start;
                    const float* kb = keyB.data() + start;
                    // Block size 1 goes through the processSample entries instead of the buffer
                    // ones, so both kinds are checked against the same reference.
                    if (block == 1) // the one-sample entries
                    {
                        switch (form)
                        {
                        case Form::Self:
                            gate.processSample(out);
                            break;
                        case Form::Linked:
                            gate.processSampleLinked(out, p);
                            break;
                        case Form::Sidechain:
                            gate.processSample(out, ka);
                            break;
                        case Form::SidechainLinked:
                            gate.processSampleLinked(out, p, ka, kb);
                            break;
                        }
                        continue;
                    }
                    switch (form)
                    {
                    case Form::Self:
                        gate.processBuffer(out, n);
                        break;
                    case Form::Linked:
                        gate.processBufferLinked(out, p, n);
                        break;
                    case Form::Sidechain:
                        gate.processBufferSidechain(out, ka, n);
                        break;
                    case Form::SidechainLinked:
                        gate.processBufferSidechainLinked(out, p, ka, kb, n);
                        break;
                    }
                }
                std::size_t changed = 0;
                for (std::size_t i = 0; i < size; ++i)
                {
                    // The comparison is exact equality, sample by sample, with no tolerance.
                    ASSERT_EQ(output[i], expected[i]) << "sample " << i;
                    changed += output[i] != signal[i];
                }
                // size / 20 is 1000 samples. At least that many must change and at least that many
                // must stay as they were, so each configuration really opens and closes the gate.
                EXPECT_GT(changed, size / 20) << "the key closes the gate";
                EXPECT_LT(changed, size - size / 20) << "and opens it";
                EXPECT_EQ(gate.getLevel(), reference.level);
                EXPECT_EQ(gate.getGain(), reference.gain);
            }
        }
    }
}

TEST(Gate1Test, ABufferCanBeItsOwnKey)
{
    const auto input = burstsOverNoise(8192, 31);
    Gate1 selfKeyed, sidechained;
    for (Gate1* gate : {&selfKeyed, &sidechained})
        configure(*gate, 0.8f, 0.5f, 0.6f, 0.8f);
    auto a = input;
    auto b = input;
    selfKeyed.processBuffer(a.data(), 8192);
    // Passing one buffer as both output and key must give the self-keyed result bit for bit, even
    // though each output write lands in the key buffer.
    sidechained.processBufferSidechain(b.data(), b.data(), 8192);
    EXPECT_EQ(a, b);
}

TEST(Gate1Test, CountsOfZeroOrLessDoNothing)
{
    Gate1 gate;
    float sample = 0.1f;
    const float key = 0.1f;
    // Counts of zero and below, on all four buffer forms, must neither write the sample nor move
    // the envelope.
    for (std::int64_t count : {0, -1})
    {
        gate.processBuffer(&sample, count);
        gate.processBufferLinked(&sample, &key, count);
        gate.processBufferSidechain(&sample, &key, count);
        gate.processBufferSidechainLinked(&sample, &key, &key, &key, count);
    }
    EXPECT_EQ(sample, 0.1f);
    EXPECT_EQ(gate.getLevel(), 0.f);
}

TEST(Gate1Test, ANonFiniteSampleCostsAtMostTheRestOfItsBlock)
{
    const auto input = burstsOverNoise(2048, 41);
    for (float poison : {kNaN, kInf, -kInf})
    {
        SCOPED_TRACE(poison);
        Gate1 gate;
        configure(gate, 0.8f, 0.5f);
        std::vector<float> first(1024, 0.1f);
        // A NaN or infinite sample at index 10 of the first block; the gate is expected to end
        // that block with its envelope at rest.
        first[10] = poison;
        gate.processBuffer(first.data(), 1024);
        EXPECT_EQ(gate.getLevel(), 0.f) << "the envelope starts again from rest";

        Gate1 fresh;
        configure(fresh, 0.8f, 0.5f);
        auto expected = input;
        fresh.processBuffer(expected.data(), 2048);
        auto output = input;
        // The same gate must then match a fresh gate exactly, so nothing of the bad sample carries
        // past its block.
        gate.processBuffer(output.data(), 2048);
        EXPECT_EQ(output, expected);
    }
}

} // namespace
