#pragma once
// A look-ahead brick-wall peak limiter: the signal is delayed by the look-ahead, and the gain that
// keeps every output sample within the ceiling of 1.0 (0 dBFS sample peak) is in place before each
// peak leaves the delay. Every channel gets the same gain, so the stereo image holds.
//
// Per frame n, with x' the input times the pre-gain:
//   p = largest |x'| over the channels            non-finite input samples count, and play, as 0
//   r = p > 1 ? 1 / p : 1                         the gain this frame needs
//   m = smallest r of the last L + 1 frames       the hold: covers every frame the average reaches
//   e = m <= e[n-1] ? m : m + a (e[n-1] - m)      instant attack, exponential release,
//                                                 a = exp(-1 / (decay * rate)); e reaches m
//                                                 exactly once within float precision of it
//   g = mean of e over the last L frames          the attack: a ramp L frames long
//   y = x'[n - L] * g, clamped to [-1, 1]
// Every e that the mean of a peak's output frame takes in lies within that peak's hold, so g never
// exceeds the peak's r and the output never overshoots; the clamp only absorbs rounding.
// L = round(attack * rate), at least 1, is the latency in frames. Below the ceiling the output is
// exactly the pre-gained input, L frames late. The release state never turns denormal: a deficit
// far below float precision is let go to 0.
//
// Settings: attack 0.001..0.03 s, decay 0.001..0.06 s, pre-gain -40..+40 dB; values outside are
// clamped, non-finite values ignored. A pre-gain change ramps linearly across the next process
// call; an attack change moves the delay at once, with hold and mean taken over the new lengths of
// the frames already seen. Results do not depend on how a signal is cut into process calls, as long
// as the settings stay.
//
// Threads: prepare and release on a control thread while no process call runs (they allocate).
// Every other entry on the thread that processes (the caller copies its shared settings in before
// a block); none of them allocates, locks or waits.

#include <cstdint>
#include <vector>

class LookaheadLimiter
{
public:
    static constexpr int kMaxChannels = 8;
    static constexpr float kCeiling = 1.0f;
    static constexpr double kMaxSampleRate = 768000.0;

    static constexpr double kMinAttack = 0.001; // seconds
    static constexpr double kMaxAttack = 0.03;  // also the longest look-ahead the buffers hold
    static constexpr double kDefaultAttack = 0.012;
    static constexpr double kMinDecay = 0.001; // seconds
    static constexpr double kMaxDecay = 0.06;
    static constexpr double kDefaultDecay = 0.024;
    static constexpr double kMinPreGainDb = -40.0;
    static constexpr double kMaxPreGainDb = 40.0;
    static constexpr double kDefaultPreGainDb = 0.0;

    LookaheadLimiter();
    LookaheadLimiter(const LookaheadLimiter&) = delete;
    LookaheadLimiter& operator=(const LookaheadLimiter&) = delete;

    // Control. Sizes every buffer for `channels` (1..8) at `sampleRate` (Hz, finite, 0 < rate <=
    // kMaxSampleRate) and the longest look-ahead, then resets. Returns false, changing nothing,
    // for arguments outside those ranges.
    bool prepare(double sampleRate, int channels);
    // Control. Frees the buffers; process then refuses until the next prepare.
    void release();
    bool isPrepared() const { return prepared_; }
    double sampleRate() const { return sampleRate_; }
    int channelCapacity() const { return prepared_ ? channels_ : 0; }

    // Processing thread. Clamped to the ranges above; non-finite values are ignored.
    void setAttack(double seconds);
    void setDecay(double seconds);
    void setPreGainDb(double decibels);
    double attack() const { return attack_; }
    double decay() const { return decay_; }
    double preGainDb() const { return preGainDb_; }

    // Any thread. The look-ahead L in frames for an attack (clamped to its range) at a rate; 0 for
    // a rate that prepare would refuse.
    static int lookaheadFrames(double attack, double sampleRate);

    // Processing thread. The look-ahead L in frames at the prepared rate (0 before prepare); the
    // output is this many frames late.
    int latencyFrames() const { return prepared_ ? lookahead_ : 0; }
    // Processing thread. The gain of the latest frame (1 after reset).
    float currentGain() const { return lastGain_; }

    // Processing thread. Clears the delay line, the hold and the envelopes: gain 1, silence for the
    // next L frames. A pending pre-gain ramp jumps to its end.
    void reset();

    // Processing thread. Limits `frames` frames of `channels` channels from inputs[c] into
    // outputs[c]. An output may be its own input (in place) or any other input, or memory that no
    // input overlaps; partly overlapping buffers are not supported. Returns false, writing nothing,
    // when not prepared, when `channels` is outside 1..channelCapacity() or when a pointer is null.
    bool process(const float* const* inputs, float* const* outputs, int channels, std::uint32_t frames);

private:
    static constexpr std::uint32_t kChunk = 256;            // frames per inner pass
    static constexpr std::uint64_t kResumPeriod = 1u << 16; // frames between exact re-sums
    static_assert(kResumPeriod % kChunk == 0);

    void writeDelay(const float* const* inputs, int channels, std::uint32_t offset, std::uint32_t frames,
                    const float* gains, float gain);
    void holdAndRelease(std::uint32_t frames);
    void readDelay(float* const* outputs, int channels, std::uint32_t offset, std::uint32_t frames);
    void finishHoldSegment();
    void retune(int lookahead);
    void resumEnvelope();
    float detectorAt(std::uint64_t frame) const;
    float releaseCoefficient() const;

    bool prepared_ = false;
    double sampleRate_ = 0.0;
    int channels_ = 0;
    int maxLookahead_ = 0;

    double attack_ = kDefaultAttack;
    double decay_ = kDefaultDecay;
    double preGainDb_ = kDefaultPreGainDb;
    float preGainTarget_ = 1.0f; // linear
    float preGain_ = 1.0f;       // linear, where the last call ended
    int lookahead_ = 1;          // L
    float release_ = 0.0f;       // a

    // Delay line: channels_ rings of delayMask_ + 1 frames each, holding x'.
    std::vector<float> delay_;
    std::uint32_t delayMask_ = 0;
    std::uint64_t frame_ = 0; // frames processed since reset

    // Hold: a running minimum of r kept as a running maximum of q = max(p, 1) over L + 1 frames,
    // in segments of L + 1 frames: the maximum of the window ending at frame n is the larger of the
    // suffix maximum of the previous segment from n + 1 on and the prefix maximum of this one.
    std::vector<float> holdInput_;  // q of the current segment
    std::vector<float> holdSuffix_; // suffix maxima of the previous segment, one sentinel at the end
    int holdPosition_ = 0;
    float holdPrefix_ = 1.0f;

    // Release state: the envelope as its deficit d = m - e below the hold's gain, stepped two
    // frames at a time on even/odd frame counts.
    float heldGain_ = 1.0f;    // m of the latest frame
    float deficit_ = 0.0f;     // d of the latest odd frame
    float pendingStep_ = 0.0f; // m[n] - m[n-1] of the latest frame when it was even

    // Mean: the latest e values in a ring and their running sum.
    std::vector<float> envelope_;
    std::uint32_t envelopeMask_ = 0;
    double envelopeSum_ = 1.0;
    double inverseLookahead_ = 1.0;
    float lastGain_ = 1.0f;

    // Scratch of one chunk.
    std::vector<float> preGains_;
    std::vector<float> detector_;
    std::vector<float> gains_;
};
