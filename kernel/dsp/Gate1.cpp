/*
 * Implements the single-channel gate. Setters keep each raw setting. For threshold, ratio, attack,
 * release and trim they also derive the value the formulas use at once, while settings() reads mix
 * and audition raw at each block. The process forms copy level and gain out of the atomics, run
 * step on every sample and store the state back. The buffer forms use one settings snapshot for
 * the whole block. init restores the defaults, reset clears the envelope and derives again, and
 * the meter maps the stored gain to 0..1.
 */
#include "kernel/dsp/Gate1.h"

#include <cmath>

namespace
{

constexpr auto relaxed = std::memory_order_relaxed;

// A setting as it enters the formulas: limited to 0..1, so that a value far outside the range
// cannot overflow them (NaN is refused before it gets here).
float unitRange(float setting)
{
    // For example 1.7 becomes 1 and -0.2 becomes 0.
    return setting < 0.f ? 0.f : (setting > 1.f ? 1.f : setting);
}

} // namespace

Gate1::Gate1()
    : fThreshold(1.f), fRatio(1.f), fAttack(0.f), fRelease(0.f), fInvert(0.f), fMix(1.f), fTrim(0.5f),
      fSamplerate(48000.f), thresholdValue(0.f), ratioValue(0.f), attackValue(0.f), releaseValue(0.f),
      level(0.f), gain(1.f), trim(0.f)
{
    // The rate is set before init because init, through reset and updateParameters, derives attack
    // and release from it.
    setSamplerate(48000.f);
    init();
}

float Gate1::thresholdFor(float setting)
{
    setting = unitRange(setting);
    // Three decades: setting 0 gives 0.001, 2/3 gives 0.1 and 1 gives 1.
    return std::pow(10.f, 3.f * (setting - 1.f));
}

float Gate1::ratioFor(float setting)
{
    setting = unitRange(setting);
    // 101^setting runs 1..101, so the ratio rises from 1 at setting 0 to 1 + 9*100/100 = 10 at
    // setting 1; at 0.5 it is about 1 + 9*9.05/100 ≈ 1.81.
    return 1.f + 9.f * (std::exp(std::log(101.f) * setting) - 1.f) / 100.f;
}

float Gate1::coefficientFor(float setting, float samplerate)
{
    // Square and half rate in single precision; product, sum and quotient in double; the power
    // in single precision again.
    setting = unitRange(setting);
    const float square = setting * setting;
    const float halfRate = 0.5f * samplerate;
    // At 48000 Hz, setting 0 gives 1/50 and a coefficient of 10^0.02 - 1 ≈ 0.047; setting 1 gives
    // 1/24050 and about 0.0000957, a far slower envelope.
    const double quotient = 1.0 / (50.0 + static_cast<double>(halfRate) * static_cast<double>(square));
    return std::pow(10.f, static_cast<float>(quotient)) - 1.f;
}

float Gate1::trimFor(float setting)
{
    // Setting 0.5 gives 1, unity; the gated sample is scaled by 0 at setting 0 up to 2 at setting
    // 1.
    return 2.f * unitRange(setting);
}

void Gate1::setThreshold(float value)
{
    fThreshold.store(value, relaxed);
    thresholdValue.store(thresholdFor(value), relaxed);
}

void Gate1::setRatio(float value)
{
    fRatio.store(value, relaxed);
    ratioValue.store(ratioFor(value), relaxed);
}

void Gate1::setAttack(float value)
{
    fAttack.store(value, relaxed);
    attackValue.store(coefficientFor(value, fSamplerate.load(relaxed)), relaxed);
}

void Gate1::setRelease(float value)
{
    fRelease.store(value, relaxed);
    releaseValue.store(coefficientFor(value, fSamplerate.load(relaxed)), relaxed);
}

void Gate1::setTrim(float value)
{
    fTrim.store(value, relaxed);
    trim.store(trimFor(value), relaxed);
}

void Gate1::setMix(float value)
{
    fMix.store(value, relaxed);
}

void Gate1::setInvert(float value)
{
    fInvert.store(value, relaxed);
}

void Gate1::setSamplerate(float rate)
{
    // NaN fails the comparison and infinity fails isfinite, so both leave the stored rate
    // unchanged, like zero and negative rates.
    if (!(rate > 0.f && std::isfinite(rate)))
        return;
    fSamplerate.store(rate, relaxed);
}

void Gate1::init()
{
    // These defaults match the constructor's initialisers; reset then derives the values in use
    // from them.
    fThreshold.store(1.f, relaxed);
    fRatio.store(1.f, relaxed);
    fAttack.store(0.f, relaxed);
    fRelease.store(0.f, relaxed);
    fInvert.store(0.f, relaxed);
    fMix.store(1.f, relaxed);
    fTrim.store(0.5f, relaxed);
    reset();
}

