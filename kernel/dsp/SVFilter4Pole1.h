#pragma once
// One edge of the key filter: a state-variable filter whose stages all take the same input (they
// run side by side, not in a chain) and whose last stage gives the high-pass or low-pass value.
// The cutoff is a normalised setting 0..1 mapped through Modulator::getValueFrequencyScaled; the
// sample rate is stored but does not enter the coefficients.
//
// Threads: the render thread runs the process forms; setCutoff may run on another thread
// meanwhile (the coefficients are relaxed atomics, read once per buffer). init, reset and
// setSamplerate run while not rendering.

#include "kernel/dsp/Interpolator2.h"
#include "kernel/dsp/Modulator.h"
#include "kernel/dsp/SampleLanes.h"

#include <array>
#include <atomic>
#include <cstdint>

class SVFilter4Pole1
{
public:
    static constexpr int kMaxStages = 4;

    // Band (b) and low (r) state of one stage.
    struct StageState
    {
        float b = 0.f;
        float r = 0.f;
    };

    // The coefficients one buffer runs with, read once per buffer.
    struct Coefficients
    {
        float cf;
        float cq;
        float booster;
    };

    // One stage's step on half the input, h = 0.5 * x: its low and high values, and its band and
    // low states moved on. For one filter (float) or several side by side (dsp::Float4).
    template <class V> static void stageStep(V h, V& b, V& r, V cf, V cq, V& low, V& high)
    {
        low = r + cf * b;
        high = h - low - cq * b;
        b = cf * high + b;
        r = low;
    }

    SVFilter4Pole1();
    SVFilter4Pole1(const SVFilter4Pole1&) = delete;
    SVFilter4Pole1& operator=(const SVFilter4Pole1&) = delete;

    // Control. Clears coefficients and stage states, then reset.
    void init();
    // Control. Clears: the coefficients and every stage state. Returns to: cutoff setting 0.5,
    // resonance 0, mode 0, and derives the coefficients for them. Keeps: the sample rate.
    void reset();
    // Any. Cutoff setting (normalised, 0..1 in use), then the coefficients are derived again.
    void setCutoff(float value);
    // Any. The cutoff setting in use (reset returns it to 0.5).
    float getCutoff() const { return fCutoff.load(std::memory_order_relaxed); }
    // Control. Hz; stored only. A rate that is 0, negative or NaN is ignored.
    void setSamplerate(float rate);
    float getSamplerate() const { return fSamplerate.load(std::memory_order_relaxed); }
    // Any. Derives cf, cq and booster from the cutoff and resonance settings; does nothing when
    // both give the values already in use.
    void processParameters();

    // Render. One step in place: x becomes the high-pass (or low-pass) value.
    void processSampleHP(float& x);
    void processSampleLP(float& x);
    // Render. One step: out = the filtered value, rest = in - out.
    void processSampleHP(float in, float& out, float& rest);
    void processSampleLP(float in, float& out, float& rest);
    // Render. count steps; rest may be the same buffer as in. Stage states that have decayed
    // below 1e-30 are set to 0 at the end, so silence never leaves denormal states behind.
    void processBufferHP(const float* in, float* out, float* rest, std::int32_t count);
    void processBufferLP(const float* in, float* out, float* rest, std::int32_t count);

    // Any. Coefficients in use.
    float getCf() const { return cf.load(std::memory_order_relaxed); }
    float getCq() const { return cq.load(std::memory_order_relaxed); }
    float getBooster() const { return booster.load(std::memory_order_relaxed); }
    Coefficients coefficients() const;
    // Render (or while not rendering). The stage states.
    const std::array<StageState, kMaxStages>& getStates() const { return stages; }
    // Stages that run: 1, then 2 when fPoles is above 1, 3 above 2, 4 above 3. They all take the
    // same input and start from the same cleared state, so they always hold the same state.
    int stagesInUse() const;
    // Render. For a caller that ran the stages' steps itself (the gate kernel's fused loops): every
    // stage in use takes the state, then tiny states snap to 0, as at the end of a buffer.
    void setStatesInUse(const StageState& state);

private:
    // One step of every stage in use on input x; the last stage's high or low value, boosted.
    template <bool kHighPass>
    float step(float x, std::array<StageState, kMaxStages>& states, const Coefficients& c) const;
    template <bool kHighPass>
    void processBuffer(const float* in, float* out, float* rest, std::int32_t count);
    void clearCoefficientsAndStates();

    float fPoles = 3.f;            // stages in use: 1, then 2 when above 1, 3 above 2, 4 above 3
    std::atomic<float> fMode{0.f}; // filter type; the high- or low-pass form is chosen per call
    std::atomic<float> fSamplerate{48000.f};
    float f = 0.f; // a frequency field of the filter's design; nothing reads it here
    std::atomic<float> fCutoff{0.5f};
    std::atomic<float> fResonance{0.f};
    std::atomic<float> cutoff{0.f};
    std::atomic<float> resonance{0.f};
    std::atomic<float> booster{0.f};
    std::atomic<float> cf{0.f};
    std::atomic<float> cq{0.f};
    std::array<StageState, kMaxStages> stages{};
    Interpolator2 interpolator; // a cutoff smoother; built, never run
    // Never run itself: building it fills the shared cutoff table (Modulator::waveRampLogUp)
    // that processParameters reads through Modulator::getValueFrequencyScaled.
    Modulator modulator;
};

inline SVFilter4Pole1::Coefficients SVFilter4Pole1::coefficients() const
{
    return {cf.load(std::memory_order_relaxed), cq.load(std::memory_order_relaxed),
            booster.load(std::memory_order_relaxed)};
}
