#pragma once
// Output peak meter: follows the absolute sample value with a linear rise, a short hold and a
// linear fall, and hands the user interface a value in 0..1.
//
// Threads: the render thread runs processSample/processBuffer; the main thread reads
// getPeakLimited while rendering runs. setSamplerate, the time setters, init and reset are called
// while not rendering (kernel set-up). Every field is an atomic with relaxed order, so concurrent
// reads are well defined; processBuffer reads the fields once per block and writes back once.

#include <atomic>
#include <cstdint>

// The magnitude of x: -x when x < 0, else x (so -0 and NaN come back as they are).
float getAbsVal(float x);

class Follower
{
public:
    Follower();
    Follower(const Follower&) = delete;
    Follower& operator=(const Follower&) = delete;

    // Main. Stores the rate (Hz) and re-applies the meter's fixed times: 0.01 s rise, 0.5 s fall,
    // 0.0001 s hold. A rate that is not a finite positive number is ignored.
    void setSamplerate(float rate);
    // Main. Rise time in seconds, 0..1 (else ignored); at least 16 samples.
    void setAttack(float seconds);
    // Main. Fall time in seconds, 0..10 (else ignored); at least 16 samples.
    void setRelease(float seconds);
    // Main. Hold time in seconds, 0..1 (else ignored); reloads the hold counter at once.
    void setDecay(float seconds);

    // Main. The meter drops to 0; the hold counter keeps its value.
    void init();
    void reset();

    // Render. One step on one sample (read only).
    void processSample(const float* sample);
    // Render. One step per sample; a count of 0 or less does nothing.
    void processBuffer(const float* buffer, std::int64_t count);

    // Any. The meter value narrowed to a float and limited to 0..1.
    float getPeakLimited() const;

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

private:
    struct State
    {
        double peak;
        std::int32_t hold;
    };
    std::int32_t holdSamples() const;
    static void step(State& state, float sample, double up, double down, std::int32_t holdReload);
};
