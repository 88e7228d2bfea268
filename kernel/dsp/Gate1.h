#pragma once
// One-channel downward expander working in place: a one-pole envelope with separate attack and
// release coefficients follows a key (the channel itself or a separate key); while the envelope
// is below the threshold the sample is attenuated, optionally inverted (audition), scaled by the
// gain setting and blended with the dry sample. Above the threshold a sample passes untouched.
//
// Settings are normalised 0..1; each enters its formula limited to 0..1. Threads: the setters,
// init, reset and updateParameters run on one thread at a time, the one that owns the settings
// (in the gate kernel: the render thread, or the control thread while nothing renders); the
// process forms run on the render thread; getCompression and the getters on any thread. Every
// field is an atomic with relaxed order; the buffer operations read the settings once per block
// (a Settings snapshot) and write level and gain back once per block.

#include "kernel/dsp/SampleLanes.h"

#include <atomic>
#include <cstdint>

class Gate1
{
public:
    // What one block runs with: the derived values, read once per block. Its step functions are
    // the gate's per-sample formulas, for one sample (float) or four (dsp::Float4).
    struct Settings
    {
        float threshold; // linear threshold 0.001..1
        float ratio;     // expansion ratio 1..10
        float attack;    // envelope coefficient per sample
        float release;   // envelope coefficient per sample
        float trim;      // output gain factor 0..2 (0.5 setting = unity)
        float mix;       // wet share 0..1
        bool audition;   // the gate passes what it would remove

        // The envelope after one step toward the key level: the attack coefficient when the key
        // is above the envelope, else (equal levels too) the release one; below
        // dsp::kDenormalFloor it snaps to 0.
        template <class V> static V follow(V level, V key, V attack, V release)
        {
            const V coefficient = dsp::select(key > level, attack, release);
            level = level + coefficient * (key - level);
            return dsp::zeroWhere(level < V(dsp::kDenormalFloor), level);
        }
        template <class V> V follow(V level, V key) const
        {
            return follow(level, key, V(attack), V(release));
        }

        // The key level of the linked forms: |a + b| * 0.5.
        template <class V> static V linkedKey(V a, V b) { return dsp::magnitude(a + b) * V(0.5f); }

        // Where the gate acts: the envelope below the threshold and above dsp::kSilentLevel.
        template <class V> auto acts(V level) const
        {
            return (level < V(threshold)) & (level > V(dsp::kSilentLevel));
        }
        // The gain at an envelope where the gate acts, with or without its square root (the
        // linked forms go without). Elsewhere the value means nothing and is not used.
        template <class V> V gainWhereActing(V level, bool squareRoot) const
        {
            V g = (V(ratio) * (level - V(threshold)) + V(threshold)) / level;
            g = dsp::zeroWhere(g < V(0.f), g);
            return squareRoot ? dsp::squareRoot(g) : g;
        }
        // Sample x with gain g applied (audition, trim and mix included).
        template <class V> V gated(V x, V g) const
        {
            V y = x * g;
            if (audition)
                y = x - y;
            y = y * V(trim);
            return y * V(mix) + x * V(1.f - mix);
        }
    };

    Gate1();
    Gate1(const Gate1&) = delete;
    Gate1& operator=(const Gate1&) = delete;

    // Owner. Store the setting and derive its value in use at once.
    void setThreshold(float value);
    void setRatio(float value);
    void setAttack(float value);
    void setRelease(float value);
    void setTrim(float value);
    // Owner. Stored and read as they are at each block (mix limited to 0..1 there; audition on
    // above 0.5).
    void setMix(float value);
    void setInvert(float value);
    // Owner. Stores the rate (Hz) only; attack and release follow on their next set or on reset.
    // A rate that is not a finite positive number is ignored.
    void setSamplerate(float rate);

    // Owner. Default settings (threshold 1, ratio 1, attack 0, release 0, audition off, mix 1,
    // gain 0.5), then reset.
    void init();
    // Owner. Clears: the envelope to 0 and the gain to 1. Keeps: every stored setting and the
    // rate. Derives again: the values in use from the stored settings (updateParameters).
    void reset();
    // Owner. Derive the values in use from the stored settings.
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
    static float compressionFor(float gain);

