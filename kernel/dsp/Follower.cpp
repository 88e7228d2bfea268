#include "kernel/dsp/Follower.h"

#include <cmath>

namespace
{

constexpr auto relaxed = std::memory_order_relaxed;
constexpr float kMinimumSteps = 16.f;

// Truncates toward zero; NaN and negative values give 0, values past the int32 range its maximum.
std::int32_t truncateToInt32(float value)
{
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

void Follower::step(State& state, float sample, double up, double down, std::int32_t holdReload)
{
    const double level = getAbsVal(sample);
    if (level > state.peak)
    {
        // The step is taken whole: the meter may pass the input by less than one step.
        state.peak += up;
        state.hold = holdReload;
    }
    else if (level < state.peak)
    {
        if (state.hold > 0)
        {
            --state.hold;
        }
        else
        {
            state.peak -= down;
            if (state.peak < 0.0)
                state.peak = 0.0;
        }
    }
}

void Follower::processSample(const float* sample)
{
    processBuffer(sample, 1);
}

void Follower::processBuffer(const float* buffer, std::int64_t count)
{
    if (count <= 0)
        return;
    const double up = increase.load(relaxed);
    const double down = decrease.load(relaxed);
    const std::int32_t holdReload = holdSamples();
    State state{currentPeak.load(relaxed), decayTime.load(relaxed)};
    for (std::int64_t i = 0; i < count; ++i)
        step(state, buffer[i], up, down, holdReload);
    currentPeak.store(state.peak, relaxed);
    decayTime.store(state.hold, relaxed);
}

float Follower::getPeakLimited() const
{
    const double peak = currentPeak.load(relaxed);
    if (!(peak > 0.0))
        return 0.f;
    if (peak > 1.0)
        return 1.f;
    return static_cast<float>(peak);
}
