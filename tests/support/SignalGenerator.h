#pragma once
// Deterministic test signals written into float arrays: sines, seeded noise, decaying bursts and
// silence. The same arguments always give the same samples, on every machine.

#include <cstdint>
#include <span>
#include <vector>

namespace yoxtest
{

class SignalGenerator
{
public:
    // amplitude * sin(2 pi f n / rate + phase) for n = 0 .. size-1 (computed in double).
    static void sine(std::span<float> out, double frequencyHz, double sampleRate, float amplitude = 1.f,
                     double phaseRadians = 0.0);

    // Uniform white noise in [-amplitude, amplitude) from a 64-bit seed; the seed fixes the samples.
    static void noise(std::span<float> out, std::uint64_t seed, float amplitude = 1.f);

    // A sine burst starting every `periodSamples` (>= 1), each decaying exponentially with the
    // given time constant (seconds, > 0) from `amplitude`; the sine restarts at phase 0 in every burst.
    static void decayingBursts(std::span<float> out, double frequencyHz, double sampleRate,
                               std::int64_t periodSamples, double decaySeconds, float amplitude = 1.f);

    // All samples 0.
    static void silence(std::span<float> out);

    // The same, as a fresh vector of `size` samples.
    static std::vector<float> sine(std::size_t size, double frequencyHz, double sampleRate,
                                   float amplitude = 1.f, double phaseRadians = 0.0);
    static std::vector<float> noise(std::size_t size, std::uint64_t seed, float amplitude = 1.f);
};

} // namespace yoxtest
