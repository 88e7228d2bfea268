#include "DrumSignal.h"

#include <algorithm>
#include <cmath>

namespace yoxbench
{

namespace
{

// xorshift64*: small, fast and identical on every platform.
std::uint64_t nextRandom(std::uint64_t& state)
{
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1DULL;
}

// Uniform in [-1, 1).
float noise(std::uint64_t& state)
{
    const auto bits = static_cast<std::uint32_t>(nextRandom(state) >> 40); // 24 bits
    return static_cast<float>(bits) * (2.0f / 16777216.0f) - 1.0f;
}

// Uniform in [0, 1).
float unit(std::uint64_t& state)
{
    return 0.5f * (noise(state) + 1.0f);
}

constexpr std::size_t kStepFrames = 6000; // a sixteenth note at 120 beats per minute, 48 kHz
constexpr float kNoiseFloor = 0.002f;     // about -54 dBFS

enum HitKind
{
    kick,
    snare,
    hat,
};

struct HitShape
{
    float decaySeconds; // time constant of the exponential decay
    float smoothing;    // one-pole low-pass coefficient of the noise (1 = white)
    float highPass;     // share of the previous noise sample subtracted (0 = none)
    float lengthSeconds;
};

constexpr HitShape kShapes[] = {
    {0.120f, 0.08f, 0.0f, 0.60f}, // kick: dark, long
    {0.070f, 0.60f, 0.0f, 0.40f}, // snare: broad band
    {0.018f, 1.00f, 0.9f, 0.12f}, // hat: bright, short
};

} // namespace

DrumSignal::DrumSignal(Shape shape, std::size_t seconds, std::uint64_t seed)
    : left_(seconds * static_cast<std::size_t>(kSampleRate), 0.0f),
      right_(seconds * static_cast<std::size_t>(kSampleRate), 0.0f)
{
    std::uint64_t rng = seed != 0 ? seed : 1;
    addNoiseFloor(rng);
    addHits(rng);
    clip();
    if (shape == Shape::silenceAfterSignal)
        silenceFrom(kSignalSecondsBeforeSilence * static_cast<std::size_t>(kSampleRate));
}

float DrumSignal::peak() const
{
    float peak = 0.0f;
    for (std::size_t i = 0; i < frames(); ++i)
        peak = std::max({peak, std::fabs(left_[i]), std::fabs(right_[i])});
    return peak;
}

double DrumSignal::rms() const
{
    double sum = 0.0;
    for (std::size_t i = 0; i < frames(); ++i)
        sum += double(left_[i]) * left_[i] + double(right_[i]) * right_[i];
    return frames() > 0 ? std::sqrt(sum / (2.0 * static_cast<double>(frames()))) : 0.0;
}

double DrumSignal::shareBelow(float level) const
{
    std::size_t below = 0;
    for (std::size_t i = 0; i < frames(); ++i)
        if (std::fabs(left_[i]) < level && std::fabs(right_[i]) < level)
            ++below;
    return frames() > 0 ? static_cast<double>(below) / static_cast<double>(frames()) : 0.0;
}

void DrumSignal::addNoiseFloor(std::uint64_t& rng)
{
    for (std::size_t i = 0; i < frames(); ++i)
    {
        left_[i] = kNoiseFloor * noise(rng);
        right_[i] = kNoiseFloor * noise(rng);
    }
}

// A one-bar pattern of sixteen steps, varied by chance: kicks on 1 and 3 (sometimes an extra
// one), snares on 2 and 4, hats on most eighths, with random velocities and stereo positions.
void DrumSignal::addHits(std::uint64_t& rng)
{
    const std::size_t steps = frames() / kStepFrames;
    for (std::size_t step = 0; step < steps; ++step)
    {
        const std::size_t inBar = step % 16;
        const std::size_t start = step * kStepFrames;
        if (inBar == 0 || inBar == 8 || (inBar == 10 && unit(rng) < 0.4f))
            addBurst(rng, start, kick, 0.6f + 0.35f * unit(rng), 0.5f);
        if (inBar == 4 || inBar == 12)
            addBurst(rng, start, snare, 0.45f + 0.4f * unit(rng), 0.45f + 0.1f * unit(rng));
        if (inBar % 2 == 0 && unit(rng) < 0.85f)
            addBurst(rng, start, hat, 0.08f + 0.2f * unit(rng), 0.3f + 0.4f * unit(rng));
    }
}

void DrumSignal::addBurst(std::uint64_t& rng, std::size_t start, int kind, float velocity, float pan)
{
    const HitShape& shape = kShapes[kind];
    const auto length = static_cast<std::size_t>(shape.lengthSeconds * static_cast<float>(kSampleRate));
    const float decayPerFrame = std::exp(-1.0f / (shape.decaySeconds * static_cast<float>(kSampleRate)));
    const float gainLeft = velocity * std::sqrt(1.0f - pan);
    const float gainRight = velocity * std::sqrt(pan);
    // Dark noise loses level in the low-pass; bring it back up (peaks stay below full scale).
    const float makeUp = 1.0f / std::sqrt(shape.smoothing);
    float envelope = 1.0f;
    float smoothed = 0.0f;
    float previous = 0.0f;
    for (std::size_t i = 0; i < length && start + i < frames(); ++i)
    {
        const float white = noise(rng);
        smoothed += shape.smoothing * (white - smoothed);
        const float sample = (smoothed - shape.highPass * previous) * makeUp * envelope;
        previous = smoothed;
        left_[start + i] += gainLeft * sample;
        right_[start + i] += gainRight * sample;
        envelope *= decayPerFrame;
    }
}

void DrumSignal::silenceFrom(std::size_t frame)
{
    std::fill(left_.begin() + static_cast<std::ptrdiff_t>(std::min(frame, frames())), left_.end(), 0.0f);
    std::fill(right_.begin() + static_cast<std::ptrdiff_t>(std::min(frame, frames())), right_.end(), 0.0f);
}

void DrumSignal::clip()
{
    for (std::size_t i = 0; i < frames(); ++i)
    {
        left_[i] = std::clamp(left_[i], -0.99f, 0.99f);
        right_[i] = std::clamp(right_[i], -0.99f, 0.99f);
    }
}

} // namespace yoxbench
