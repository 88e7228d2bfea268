/*
 * Splits a stereo block three ways. The constructor and reset bring the four filters to a known
 * state. The edge setters keep the lower edge at or below the upper one and pass each edge to its
 * pair of filters. split runs the high-pass and then the low-pass for each channel into the member
 * buffers.
 */
#include "kernel/dsp/BandSplitFilter3.h"

#include <algorithm>

BandSplitFilter3::BandSplitFilter3()
{
    // The order is rate, reset, then edges: reset puts every filter back to setting 0.5, so the
    // edges must be set after it to take effect.
    setSamplerate(48000.f);
    reset();
    // The lower edge goes first because fCutoff2 still holds its initial 0.66, so 0.333 passes the
    // clamp; 0.666 then stays above it.
    setCutoff1(0.333f);
    setCutoff2(0.666f);
}

void BandSplitFilter3::setSamplerate(float rate)
{
    if (!(rate > 0.f))
    {
        return;
    }
    fSamplerate.store(rate, std::memory_order_relaxed);
    hpf[0].setSamplerate(rate);
    hpf[1].setSamplerate(rate);
    lpf[0].setSamplerate(rate);
    lpf[1].setSamplerate(rate);
}

void BandSplitFilter3::reset()
{
    init();
}

void BandSplitFilter3::init()
{
    clear();
    hpf[0].reset();
    hpf[1].reset();
    lpf[0].reset();
    lpf[1].reset();
}

void BandSplitFilter3::clear()
{
    for (int channel = 0; channel < 2; ++channel)
    {
        std::fill_n(bufferLP[channel], kMaxFrames, 0.f);
        std::fill_n(bufferHP[channel], kMaxFrames, 0.f);
        std::fill_n(bufferBP[channel], kMaxFrames, 0.f);
    }
}

void BandSplitFilter3::setCutoff1(float value)
{
    if (!(value >= 0.f && value <= 1.f))
    {
        return;
    }
    const float upper = fCutoff2.load(std::memory_order_relaxed);
    // The lower edge is clamped to the stored upper edge: with an upper edge of 0.6, a value of
    // 0.8 stores and runs 0.6, and the upper edge does not move.
    const float lower = value > upper ? upper : value;
    fCutoff1.store(lower, std::memory_order_relaxed);
    lpf[0].setCutoff(lower);
    lpf[1].setCutoff(lower);
}

void BandSplitFilter3::setCutoff2(float value)
{
    if (!(value >= 0.f && value <= 1.f))
    {
        return;
    }
    const float lower = fCutoff1.load(std::memory_order_relaxed);
    const float upper = value < lower ? lower : value;
    fCutoff2.store(upper, std::memory_order_relaxed);
    hpf[0].setCutoff(upper);
    hpf[1].setCutoff(upper);
}

void BandSplitFilter3::split(const float* left, const float* right, std::int32_t count)
{
    const std::int32_t n = std::min(count, kMaxFrames);
    if (n <= 0)
    {
        return;
    }
    // High part out, the rest into the band buffer; then the low part out of the band in place.
    hpf[0].processBufferHP(left, bufferHP[0], bufferBP[0], n);
    hpf[1].processBufferHP(right, bufferHP[1], bufferBP[1], n);
    lpf[0].processBufferLP(bufferBP[0], bufferLP[0], bufferBP[0], n);
    lpf[1].processBufferLP(bufferBP[1], bufferLP[1], bufferBP[1], n);
}
