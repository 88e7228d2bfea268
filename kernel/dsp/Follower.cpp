/*
 * Implements the peak meter. The time setters turn seconds into per-sample steps and a hold length
 * at the stored rate. processBuffer runs the shared step over a block from a snapshot of those
 * settings and the state. It stores the state back at the end for getPeakLimited.
 */
#include "kernel/dsp/Follower.h"

#include <cmath>

namespace
{

constexpr auto relaxed = std::memory_order_relaxed;
constexpr float kMinimumSteps = 16.f;

// Truncates toward zero; NaN and negative values give 0, values past the int32 range its maximum.
std::int32_t truncateToInt32(float value)
{
    // The negated test also sends NaN here; the cap below is needed because converting a float
    // outside the int32 range is undefined.
    if (!(value >= 0.f))
        return 0;
    if (value >= 2147483520.f) // the largest float below 2^31
        return INT32_MAX;
    return static_cast<std::int32_t>(value);
}

} // namespace

float getAbsVal(float x)
{
    return x < 0 ? -x : x;
}

Follower::Follower()
    : fSamplerate(48000.f), fAttack(0.01f), fRelease(1.0f), fDecay(0.001f), attackTime(480.f),
      releaseTime(48000.f), decayTime(48), increase(0.0), decrease(0.0), currentPeak(0.0)
{
    // This replaces the initialiser values. At 48000 Hz the rise is 480 samples (step 1/480) and
    // the fall 24000 samples; the hold is 0.0001 × 48000 = 4.8, truncated to 4.
    setSamplerate(48000.f);
    init();
}

void Follower::setSamplerate(float rate)
{
    if (!(rate > 0.f && std::isfinite(rate)))
        return;
    fSamplerate.store(rate, relaxed);
    setAttack(0.01f);
    setRelease(0.5f);
    setDecay(0.0001f);
}

void Follower::setAttack(float seconds)
{
    if (!(seconds >= 0.f && seconds <= 1.f))
        return;
    fAttack.store(seconds, relaxed);
    float samples = seconds * fSamplerate.load(relaxed);
    // This also catches NaN. The floor keeps a step at most 1/16: 0.0001 s at 48000 Hz is 4.8
    // samples, raised to 16.
    if (!(samples >= kMinimumSteps))
        samples = kMinimumSteps;
    attackTime.store(samples, relaxed);
    increase.store(1.0 / static_cast<double>(samples), relaxed);
}

void Follower::setRelease(float seconds)
{
    if (!(seconds >= 0.f && seconds <= 10.f))
        return;
    fRelease.store(seconds, relaxed);
    float samples = seconds * fSamplerate.load(relaxed);
    if (!(samples >= kMinimumSteps))
        samples = kMinimumSteps;
    releaseTime.store(samples, relaxed);
    decrease.store(1.0 / static_cast<double>(samples), relaxed);
}

void Follower::setDecay(float seconds)
{
    if (!(seconds >= 0.f && seconds <= 1.f))
        return;
    fDecay.store(seconds, relaxed);
    // Writing the counter itself restarts any hold in progress at the new length.
    decayTime.store(holdSamples(), relaxed);
}

void Follower::init()
{
    reset();
}

void Follower::reset()
{
    currentPeak.store(0.0, relaxed);
}

std::int32_t Follower::holdSamples() const
{
    return truncateToInt32(fDecay.load(relaxed) * fSamplerate.load(relaxed));
}

Follower::Settings Follower::settings() const
{
    return Settings{increase.load(relaxed), decrease.load(relaxed), holdSamples()};
}

void Follower::processSample(const float* sample)
{
    processBuffer(sample, 1);
}

void Follower::processBuffer(const float* buffer, std::int64_t count)
{
    if (count <= 0)
        return;
    // There is one snapshot per block: a setter running meanwhile takes effect from the next
    // block, and readers see the peak only as stored at block ends.
    const Settings s = settings();
    State state = this->state();
    for (std::int64_t i = 0; i < count; ++i)
        step(state.peak, state.hold, static_cast<double>(getAbsVal(buffer[i])), s.up, s.down, s.holdReload);
    setState(state);
}

float Follower::getPeakLimited() const
{
    const double peak = currentPeak.load(relaxed);
    // The negated test also maps NaN to 0; a peak of 1.3 gives 1.
    if (!(peak > 0.0))
        return 0.f;
    if (peak > 1.0)
        return 1.f;
    return static_cast<float>(peak);
}