    // Any. What runs: the derived values a block starts with now.
    Settings settings() const;
    // Any. The stored settings as they were set (not limited; what runs is settings()).
    float getThresholdSetting() const { return fThreshold.load(std::memory_order_relaxed); }
    float getRatioSetting() const { return fRatio.load(std::memory_order_relaxed); }
    float getAttackSetting() const { return fAttack.load(std::memory_order_relaxed); }
    float getReleaseSetting() const { return fRelease.load(std::memory_order_relaxed); }
    float getTrimSetting() const { return fTrim.load(std::memory_order_relaxed); }
    float getMixSetting() const { return fMix.load(std::memory_order_relaxed); }
    float getInvertSetting() const { return fInvert.load(std::memory_order_relaxed); }
    float getSamplerate() const { return fSamplerate.load(std::memory_order_relaxed); }
    // Any. The envelope and the gain of the latest sample.
    float getLevel() const { return level.load(std::memory_order_relaxed); }
    float getGain() const { return gain.load(std::memory_order_relaxed); }

    // Render. The state a block starts from and hands back; a non-finite envelope is stored as 0
    // (a NaN or infinite key would otherwise leave it non-finite for good).
    struct State
    {
        float level;
        float gain;
    };
    State state() const;
    void setState(const State& state);

    // The derived values, exposed so that their precision can be checked. Each takes its setting
    // limited to 0..1 (a finite value far outside would overflow the formula).
    static float thresholdFor(float setting);
    static float ratioFor(float setting);
    static float coefficientFor(float setting, float samplerate);
    static float trimFor(float setting);
    static float mixFor(float setting);

private:
    // One sample: the envelope's step, then the gain and the gated sample where the gate acts.
    // (Envelope and gain are plain locals of the loop, so that they stay in registers.)
    template <bool kSquareRoot>
    [[gnu::always_inline]] static void step(const Settings& settings, float& level, float& gain, float& x,
                                            float keyLevel)
    {
        level = settings.follow(level, keyLevel);
        gain = 1.f;
        if (!settings.acts(level))
            return;
        gain = settings.gainWhereActing(level, kSquareRoot);
        x = settings.gated(x, gain);
    }

    std::atomic<float> fThreshold;  // setting 0..1
    std::atomic<float> fRatio;      // setting 0..1
    std::atomic<float> fAttack;     // setting 0..1
    std::atomic<float> fRelease;    // setting 0..1
    std::atomic<float> fInvert;     // audition when above 0.5
    std::atomic<float> fMix;        // wet share setting 0..1
    std::atomic<float> fTrim;       // gain setting 0..1, 0.5 is unity
    std::atomic<float> fSamplerate; // Hz
    // The derived values in use (named _Threshold, _Ratio, _Attack, _Release where first
    // described; a leading underscore and a capital is reserved to the implementation in C++).
    std::atomic<float> thresholdValue; // linear threshold 0.001..1
    std::atomic<float> ratioValue;     // expansion ratio 1..10
    std::atomic<float> attackValue;    // envelope coefficient per sample
    std::atomic<float> releaseValue;   // envelope coefficient per sample
    std::atomic<float> level;          // envelope of the key
    std::atomic<float> gain;           // linear gain of the latest sample
    std::atomic<float> trim;           // output gain factor, 2 * fTrim
};

inline Gate1::Settings Gate1::settings() const
{
    return Settings{
        thresholdValue.load(std::memory_order_relaxed), ratioValue.load(std::memory_order_relaxed),
        attackValue.load(std::memory_order_relaxed),    releaseValue.load(std::memory_order_relaxed),
        trim.load(std::memory_order_relaxed),           Gate1::mixFor(fMix.load(std::memory_order_relaxed)),
        fInvert.load(std::memory_order_relaxed) > 0.5f};
}

inline Gate1::State Gate1::state() const
{
    return State{level.load(std::memory_order_relaxed), gain.load(std::memory_order_relaxed)};
}

inline void Gate1::setState(const State& state)
{
    level.store(std::isfinite(state.level) ? state.level : 0.f, std::memory_order_relaxed);
    gain.store(state.gain, std::memory_order_relaxed);
}

inline float Gate1::mixFor(float setting)
{
    return setting < 0.f ? 0.f : (setting > 1.f ? 1.f : setting);
}
