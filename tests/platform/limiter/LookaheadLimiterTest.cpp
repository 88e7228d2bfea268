/*
 * Checks the look-ahead limiter against fixed numbers, against invariants and against a slow
 * double-precision reference. Signals are vectors of channels that `run` feeds through a limiter
 * in place, in blocks of chosen sizes, so block boundaries can be varied. `makeLimiter` applies
 * attack, decay and pre-gain before `prepare`, and the tests expect settings to be clamped, output
 * delayed by the lookahead, the ceiling of 1 held, one gain shared by all channels and pre-gain
 * changes ramped. `bursts` gives repeatable drum-like test material from seeded noise.
 */
#include "platform/audio/LookaheadLimiter.h"

#include "tests/platform/limiter/LimiterReference.h"
#include "tests/support/SignalGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

using yoxtest::LimiterReference;
using yoxtest::SignalGenerator;

namespace
{

// The sample rate used unless a case gives another; 6000 frames at this rate are an eighth of a
// second.
constexpr double kRate = 48000.0;

struct Settings
{
    double attack = LookaheadLimiter::kDefaultAttack;
    double decay = LookaheadLimiter::kDefaultDecay;
    double preGainDb = 0.0;
};

// Channels of samples, one vector each.
using Signal = std::vector<std::vector<float>>;

// Settings are set before prepare, so the lookahead is counted from them at this rate; a refused
// prepare fails the current test through EXPECT_TRUE.
std::unique_ptr<LookaheadLimiter> makeLimiter(const Settings& s, int channels = 2, double rate = kRate)
{
    auto limiter = std::make_unique<LookaheadLimiter>();
    limiter->setAttack(s.attack);
    limiter->setDecay(s.decay);
    limiter->setPreGainDb(s.preGainDb);
    EXPECT_TRUE(limiter->prepare(rate, channels));
    return limiter;
}

// Runs `signal` through any limiter with process(inputs, outputs, channels, frames), in place, in
// blocks of the given sizes (the last size repeats).
template <class Limiter>
Signal run(Limiter& limiter, Signal signal, std::vector<std::uint32_t> blocks = {512})
{
    // Every channel is taken to be as long as the first.
    const std::size_t frames = signal.front().size();
    const int channels = static_cast<int>(signal.size());
    std::size_t next = 0;
    for (std::size_t at = 0; at < frames;)
    {
        // Past the end of the list the last size repeats: {1, 64, 4096} gives 1, 64, 4096, 4096
        // and so on, and the final block is cut to what is left.
        const std::uint32_t block = blocks[std::min(next++, blocks.size() - 1)];
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, frames - at));
        std::vector<float*> pointers;
        for (auto& channel : signal)
            pointers.push_back(channel.data() + at);
        // The same pointers serve as input and output, so the limiter works in place on the copy
        // that is returned.
        limiter.process(pointers.data(), pointers.data(), channels, n);
        at += n;
    }
    return signal;
}

// The largest absolute sample over all channels from frame `from` on; with `from` past the end it
// is 0.
float peakOf(const Signal& signal, std::size_t from = 0)
{
    float peak = 0.0f;
    for (const auto& channel : signal)
        for (std::size_t i = from; i < channel.size(); ++i)
            peak = std::max(peak, std::fabs(channel[i]));
    return peak;
}

// Drum-like: noise bursts decaying over about 30 ms, eight per second, of random height up to
// `amplitude`, over a quiet floor; the two channels differ.
Signal bursts(std::size_t frames, std::uint64_t seed, float amplitude)
{
    Signal signal{SignalGenerator::noise(frames, seed, amplitude),
                  SignalGenerator::noise(frames, seed + 1, amplitude)};
    // One random height per 6000-frame hit; frames / 6000 + 1 covers the last, partial hit.
    const auto heights = SignalGenerator::noise(frames / 6000 + 1, seed + 2, 1.0f);
    for (auto& channel : signal)
        for (std::size_t i = 0; i < frames; ++i)
        {
            const double sinceHit = static_cast<double>(i % 6000) / kRate;
            // Each hit's noise is scaled by its height times exp(-t / 0.03), and 0.01 is added so
            // there is a quiet floor between hits.
            channel[i] *=
                static_cast<float>(std::fabs(heights[i / 6000]) * std::exp(-sinceHit / 0.03) + 0.01);
        }
    return signal;
}

