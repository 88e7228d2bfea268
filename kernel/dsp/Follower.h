#pragma once
// Output peak meter: follows the absolute sample value with a linear rise, a short hold and a
// linear fall, and hands the user interface a value in 0..1.
//
// Threads: the render thread runs processSample/processBuffer; the main thread reads
// getPeakLimited while rendering runs. setSamplerate, the time setters, init and reset are called
// while not rendering (kernel set-up). Every field is an atomic with relaxed order, so concurrent
// reads are well defined; processBuffer reads the fields once per block and writes back once.

#include "kernel/dsp/SampleLanes.h"

#include <atomic>
#include <cstdint>

// The magnitude of x: -x when x < 0, else x (so -0 and NaN come back as they are).
float getAbsVal(float x);

class Follower
{
public:
    // What one block runs with, read once per block.
    struct Settings
    {
        double up;               // rise per sample
        double down;             // fall per sample
        std::int32_t holdReload; // hold length in samples, loaded on each rise
    };
    // The meter value (not limited) and the hold counter in samples.
    struct State
    {
        double peak;
        std::int32_t hold;
    };

    // One step at a sample's magnitude: a level above the peak raises it by up (taken whole: it
    // may pass the level by less than a step) and reloads the hold; a level below it counts the
    // hold down, or once the hold is 0 lowers the peak by down, not below 0; an equal level (or
    // NaN) changes nothing. For one meter (double, int32 hold) or two (dsp::Double2, the hold
    // counters whole numbers held as doubles).
    template <class V, class H> static void step(V& peak, H& hold, V level, V up, V down, H reload)
    {
        const auto rising = level > peak;
        const auto falling = level < peak;
        const auto holding = hold > H(0);
        V fallen = peak - down;
        fallen = dsp::zeroWhere(fallen < V(0.0), fallen);
        const V fallingPeak = dsp::select(holding, peak, fallen);
        const H fallingHold = dsp::select(holding, hold - H(1), hold);
        peak = dsp::select(rising, peak + up, dsp::select(falling, fallingPeak, peak));
        hold = dsp::select(rising, reload, dsp::select(falling, fallingHold, hold));
    }

    Follower();
    Follower(const Follower&) = delete;
    Follower& operator=(const Follower&) = delete;

    // Control. Stores the rate (Hz) and re-applies the meter's fixed times: 0.01 s rise, 0.5 s fall,
    // 0.0001 s hold. A rate that is not a finite positive number is ignored.
    void setSamplerate(float rate);
    // Control. Rise time in seconds, 0..1 (else ignored); at least 16 samples.
    void setAttack(float seconds);
    // Control. Fall time in seconds, 0..10 (else ignored); at least 16 samples.
    void setRelease(float seconds);
    // Control. Hold time in seconds, 0..1 (else ignored); reloads the hold counter at once.
    void setDecay(float seconds);

    // Control. Clears: the meter value to 0. Keeps: the hold counter, the times and the rate.
    void init();
    void reset();

    // Render. One step on one sample (read only).
    void processSample(const float* sample);
    // Render. One step per sample; a count of 0 or less does nothing.
    void processBuffer(const float* buffer, std::int64_t count);

    // Any. The meter value narrowed to a float and limited to 0..1.
    float getPeakLimited() const;

    // Any. What a block runs with and starts from.
    Settings settings() const;
    State state() const;
    // Render. What a block hands back.
    void setState(const State& state);

    // Any. The stored times (seconds) and rate (Hz), and their lengths in samples.
    float getSamplerate() const { return fSamplerate.load(std::memory_order_relaxed); }
    float getAttack() const { return fAttack.load(std::memory_order_relaxed); }
    float getRelease() const { return fRelease.load(std::memory_order_relaxed); }
    float getDecay() const { return fDecay.load(std::memory_order_relaxed); }
    float getAttackSamples() const { return attackTime.load(std::memory_order_relaxed); }
    float getReleaseSamples() const { return releaseTime.load(std::memory_order_relaxed); }

private:
    std::int32_t holdSamples() const;

    std::atomic<float> fSamplerate;      // Hz
    std::atomic<float> fAttack;          // rise time, s
    std::atomic<float> fRelease;         // fall time, s
    std::atomic<float> fDecay;           // hold time, s
    std::atomic<float> attackTime;       // rise length, samples (>= 16)
    std::atomic<float> releaseTime;      // fall length, samples (>= 16)
    std::atomic<std::int32_t> decayTime; // hold counter, samples
    std::atomic<double> increase;        // rise per sample
    std::atomic<double> decrease;        // fall per sample
    std::atomic<double> currentPeak;     // meter value (not limited)
};

inline Follower::State Follower::state() const
{
    return State{currentPeak.load(std::memory_order_relaxed), decayTime.load(std::memory_order_relaxed)};
}

inline void Follower::setState(const State& state)
{
    currentPeak.store(state.peak, std::memory_order_relaxed);
    decayTime.store(state.hold, std::memory_order_relaxed);
}
