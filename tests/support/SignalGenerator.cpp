/*
 * Fills float spans with test signals, computed in double and narrowed per sample. The vector
 * overloads make a zeroed vector of the size asked and pass it to the span versions, so both forms
 * give the same samples. Noise comes from its own splitmix64 state rather than a standard
 * distribution, so one seed gives one sequence everywhere.
 */
#include "tests/support/SignalGenerator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace yoxtest
{

namespace
{

// splitmix64: small, fast and the same everywhere (unlike the standard distributions).
std::uint64_t nextRandom(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

void SignalGenerator::sine(std::span<float> out, double frequencyHz, double sampleRate, float amplitude,
                           double phaseRadians)
{
    // Phase advance per sample in radians: 440 Hz at 48000 gives 2π·440/48000 ≈ 0.0576.
    const double step = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    for (std::size_t n = 0; n < out.size(); ++n)
        out[n] = static_cast<float>(amplitude * std::sin(step * static_cast<double>(n) + phaseRadians));
}

void SignalGenerator::noise(std::span<float> out, std::uint64_t seed, float amplitude)
{
    // A local copy of the seed, so every call starts over and two calls with one seed match.
    std::uint64_t state = seed;
    for (float& sample : out)
    {
        // 24 random bits give a float in [0, 1) exactly.
        const double unit = static_cast<double>(nextRandom(state) >> 40) / 16777216.0;
        sample = static_cast<float>(amplitude * (2.0 * unit - 1.0));
    }
}

void SignalGenerator::decayingBursts(std::span<float> out, double frequencyHz, double sampleRate,
                                     std::int64_t periodSamples, double decaySeconds, float amplitude)
{
    // A period below 1 becomes 1, so the modulo never divides by zero; t is then always 0 and
    // every sample is 0.
    const std::int64_t period = std::max<std::int64_t>(periodSamples, 1);
    const double step = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    // A 0.01 s decay at 48000 Hz gives 1/480, so the envelope falls to e^-1 ≈ 0.37 after 480
    // samples.
    const double decayPerSample = 1.0 / (decaySeconds * sampleRate);
    for (std::size_t n = 0; n < out.size(); ++n)
    {
        const double t = static_cast<double>(static_cast<std::int64_t>(n) % period);
        out[n] = static_cast<float>(amplitude * std::exp(-t * decayPerSample) * std::sin(step * t));
    }
}

void SignalGenerator::silence(std::span<float> out)
{
    std::fill(out.begin(), out.end(), 0.f);
}

std::vector<float> SignalGenerator::sine(std::size_t size, double frequencyHz, double sampleRate,
                                         float amplitude, double phaseRadians)
{
    std::vector<float> out(size);
    sine(std::span<float>(out), frequencyHz, sampleRate, amplitude, phaseRadians);
    return out;
}

std::vector<float> SignalGenerator::noise(std::size_t size, std::uint64_t seed, float amplitude)
{
    std::vector<float> out(size);
    noise(std::span<float>(out), seed, amplitude);
    return out;
}

} // namespace yoxtest
