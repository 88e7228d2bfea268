#pragma once
// One-channel downward expander working in place: a one-pole envelope with separate attack and
// release coefficients follows a key (the channel itself or a separate key); while the envelope
// is below the threshold the sample is attenuated, optionally inverted (audition), scaled by the
// gain setting and blended with the dry sample. Above the threshold a sample passes untouched.
//
// Settings are normalised 0..1. Threads: setters, init, reset and updateParameters on the main
// thread (the kernel also writes fMix and fInvert directly, from any thread); processing on the
// render thread; getCompression from any thread. Every field is an atomic with relaxed order; the
// buffer operations read the settings once per block and write level and gain back once per block.

#include <atomic>
#include <cstdint>

class Gate1
{
public:
    Gate1();
    Gate1(const Gate1&) = delete;
    Gate1& operator=(const Gate1&) = delete;

    // Main. Store the setting (0..1) and recompute its derived value at once.
    void setThreshold(float value);
    void setRatio(float value);
    void setAttack(float value);
    void setRelease(float value);
    void setTrim(float value);
    // Main. Stores the rate (Hz) only; attack and release follow on their next set or on reset.
    // A rate that is not a finite positive number is ignored.
    void setSamplerate(float rate);

    // Main. Default settings (threshold 1, ratio 1, attack 0, release 0, audition off, mix 1,
    // gain 0.5), then reset.
    void init();
    // Main. Envelope 0, gain 1, then updateParameters.
    void reset();
    // Main. Recompute the five derived values from the stored settings.
    void updateParameters();

    // Render. One step on *sample, keyed by *key, or by the sample itself when key is null.
    void processSample(float* sample, const float* key = nullptr);
    // Render. One linked step: keyed by |keyA + keyB| * 0.5 (or |a + b| * 0.5 without keys) and
    // without the square root of the gain. Writes *a only.
    void processSampleLinked(float* a, const float* b, const float* keyA = nullptr,
                             const float* keyB = nullptr);

    // Render. Buffer forms of the above over count samples (nothing for count <= 0). Key buffers
    // and the partner buffer b are only read; they may be the same as the written buffer.
    void processBuffer(float* buffer, std::int64_t count);
    void processBufferLinked(float* a, const float* b, std::int64_t count);
    void processBufferSidechain(float* buffer, const float* key, std::int64_t count);
    void processBufferSidechainLinked(float* a, const float* b, const float* keyA, const float* keyB,
                                      std::int64_t count);

    // Any. Gain reduction of the latest sample for the meters: 0 none .. 1 at 60 (natural-log
    // units of 20 ln g) or more, or a closed gate.
    float getCompression() const;

    std::atomic<float> fThreshold;  // 0..1
    std::atomic<float> fRatio;      // 0..1
    std::atomic<float> fAttack;     // 0..1
    std::atomic<float> fRelease;    // 0..1
    std::atomic<float> fInvert;     // audition when above 0.5
    std::atomic<float> fMix;        // wet share 0..1
    std::atomic<float> fTrim;       // gain setting 0..1, 0.5 is unity
    std::atomic<float> fSamplerate; // Hz
    std::atomic<float> _Threshold;  // linear threshold 0.001..1
    std::atomic<float> _Ratio;      // expansion ratio 1..10
    std::atomic<float> _Attack;     // envelope coefficient per sample
    std::atomic<float> _Release;    // envelope coefficient per sample
    std::atomic<float> level;       // envelope of the key
    std::atomic<float> gain;        // linear gain of the latest sample
    std::atomic<float> trim;        // output gain factor, 2 * fTrim (fTrim limited to 0..1)

    // Derived values, exposed so that their precision can be checked. Each takes its setting
    // limited to 0..1 (a finite value far outside would overflow the formula).
    static float thresholdFor(float setting);
    static float ratioFor(float setting);
    static float coefficientFor(float setting, float samplerate);
    static float mixFor(float setting);

private:
    struct Block;
    Block begin() const;
    void end(const Block& block);
};