void Gate1::reset()
{
    // With the gain at 1 the meter reads 0 until a sample is gated.
    level.store(0.f, relaxed);
    gain.store(1.f, relaxed);
    // Re-storing each setting through its setter derives it again with the current rate, which is
    // how a rate change reaches attack and release.
    updateParameters();
}

void Gate1::updateParameters()
{
    // Mix and invert are left out because settings() reads them raw at every block.
    setThreshold(fThreshold.load(relaxed));
    setRatio(fRatio.load(relaxed));
    setAttack(fAttack.load(relaxed));
    setRelease(fRelease.load(relaxed));
    setTrim(fTrim.load(relaxed));
}

void Gate1::processSample(float* sample, const float* key)
{
    // Each call loads settings and state anew, so per-sample use picks up changes at once. With
    // threshold 0.1 and ratio 2, an envelope of 0.08 gives g = (2*(-0.02)+0.1)/0.08 = 0.75,
    // applied as its square root ≈ 0.866.
    State s = state();
    float level = s.level;
    float gain = s.gain;
    step<true>(settings(), level, gain, *sample, dsp::magnitude(key ? *key : *sample));
    setState({level, gain});
}

void Gate1::processSampleLinked(float* a, const float* b, const float* keyA, const float* keyB)
{
    State s = state();
    float level = s.level;
    float gain = s.gain;
    // Both keys must be given to be used; if either is null the pair a, b keys the step.
    const float key = (keyA && keyB) ? Settings::linkedKey(*keyA, *keyB) : Settings::linkedKey(*a, *b);
    // Without the square root the same envelope of 0.08 applies 0.75 itself.
    step<false>(settings(), level, gain, *a, key);
    setState({level, gain});
}

void Gate1::processBuffer(float* buffer, std::int64_t count)
{
    // A count of zero or less leaves level and gain untouched.
    if (count <= 0)
        return;
    // Changes made while the block runs take effect on the next block.
    const Settings settings = this->settings();
    State s = state();
    float level = s.level;
    float gain = s.gain;
    // The key is taken from the sample before step may overwrite it.
    for (std::int64_t i = 0; i < count; ++i)
        step<true>(settings, level, gain, buffer[i], dsp::magnitude(buffer[i]));
    // Only the last sample's envelope and gain are stored, so getGain and the meter show the end
    // of the block.
    setState({level, gain});
}

void Gate1::processBufferLinked(float* a, const float* b, std::int64_t count)
{
    if (count <= 0)
        return;
    const Settings settings = this->settings();
    State s = state();
    float level = s.level;
    float gain = s.gain;
    // b[i] is read as it stands; when b was gated earlier in the same block, the key sees its
    // gated values.
    for (std::int64_t i = 0; i < count; ++i)
        step<false>(settings, level, gain, a[i], Settings::linkedKey(a[i], b[i]));
    setState({level, gain});
}

void Gate1::processBufferSidechain(float* buffer, const float* key, std::int64_t count)
{
    if (count <= 0)
        return;
    const Settings settings = this->settings();
    State s = state();
    float level = s.level;
    float gain = s.gain;
    // key must hold count samples.
    for (std::int64_t i = 0; i < count; ++i)
        step<true>(settings, level, gain, buffer[i], dsp::magnitude(key[i]));
    setState({level, gain});
}

void Gate1::processBufferSidechainLinked(float* a, const float* /*b*/, const float* keyA, const float* keyB,
                                         std::int64_t count)
{
    if (count <= 0)
        return;
    const Settings settings = this->settings();
    State s = state();
    float level = s.level;
    float gain = s.gain;
    // The partner buffer is not read; the key comes from keyA and keyB alone.
    for (std::int64_t i = 0; i < count; ++i)
        step<false>(settings, level, gain, a[i], Settings::linkedKey(keyA[i], keyB[i]));
    setState({level, gain});
}

float Gate1::getCompression() const
{
    // Reads only the stored gain, which the render thread writes once per block or call.
    return compressionFor(gain.load(relaxed));
}

float Gate1::compressionFor(float g)
{
    // Zero, negative and NaN gains all fail this test and read as a closed gate.
    if (!(g > 0.f))
        return 1.f;
    if (g >= 1.f) // a gain at or above unity reduces nothing (the log would make the meter negative)
        return 0.f;
    float reduction = 20.f * std::log(g); // natural logarithm, as the meters expect
    // The floor makes every gain below e^-3 (≈ 0.0498) read 1; for g = 0.5 the reduction is 20*ln
    // 0.5 ≈ -13.9, giving 0.231.
    if (reduction < -60.f)
        reduction = -60.f;
    return reduction / -60.f;
}