float dbToGain(double db)
{
    return static_cast<float>(std::pow(10.0, db / 20.0));
}

} // namespace

TEST(LookaheadLimiter, LookaheadIsTheAttackInFramesAtThePreparedRate)
{
    struct Case
    {
        double rate;
        double attack;
        int frames;
    };
    // Frames = round(attack x rate): 44100 x 0.012 = 529.2 gives 529. The attack is clamped to
    // 0.001..0.03 s first, so 1e-6 gives 48 frames and 5.0 gives 1440 at 48 kHz.
    const Case cases[] = {
        {44100.0, 0.03, 1323}, {48000.0, 0.03, 1440}, {44100.0, 0.012, 529}, {48000.0, 0.012, 576},
        {48000.0, 0.001, 48},  {48000.0, 1e-6, 48},   {48000.0, 5.0, 1440},  {96000.0, 0.03, 2880},
    };
    for (const Case& c : cases)
    {
        LookaheadLimiter limiter;
        limiter.setAttack(c.attack);
        ASSERT_TRUE(limiter.prepare(c.rate, 2));
        EXPECT_EQ(limiter.latencyFrames(), c.frames) << c.rate << " Hz, attack " << c.attack;
    }

    // A new rate takes effect at the next prepare, with every count recomputed.
    LookaheadLimiter limiter;
    limiter.setAttack(0.03);
    ASSERT_TRUE(limiter.prepare(44100.0, 2));
    // Preparing again at 48 kHz must replace the 44.1 kHz count (1323) with 1440.
    ASSERT_TRUE(limiter.prepare(48000.0, 2));
    EXPECT_EQ(limiter.latencyFrames(), 1440);
    std::vector<float> dc(2000, 0.5f);
    float* channels[] = {dc.data(), dc.data()};
    // Only the first channel is processed; the array holds two pointers to the same buffer.
    ASSERT_TRUE(limiter.process(channels, channels, 1, 2000));
    // A DC input of 0.5 appears only after the 1440-frame delay: frame 1439 is still the delay
    // line's silence.
    EXPECT_EQ(dc[1439], 0.0f);
    EXPECT_EQ(dc[1440], 0.5f);
}

TEST(LookaheadLimiter, PrepareRefusesRatesAndChannelCountsOutsideItsRange)
{
    struct Case
    {
        double rate;
        int channels;
        bool accepted;
    };
    const Case cases[] = {
        {48000.0, 1, true},
        {48000.0, 8, true},
        {768000.0, 2, true},
        {48000.0, 0, false},
        {48000.0, 9, false},
        {0.0, 2, false},
        {-44100.0, 2, false},
        {1e9, 2, false},
        {std::numeric_limits<double>::quiet_NaN(), 2, false},
        {std::numeric_limits<double>::infinity(), 2, false},
    };
    for (const Case& c : cases)
    {
        LookaheadLimiter limiter;
        EXPECT_EQ(limiter.prepare(c.rate, c.channels), c.accepted) << c.rate << " Hz, " << c.channels;
        EXPECT_EQ(limiter.isPrepared(), c.accepted);
    }
}

