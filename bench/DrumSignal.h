#pragma once
// A deterministic stereo test signal for the speed benchmarks: decaying noise bursts on a
// sixteenth-note grid (kick-, snare- and hat-like hits) over a quiet noise floor, 48 kHz,
// non-interleaved float in -1..1. The same seed always gives the same samples.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace yoxbench
{

class DrumSignal
{
public:
    enum class Shape
    {
        drums,              // bursts over the noise floor for the whole length
        silenceAfterSignal, // bursts for the first seconds, then exact digital silence
    };

    static constexpr double kSampleRate = 48000.0;
    static constexpr std::size_t kDefaultSeconds = 60;
    // Seconds of bursts before the silence of Shape::silenceAfterSignal.
    static constexpr std::size_t kSignalSecondsBeforeSilence = 4;

    explicit DrumSignal(Shape shape, std::size_t seconds = kDefaultSeconds, std::uint64_t seed = 0x5eed2026);

    DrumSignal(const DrumSignal&) = delete;
    DrumSignal& operator=(const DrumSignal&) = delete;

    std::size_t frames() const { return left_.size(); }
    const float* left() const { return left_.data(); }
    const float* right() const { return right_.data(); }
    // Largest absolute sample of both channels (for a sanity line in the report).
    float peak() const;
    // Root mean square of both channels together.
    double rms() const;
    // Share 0..1 of frames whose both channels stay below `level` in magnitude.
    double shareBelow(float level) const;

private:
    void addNoiseFloor(std::uint64_t& rng);
    void addHits(std::uint64_t& rng);
    void addBurst(std::uint64_t& rng, std::size_t start, int kind, float velocity, float pan);
    void silenceFrom(std::size_t frame);
    void clip();

    std::vector<float> left_;
    std::vector<float> right_;
};

} // namespace yoxbench
