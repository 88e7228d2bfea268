#include "kernel/dsp/Gate1.h"

#include <cmath>

namespace
{

constexpr auto relaxed = std::memory_order_relaxed;

// Gating needs an envelope above this; below it the sample passes untouched.
constexpr float kSilentLevel = 1e-20f;
// Envelopes below this are snapped to 0 so that silence never leaves denormal state behind
// (inaudible: gating starts only above kSilentLevel).
constexpr float kDenormalFloor = 1e-30f;

// A setting as it enters the formulas: limited to 0..1, so that a value far outside the range
// cannot overflow them (NaN is refused before it gets here).
float unitRange(float setting)
{
    return setting < 0.f ? 0.f : (setting > 1.f ? 1.f : setting);
}

} // namespace

// Settings and state of one block, copied from the atomics once per block.
struct Gate1::Block
{
    float threshold;
    float ratio;
    float attack;
    float release;
    float trim;
    float mix;
    bool audition;
    float level;
    float gain;

    // Moves the envelope toward the key level; equal levels take the release branch.
    void follow(float keyLevel)
    {
        if (keyLevel > level)
            level += attack * (keyLevel - level);
        else
            level += release * (keyLevel - level);
        if (level < kDenormalFloor)
            level = 0.f;
    }

    // Attenuates x while the envelope is below the threshold; the linked form skips the root.
    void apply(float& x, bool squareRoot)
    {
        gain = 1.f;
        if (!(level < threshold && level > kSilentLevel))
            return;
        float g = (ratio * (level - threshold) + threshold) / level;
        if (g < 0.f)
            g = 0.f;
        if (squareRoot)
            g = std::sqrt(g);
        gain = g;
        float y = x * g;
        if (audition)
            y = x - y;
        y = y * trim;
        x = y * mix + x * (1.f - mix);
    }
};

Gate1::Gate1()
    : fThreshold(1.f), fRatio(1.f), fAttack(0.f), fRelease(0.f), fInvert(0.f), fMix(1.f), fTrim(0.5f),
      fSamplerate(48000.f), _Threshold(0.f), _Ratio(0.f), _Attack(0.f), _Release(0.f), level(0.f), gain(1.f),
      trim(0.f)
{
    setSamplerate(48000.f);
    init();
}

float Gate1::thresholdFor(float setting)
{
    setting = unitRange(setting);
    return std::pow(10.f, 3.f * (setting - 1.f));
}

float Gate1::ratioFor(float setting)
{
    setting = unitRange(setting);
    return 1.f + 9.f * (std::exp(std::log(101.f) * setting) - 1.f) / 100.f;
}

float Gate1::mixFor(float setting)
{
    return unitRange(setting);
}

float Gate1::coefficientFor(float setting, float samplerate)
{
    // Square and half rate in single precision; product, sum and quotient in double; the power
    // in single precision again.
    setting = unitRange(setting);
    const float square = setting * setting;
    const float halfRate = 0.5f * samplerate;
    const double quotient = 1.0 / (50.0 + static_cast<double>(halfRate) * static_cast<double>(square));
    return std::pow(10.f, static_cast<float>(quotient)) - 1.f;
}

void Gate1::setThreshold(float value)
{
    fThreshold.store(value, relaxed);
    _Threshold.store(thresholdFor(value), relaxed);
}

void Gate1::setRatio(float value)
{
    fRatio.store(value, relaxed);
    _Ratio.store(ratioFor(value), relaxed);
}

void Gate1::setAttack(float value)
{
    fAttack.store(value, relaxed);
    _Attack.store(coefficientFor(value, fSamplerate.load(relaxed)), relaxed);
}

void Gate1::setRelease(float value)
{
    fRelease.store(value, relaxed);
    _Release.store(coefficientFor(value, fSamplerate.load(relaxed)), relaxed);
}

void Gate1::setTrim(float value)
{
    fTrim.store(value, relaxed);
    trim.store(2.f * unitRange(value), relaxed);
}

void Gate1::setSamplerate(float rate)
{
    if (!(rate > 0.f && std::isfinite(rate)))
        return;
    fSamplerate.store(rate, relaxed);
}

void Gate1::init()
{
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
    level.store(0.f, relaxed);
    gain.store(1.f, relaxed);
    updateParameters();
}

void Gate1::updateParameters()
{
    setThreshold(fThreshold.load(relaxed));
    setRatio(fRatio.load(relaxed));
    setAttack(fAttack.load(relaxed));
    setRelease(fRelease.load(relaxed));
    setTrim(fTrim.load(relaxed));
}

Gate1::Block Gate1::begin() const
{
    return Block{_Threshold.load(relaxed),     _Ratio.load(relaxed), _Attack.load(relaxed),
                 _Release.load(relaxed),       trim.load(relaxed),   mixFor(fMix.load(relaxed)),
                 fInvert.load(relaxed) > 0.5f, level.load(relaxed),  gain.load(relaxed)};
}

void Gate1::end(const Block& block)
{
    // A NaN or infinite key would leave the envelope non-finite for good; start again from rest.
    level.store(std::isfinite(block.level) ? block.level : 0.f, relaxed);
    gain.store(block.gain, relaxed);
}

void Gate1::processSample(float* sample, const float* key)
{
    Block block = begin();
    block.follow(std::fabs(key ? *key : *sample));
    block.apply(*sample, true);
    end(block);
}

void Gate1::processSampleLinked(float* a, const float* b, const float* keyA, const float* keyB)
{
    Block block = begin();
    const float sum = (keyA && keyB) ? *keyA + *keyB : *a + *b;
    block.follow(std::fabs(sum) * 0.5f);
    block.apply(*a, false);
    end(block);
}

void Gate1::processBuffer(float* buffer, std::int64_t count)
{
    if (count <= 0)
        return;
    Block block = begin();
    for (std::int64_t i = 0; i < count; ++i)
    {
        block.follow(std::fabs(buffer[i]));
        block.apply(buffer[i], true);
    }
    end(block);
}

void Gate1::processBufferLinked(float* a, const float* b, std::int64_t count)
{
    if (count <= 0)
        return;
    Block block = begin();
    for (std::int64_t i = 0; i < count; ++i)
    {
        block.follow(std::fabs(a[i] + b[i]) * 0.5f);
        block.apply(a[i], false);
    }
    end(block);
}

void Gate1::processBufferSidechain(float* buffer, const float* key, std::int64_t count)
{
    if (count <= 0)
        return;
    Block block = begin();
    for (std::int64_t i = 0; i < count; ++i)
    {
        block.follow(std::fabs(key[i]));
        block.apply(buffer[i], true);
    }
    end(block);
}

void Gate1::processBufferSidechainLinked(float* a, const float* /*b*/, const float* keyA, const float* keyB,
                                         std::int64_t count)
{
    if (count <= 0)
        return;
    Block block = begin();
    for (std::int64_t i = 0; i < count; ++i)
    {
        block.follow(std::fabs(keyA[i] + keyB[i]) * 0.5f);
        block.apply(a[i], false);
    }
    end(block);
}

float Gate1::getCompression() const
{
    const float g = gain.load(relaxed);
    if (!(g > 0.f))
        return 1.f;
    float reduction = 20.f * std::log(g); // natural logarithm, as the meters expect
    if (reduction < -60.f)
        reduction = -60.f;
    return reduction / -60.f;
}