TEST(LookaheadLimiter, SettingsAreClampedAndNonFiniteValuesKeepTheOldOne)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double value;
        double attack;
        double decay;
        double preGainDb;
    };
    // One limiter runs through all cases in order, so the non-finite values at the end must leave
    // the 0.001 set just before them. Finite values are clamped to attack 0.001..0.03, decay
    // 0.001..0.06 and pre-gain -40..40 dB.
    const Case cases[] = {
        {0.02, 0.02, 0.02, 0.02},   {0.0, 0.001, 0.001, 0.0},     {-100.0, 0.001, 0.001, -40.0},
        {100.0, 0.03, 0.06, 40.0},  {0.001, 0.001, 0.001, 0.001}, {nan, 0.001, 0.001, 0.001},
        {inf, 0.001, 0.001, 0.001}, {-inf, 0.001, 0.001, 0.001},
    };
    LookaheadLimiter limiter;
    for (const Case& c : cases)
    {
        limiter.setAttack(c.value);
        limiter.setDecay(c.value);
        limiter.setPreGainDb(c.value);
        EXPECT_EQ(limiter.attack(), c.attack) << c.value;
        EXPECT_EQ(limiter.decay(), c.decay) << c.value;
        EXPECT_EQ(limiter.preGainDb(), c.preGainDb) << c.value;
    }
}

TEST(LookaheadLimiter, BelowTheCeilingTheOutputIsThePregainedInputDelayedByTheLookahead)
{
    struct Case
    {
        float amplitude;
        double preGainDb;
        float expectedPeak; // of the output, after the delay
    };
    // Expected peak = amplitude x pre-gain: 4 x 0.1 = 0.4, and at -0.01 dB a full-scale sine peaks
    // at about 0.9989, still under the ceiling.
    const Case cases[] = {
        {dbToGain(-6.0), 0.0, dbToGain(-6.0)},
        {dbToGain(-12.0), 6.0, dbToGain(-6.0)},
        {1.0f, -40.0, 0.01f},
        {1.0f, -0.01, dbToGain(-0.01)}, // a full-scale peak just under the ceiling is not limited
        {4.0f, -20.0, 0.4f},
    };
    for (const Case& c : cases)
    {
        auto limiter = makeLimiter({0.012, 0.024, c.preGainDb});
        const int L = limiter->latencyFrames();
        const Signal input{SignalGenerator::sine(9600, 997.0, kRate, c.amplitude),
                           SignalGenerator::sine(9600, 441.0, kRate, -c.amplitude)};
        // Blocks of 1, 64 and then 4096 frames cross block boundaries inside the delay.
        const Signal output = run(*limiter, input, {1, 64, 4096});
        const float pregain = dbToGain(c.preGainDb);
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < L; ++i)
                ASSERT_EQ(output[ch][static_cast<std::size_t>(i)], 0.0f);
            // Exact equality: below the ceiling the gain is exactly 1, so each output is the input
            // from L frames earlier times the pre-gain, with no rounding beyond that single
            // product.
            for (std::size_t i = static_cast<std::size_t>(L); i < input[ch].size(); ++i)
                ASSERT_EQ(output[ch][i], input[ch][i - static_cast<std::size_t>(L)] * pregain)
                    << "amplitude " << c.amplitude << ", pre-gain " << c.preGainDb << " dB, frame " << i;
        }
        EXPECT_NEAR(peakOf(output), c.expectedPeak, c.expectedPeak * 1e-3f);
        EXPECT_EQ(limiter->currentGain(), 1.0f);
    }
}

