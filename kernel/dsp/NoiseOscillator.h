#pragma once
// Noise source of a Modulator. In this plug-in it is only built and configured, never run.
//
// Threads: used by one thread at a time (its owner's).

#include <cstdint>

class NoiseOscillator
{
public:
    NoiseOscillator();

    // Generator state back to 0 (the random seed is kept).
    void init();
    // Hz. Stores the rate and derives freq = relative rate * rate, limited to 1 .. rate.
    // A rate that is 0, negative or NaN is ignored.
    void setSamplerate(float rate);
    // Relative rate 0..1; freq = relative rate * sample rate.
    void setFrequency(float f);

    float getSamplerate() const { return samplerate; }
    float getFrequency() const { return fFrequency; }
    float getFreq() const { return freq; }
    float getVolume() const { return fVolume; }
    std::uint32_t getSeed() const { return randseed; }
    std::int64_t getMode() const { return lMode; }

private:
    std::uint32_t randseed = 33333;
    float fFrequency = 1.f;
    float fVolume = 1.f;
    std::int64_t lMode = 0;
    float samplerate = 44100.f;
    float freq = 44100.f;
    float noise = 0.f;
    float noise2 = 0.f;
    float last = 0.f;
    float inc = 0.f;
    float skip = 0.f;
};
