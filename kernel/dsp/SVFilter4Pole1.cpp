/*
 * Maps the normalised cutoff setting through the shared cutoff table to the coefficient cf,
 * derives cq and the output boost from the resonance, and runs the stages on each sample. Setters
 * derive the coefficients again at once through processParameters, which skips the stores when
 * nothing changed. A buffer run reads the coefficients once and works on a local copy of the stage
 * states, then writes them back after tiny values snap to 0. setStatesInUse lets an outside loop
 * hand back a state it computed itself.
 */
#include "kernel/dsp/SVFilter4Pole1.h"

#include <cmath>

namespace
{

void snapTiny(float& v)
{
    if (std::fabs(v) < dsp::kDenormalFloor)
    {
        v = 0.f;
    }
}

} // namespace

SVFilter4Pole1::SVFilter4Pole1()
{
    init();
}

void SVFilter4Pole1::clearCoefficientsAndStates()
{
    cutoff.store(0.f, std::memory_order_relaxed);
    resonance.store(0.f, std::memory_order_relaxed);
    booster.store(0.f, std::memory_order_relaxed);
    cf.store(0.f, std::memory_order_relaxed);
    cq.store(0.f, std::memory_order_relaxed);
    stages = {};
}

void SVFilter4Pole1::init()
{
    clearCoefficientsAndStates();
    reset();
}

void SVFilter4Pole1::reset()
{
    clearCoefficientsAndStates();
    fMode.store(0.f, std::memory_order_relaxed);
    fCutoff.store(0.5f, std::memory_order_relaxed);
    fResonance.store(0.f, std::memory_order_relaxed);
    // After the clear, the stored cutoff is 0 and the derived one is at least 0.0012, so the
    // comparison in processParameters cannot match and cf, cq and booster are always derived here.
    processParameters();
}

void SVFilter4Pole1::setCutoff(float value)
{
    fCutoff.store(value, std::memory_order_relaxed);
    processParameters();
}

void SVFilter4Pole1::setSamplerate(float rate)
{
    if (!(rate > 0.f))
    {
        return;
    }
    fSamplerate.store(rate, std::memory_order_relaxed);
}

void SVFilter4Pole1::processParameters()
{
    // Example: setting 0.5 reads entry 2048 of waveRampLogUp; NaN gives 0 and so ends at the floor
    // 0.0012.
    double c = Modulator::getValueFrequencyScaled(fCutoff.load(std::memory_order_relaxed));
    // The floor keeps cf above 0; with cf at 0 the band state b = cf * high + b would never move.
    if (c < 0.0012)
    {
        c = 0.0012;
    }
    if (c > 1.0)
    {
        c = 1.0;
    }
    const float cNew = static_cast<float>(c);
    float r = fResonance.load(std::memory_order_relaxed);
    r = r < 0.f ? 0.f : (r > 1.f ? 1.f : r);
    if (cNew == cutoff.load(std::memory_order_relaxed) && r == resonance.load(std::memory_order_relaxed))
    {
        return;
    }
    cutoff.store(cNew, std::memory_order_relaxed);
    resonance.store(r, std::memory_order_relaxed);
    // Example: resonance 0 gives q 0.05, booster 1.65 and, at cf 1, cq = 1 / (0.05 * 1 * 25) =
    // 0.8; resonance 1 gives q 1.05, booster 0.65 and cq about 0.038.
    const float q = r * r + 0.05f;
    booster.store(0.7f + (1.f - q), std::memory_order_relaxed);
    cf.store(cNew, std::memory_order_relaxed);
    cq.store(1.f / (q * (2.f - cNew) * 25.f), std::memory_order_relaxed);
}

int SVFilter4Pole1::stagesInUse() const
{
    // Each comparison adds 0 or 1; the default fPoles 3 gives 1 + 1 + 1 + 0 = 3.
    return 1 + (fPoles > 1.f) + (fPoles > 2.f) + (fPoles > 3.f);
}

void SVFilter4Pole1::setStatesInUse(const StageState& state)
{
    const int inUse = stagesInUse();
    for (int k = 0; k < inUse; ++k)
        stages[k] = state;
    // All four stages are snapped, including those not in use, which keep their earlier state.
    for (StageState& s : stages)
    {
        snapTiny(s.b);
        snapTiny(s.r);
    }
}

template <bool kHighPass>
float SVFilter4Pole1::step(float x, std::array<StageState, kMaxStages>& states, const Coefficients& c) const
{
    const float h = 0.5f * x;
    float low = 0.f;
    float high = 0.f;
    for (int k = 0; k < kMaxStages; ++k)
    {
        // The first stage always runs; the loop stops at the first stage that stagesInUse would
        // not count.
        if (k > 0 && !(fPoles > static_cast<float>(k)))
        {
            break;
        }
        StageState& s = states[k];
        stageStep(h, s.b, s.r, c.cf, c.cq, low, high);
    }
    // low and high hold the values of the last stage run.
    return (kHighPass ? high : low) * c.booster;
}

void SVFilter4Pole1::processSampleHP(float& x)
{
    // Works on the member states directly and snaps nothing; only buffer runs and setStatesInUse
    // set tiny states to 0.
    x = step<true>(x, stages, coefficients());
}

void SVFilter4Pole1::processSampleLP(float& x)
{
    x = step<false>(x, stages, coefficients());
}

void SVFilter4Pole1::processSampleHP(float in, float& out, float& rest)
{
    float value = in;
    processSampleHP(value);
    out = value;
    // Example: in 1.0 and filtered 0.3 give rest 0.7.
    rest = in - value;
}

void SVFilter4Pole1::processSampleLP(float in, float& out, float& rest)
{
    float value = in;
    processSampleLP(value);
    out = value;
    rest = in - value;
}

template <bool kHighPass>
void SVFilter4Pole1::processBuffer(const float* in, float* out, float* rest, std::int32_t count)
{
    // A cutoff changed on another thread during this buffer takes effect with the next buffer.
    const Coefficients c = coefficients();
    std::array<StageState, kMaxStages> states = stages;
    for (std::int32_t i = 0; i < count; ++i)
    {
        // Read before writing: rest may be the input buffer.
        const float x = in[i];
        const float y = step<kHighPass>(x, states, c);
        out[i] = y;
        rest[i] = x - y;
    }
    for (StageState& s : states)
    {
        snapTiny(s.b);
        snapTiny(s.r);
    }
    // The member states change only here, once per buffer, after the snap.
    stages = states;
}

void SVFilter4Pole1::processBufferHP(const float* in, float* out, float* rest, std::int32_t count)
{
    processBuffer<true>(in, out, rest, count);
}

void SVFilter4Pole1::processBufferLP(const float* in, float* out, float* rest, std::int32_t count)
{
    processBuffer<false>(in, out, rest, count);
}