TEST(LookaheadLimiter, TheCeilingHoldsForAnyFiniteInputAndSetting)
{
    const std::size_t frames = 6000;
    std::vector<Signal> signals;
    signals.push_back(bursts(frames, 11, 1000.0f));
    signals.push_back(
        {SignalGenerator::sine(frames, 3000.0, kRate, 4.0f), SignalGenerator::noise(frames, 3, 0.5f)});
    Signal extremes(2, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
    {
        // Alternating ±FLT_MAX on one channel, and a subnormal every 97 frames plus 10 every 31
        // frames on the other.
        extremes[0][i] = i % 2 == 0 ? FLT_MAX : -FLT_MAX;
        extremes[1][i] = i % 97 == 0 ? FLT_MIN / 4.0f : (i % 31 == 0 ? 10.0f : 0.0f);
    }
    signals.push_back(extremes);

    // 3 attacks x 2 decays x 3 pre-gains x 3 signals gives 54 runs, each cut into blocks of 64, 1
    // and then 333 frames.
    for (double attack : {0.001, 0.012, 0.03})
        for (double decay : {0.001, 0.06})
            for (double preGainDb : {-40.0, 0.0, 40.0})
                for (const Signal& signal : signals)
                {
                    auto limiter = makeLimiter({attack, decay, preGainDb});
                    const Signal output = run(*limiter, signal, {64, 1, 333});
                    for (const auto& channel : output)
                        for (float y : channel)
                            ASSERT_TRUE(std::fabs(y) <= 1.0f) << y << " at attack " << attack << ", decay "
                                                              << decay << ", pre-gain " << preGainDb;
                }
}

TEST(LookaheadLimiter, ALoudSineIsHeldJustUnderTheCeiling)
{
    auto limiter = makeLimiter({0.012, 0.024, 0.0});
    // +12 dB is an amplitude of about 3.98, four times over the ceiling.
    const Signal input{SignalGenerator::sine(24000, 1000.0, kRate, dbToGain(12.0)),
                       SignalGenerator::sine(24000, 1000.0, kRate, dbToGain(12.0))};
    const Signal output = run(*limiter, input);
    // Measured from frame 12000, a quarter second in, once the gain has settled.
    const float steadyPeak = peakOf(output, 12000);
    EXPECT_LE(steadyPeak, 1.0f);
    // About 0.944: held close to the ceiling rather than pushed far below it.
    EXPECT_GE(steadyPeak, dbToGain(-0.5));
}

TEST(LookaheadLimiter, ASpikeIsCaughtOneLookaheadEarlyAndReleasedWithTheDecayTimeConstant)
{
    struct Case
    {
        double attack;
        double decay;
    };
    for (const Case& c : {Case{0.001, 0.024}, Case{0.001, 0.06}, Case{0.01, 0.06}, Case{0.002, 0.03}})
    {
        auto limiter = makeLimiter({c.attack, c.decay, 0.0});
        const auto L = static_cast<std::size_t>(limiter->latencyFrames());
        const std::size_t spike = 4000;
        const float carrier = 0.001f;
        // About 1.2 s after the spike, long enough for the slowest decay (0.06 s) to recover
        // fully.
        Signal input(2, std::vector<float>(spike + 20 * 2880, carrier));
        // A spike of 10 needs a gain of 0.1, a reduction depth of 0.9.
        input[0][spike] = 10.0f;
        const Signal output = run(*limiter, input);
        // The gain of each output frame, seen on the quiet right channel.
        auto gain = [&](std::size_t frame) { return output[1][frame] / carrier; };

        EXPECT_EQ(gain(spike - 1), 1.0f) << "no reduction before the spike enters the look-ahead";
        EXPECT_LT(gain(spike), 1.0f) << "reduction starts as the spike enters";
        // The spike is output L frames later at 10 x 0.1 = 1.
        EXPECT_NEAR(output[0][spike + L], 1.0f, 1e-6f) << "full depth when the spike leaves";
        EXPECT_LE(output[0][spike + L], 1.0f);
        // The attack ramps over L frames: halfway through, about half the reduction is in place.
        EXPECT_NEAR(gain(spike + L / 2), 1.0f - 0.9f * static_cast<float>(L / 2 + 1) / static_cast<float>(L),
                    1e-4f);

        // Release: after the hold (L + 1 frames from the spike) the reduction decays exponentially;
        // the mean over L frames adds a lag of about L / 2. 63.2 % of it is gone after `decay`.
        const float target = 1.0f - 0.9f * static_cast<float>(std::exp(-1.0));
        // 1 - 0.9 / e is about 0.669; the search starts where the spike leaves the delay line.
        std::size_t frame = spike + L;
        while (gain(frame) < target)
            ++frame;
        const double measured =
            (static_cast<double>(frame - (spike + L)) - static_cast<double>(L) / 2.0) / kRate;
        EXPECT_NEAR(measured, c.decay, 0.1 * c.decay) << "attack " << c.attack << ", decay " << c.decay;

        // Fully recovered: exactly the input again, with no lingering reduction.
        EXPECT_EQ(limiter->currentGain(), 1.0f);
        // The final right-channel sample equals the carrier exactly, so no reduction is left.
        EXPECT_EQ(output[1].back(), carrier);
    }
}

TEST(LookaheadLimiter, EveryChannelGetsTheSameGain)
{
    auto limiter = makeLimiter({0.005, 0.03, 0.0});
    Signal input = bursts(24000, 5, 6.0f);
    // The right channel is the left one scaled by 0.01, so any difference in gain would show as a
    // different ratio.
    input[1] = input[0];
    for (float& sample : input[1])
        sample *= 0.01f; // quiet right: never over the ceiling on its own
    const Signal output = run(*limiter, input);
    float deepest = 1.0f;
    for (std::size_t i = static_cast<std::size_t>(limiter->latencyFrames()); i < output[0].size(); ++i)
    {
        // Tolerance is relative to the sample with a tiny floor, so near-zero samples do not fail
        // on rounding.
        ASSERT_NEAR(output[1][i], output[0][i] * 0.01f, 1e-6f * std::fabs(output[0][i]) + 1e-12f) << i;
        const float in = input[1][i - static_cast<std::size_t>(limiter->latencyFrames())];
        // Only input samples above 1e-3 are used, so the ratio is not taken near zero.
        if (std::fabs(in) > 1e-3f)
            deepest = std::min(deepest, output[1][i] / in);
    }
    // The quiet channel alone never exceeds the ceiling, so a gain below 0.3 can only come from
    // the loud one.
    EXPECT_LT(deepest, 0.3f) << "the quiet channel is turned down with the loud one";
}

TEST(LookaheadLimiter, ResultsDoNotDependOnTheBlockSizes)
{
    const Signal input = bursts(30000, 21, 5.0f);
    auto whole = makeLimiter({0.007, 0.02, 3.0});
    // One 4096-frame block size is the baseline; each other pattern, including single frames and a
    // mixed list, must match it sample for sample.
    const Signal expected = run(*whole, input, {4096});
    for (const std::vector<std::uint32_t>& blocks :
         std::vector<std::vector<std::uint32_t>>{{1}, {64}, {4095}, {1, 7, 300, 4096, 255, 2}})
    {
        auto limiter = makeLimiter({0.007, 0.02, 3.0});
        const Signal output = run(*limiter, input, blocks);
        ASSERT_EQ(output, expected) << "first block " << blocks.front();
    }
}

TEST(LookaheadLimiter, ResetClearsTheDelayLineAndTheGain)
{
    // +12 dB on bursts of amplitude 1 drives the gain below 1, so the reset has something to
    // clear.
    auto limiter = makeLimiter({0.01, 0.06, 12.0});
    run(*limiter, bursts(12000, 2, 1.0f));
    ASSERT_LT(limiter->currentGain(), 1.0f);
    limiter->reset();
    EXPECT_EQ(limiter->currentGain(), 1.0f);

    const Signal quiet{SignalGenerator::sine(4800, 500.0, kRate, 0.1f),
                       SignalGenerator::sine(4800, 700.0, kRate, 0.1f)};
    auto fresh = makeLimiter({0.01, 0.06, 12.0});
    // After reset the limiter must match a freshly prepared one sample for sample, so nothing of
    // the old delay line or envelope may remain.
    EXPECT_EQ(run(*limiter, quiet), run(*fresh, quiet));
}

TEST(LookaheadLimiter, NonFiniteSamplesPlayAsSilenceAndLeaveNoTrace)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Signal dirty = bursts(12000, 8, 4.0f);
    Signal clean = dirty;
    const std::size_t spots[] = {100, 101, 3000, 6001, 6002, 9000};
    const float values[] = {nan, inf, -inf, nan, -nan, inf};
    for (std::size_t k = 0; k < std::size(spots); ++k)
    {
        // k % 2 alternates the channels, and the clean copy holds 0 wherever the dirty one holds
        // NaN or an infinity.
        dirty[k % 2][spots[k]] = values[k];
        clean[k % 2][spots[k]] = 0.0f;
    }
    // A whole block of NaN as well.
    std::fill(dirty[0].begin() + 7000, dirty[0].begin() + 7512, nan);
    std::fill(clean[0].begin() + 7000, clean[0].begin() + 7512, 0.0f);

    auto a = makeLimiter({0.012, 0.024, 6.0});
    auto b = makeLimiter({0.012, 0.024, 6.0});
    const Signal fromDirty = run(*a, dirty);
    EXPECT_EQ(fromDirty, run(*b, clean));
    // A NaN reaching the envelope would leave the gain non-finite, so a finite gain shows that
    // none got in.
    EXPECT_TRUE(std::isfinite(a->currentGain()));
}

