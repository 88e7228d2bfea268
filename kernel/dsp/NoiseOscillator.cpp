/*
 * Keeps freq equal to the relative rate times the sample rate whenever either one changes; the
 * constructor clears the generator state, then sets 44100 Hz and reapplies the default relative
 * rate of 1.
 */
#include "kernel/dsp/NoiseOscillator.h"

NoiseOscillator::NoiseOscillator()
{
    init();
    setSamplerate(44100.f);
    setFrequency(fFrequency);
}

void NoiseOscillator::init()
{
    noise = 0.f;
    noise2 = 0.f;
    last = 0.f;
    inc = 0.f;
    skip = 0.f;
}

void NoiseOscillator::setSamplerate(float rate)
{
    if (!(rate > 0.f))
    {
        return;
    }
    samplerate = rate;
    // Example: relative rate 1 at 48000 Hz gives freq 48000; the limits below then hold freq
    // within 1 .. rate.
    freq = fFrequency * rate;
    if (freq < 1.f)
    {
        freq = 1.f;
    }
    if (freq > samplerate)
    {
        freq = samplerate;
    }
}

void NoiseOscillator::setFrequency(float f)
{
    fFrequency = f < 0.f ? 0.f : (f > 1.f ? 1.f : f);
    freq = fFrequency * samplerate;
}