TEST(LookaheadLimiter, InPlaceAndSeparateBuffersGiveTheSameOutput)
{
    const Signal input = bursts(9000, 4, 3.0f);
    auto inPlace = makeLimiter({0.012, 0.024, 0.0});
    const Signal expected = run(*inPlace, input);

    auto separate = makeLimiter({0.012, 0.024, 0.0});
    // The output is filled with -7 beforehand, so any sample left unwritten would differ.
    Signal output(2, std::vector<float>(input[0].size(), -7.0f));
    for (std::size_t at = 0; at < input[0].size(); at += 512)
    {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(512, input[0].size() - at));
        const float* in[] = {input[0].data() + at, input[1].data() + at};
        float* out[] = {output[0].data() + at, output[1].data() + at};
        ASSERT_TRUE(separate->process(in, out, 2, n));
    }
    EXPECT_EQ(output, expected);
}

TEST(LookaheadLimiter, APreGainChangeRampsAcrossTheNextCall)
{
    // Attack 0.001 s gives L = 48 at 48 kHz.
    auto limiter = makeLimiter({0.001, 0.024, 0.0});
    const auto L = static_cast<std::size_t>(limiter->latencyFrames());
    // 4800 frames at 0 dB settle the delay line before the change.
    run(*limiter, Signal(1, std::vector<float>(4800, 0.5f)));
    limiter->setPreGainDb(-20.0);
    std::vector<float> block(512, 0.5f);
    std::vector<float> tail(L, 0.5f);
    float* b[] = {block.data()};
    float* t[] = {tail.data()};
    ASSERT_TRUE(limiter->process(b, b, 1, 512));
    // A tail of L frames pushes the last ramped frames out of the delay line.
    ASSERT_TRUE(limiter->process(t, t, 1, static_cast<std::uint32_t>(L)));
    // The ramp leaves the delay line L frames later: it straddles the two calls' outputs.
    std::vector<float> heard(block.begin() + static_cast<std::ptrdiff_t>(L), block.end());
    heard.insert(heard.end(), tail.begin(), tail.end());
    ASSERT_EQ(heard.size(), 512u);
    const float low = 0.5f * dbToGain(-20.0);
    // Per frame the pre-gained level falls by (0.5 - 0.05) / 512, reaching 0.05 exactly on the
    // last frame.
    const float step = (0.5f - low) / 512.0f;
    for (std::size_t i = 0; i < heard.size(); ++i)
        ASSERT_NEAR(heard[i], 0.5f - step * static_cast<float>(i + 1), 1e-6f) << i;
    EXPECT_EQ(heard.back(), low);
}

TEST(LookaheadLimiter, RefusedCallsWriteNothing)
{
    std::vector<float> left(64, 0.25f), right(64, 0.25f), spare(64, 9.0f);
    float* both[] = {left.data(), right.data()};
    float* withNull[] = {left.data(), nullptr};
    float* spareOut[] = {spare.data(), spare.data()};

    LookaheadLimiter unprepared;
    EXPECT_FALSE(unprepared.process(both, spareOut, 2, 64));

    // Prepared for 2 channels, so 3 and 0 channels are refused.
    auto limiter = makeLimiter({});
    EXPECT_FALSE(limiter->process(both, spareOut, 3, 64));
    EXPECT_FALSE(limiter->process(both, spareOut, 0, 64));
    EXPECT_FALSE(limiter->process(withNull, spareOut, 2, 64));
    EXPECT_FALSE(limiter->process(both, withNull, 2, 64));
    EXPECT_FALSE(limiter->process(nullptr, spareOut, 2, 64));
    // Zero frames is accepted but writes nothing, as the unchanged buffers below confirm.
    EXPECT_TRUE(limiter->process(both, spareOut, 2, 0));
    EXPECT_EQ(spare, std::vector<float>(64, 9.0f));
    EXPECT_EQ(left, std::vector<float>(64, 0.25f));

    // After release the limiter is unprepared again and refuses, even in place.
    limiter->release();
    EXPECT_FALSE(limiter->process(both, both, 2, 64));
    EXPECT_EQ(left, std::vector<float>(64, 0.25f));
}

TEST(LookaheadLimiter, FollowsTheSlowReference)
{
    struct Case
    {
        Settings first;
        // Applied to both limiters between the halves, so parameter changes and the pre-gain ramp
        // are compared too.
        Settings second; // applied halfway
        int channels;
        double rate;
    };
    const Case cases[] = {
        {{0.012, 0.024, 12.0}, {0.012, 0.024, 12.0}, 2, 48000.0},
        {{0.001, 0.001, 20.0}, {0.001, 0.06, -3.0}, 2, 44100.0},
        {{0.03, 0.06, 6.0}, {0.004, 0.01, 18.0}, 3, 48000.0},
        {{0.005, 0.03, 40.0}, {0.025, 0.002, 40.0}, 1, 96000.0},
    };
    for (const Case& c : cases)
    {
        auto limiter = makeLimiter(c.first, c.channels, c.rate);
        LimiterReference reference(c.rate, c.channels);
        reference.setAttack(c.first.attack);
        reference.setDecay(c.first.decay);
        reference.setPreGainDb(c.first.preGainDb);

        Signal input = bursts(16000, 31, 1.0f);
        // bursts gives two channels: a third is added as noise, and resize cuts to one for mono.
        while (static_cast<int>(input.size()) < c.channels)
            input.push_back(SignalGenerator::noise(16000, 77, 0.7f));
        input.resize(static_cast<std::size_t>(c.channels));
        const std::size_t half = input[0].size() / 2;
        Signal firstHalf, secondHalf;
        for (const auto& channel : input)
        {
            firstHalf.emplace_back(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(half));
            secondHalf.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(half), channel.end());
        }

        // The same block size for both, so any difference comes from the algorithm, not the
        // splitting.
        Signal fast = run(*limiter, firstHalf, {300});
        Signal slow = run(reference, firstHalf, {300});
        limiter->setAttack(c.second.attack);
        limiter->setDecay(c.second.decay);
        limiter->setPreGainDb(c.second.preGainDb);
        reference.setAttack(c.second.attack);
        reference.setDecay(c.second.decay);
        reference.setPreGainDb(c.second.preGainDb);
        const Signal fast2 = run(*limiter, secondHalf, {300});
        const Signal slow2 = run(reference, secondHalf, {300});

        float worst = 0.0f;
        for (int ch = 0; ch < c.channels; ++ch)
        {
            const auto at = static_cast<std::size_t>(ch);
            fast[at].insert(fast[at].end(), fast2[at].begin(), fast2[at].end());
            slow[at].insert(slow[at].end(), slow2[at].begin(), slow2[at].end());
            for (std::size_t i = 0; i < fast[at].size(); ++i)
                worst = std::max(worst, std::fabs(fast[at][i] - slow[at][i]));
        }
        // 5e-5 allows for float rounding in the fast limiter against the double-precision
        // reference.
        EXPECT_LT(worst, 5e-5f) << c.channels << " channels at " << c.rate << " Hz, attack "
                                << c.first.attack;
        // A peak above 0.9 shows the signal reached near the ceiling, so the comparison covered
        // real limiting.
        EXPECT_GT(peakOf(fast), 0.9f);
    }
}
