#pragma once
// The gate's key filter: splits each channel of a stereo block into the part below the lower
// cutoff, the part above the upper cutoff and the band between them (the key). Each edge is one
// SVFilter4Pole1 per channel: high-pass at the upper cutoff, then low-pass at the lower cutoff on
// what the high-pass left. Cutoffs are normalised settings 0..1 (see SVFilter4Pole1); the band is
// gentle, about 15 dB down well outside it. Buffers hold 4096 frames; longer calls stop there.
//
// Threads: the render thread runs split and reads the buffers; setCutoff1/setCutoff2 may run on
// another thread meanwhile (in the gate kernel they run on the render thread, or while nothing
// renders). setSamplerate, init, reset and clear run while not rendering.

#include "kernel/dsp/SVFilter4Pole1.h"

#include <atomic>
#include <cstdint>

class BandSplitFilter3
{
public:
    static constexpr std::int32_t kMaxFrames = 4096;

    BandSplitFilter3();
    BandSplitFilter3(const BandSplitFilter3&) = delete;
    BandSplitFilter3& operator=(const BandSplitFilter3&) = delete;

    // Control. Hz; stored and passed to the four filters (it does not change their coefficients).
    // A rate that is 0, negative or NaN is ignored.
    void setSamplerate(float rate);
    float getSamplerate() const { return fSamplerate.load(std::memory_order_relaxed); }

    // Control. Same as init.
    void reset();
    // Control. Clears: the six buffers and every filter's stage states. Returns to: cutoff
    // setting 0.5 in all four filters. Keeps: the stored edges fCutoff1/fCutoff2 (so that, until
    // an edge is set again, getCutoff1/getCutoff2 answer edges the filters no longer run) and the
    // sample rate.
    void init();
    // Control. Zeroes the six buffers.
    void clear();

    // Any. Lower cutoff setting 0..1 (anything else, NaN too, is ignored), at most the upper one;
    // sets both low-pass filters.
    void setCutoff1(float value);
    // Any. Upper cutoff setting 0..1 (anything else, NaN too, is ignored), at least the lower one;
    // sets both high-pass filters.
    void setCutoff2(float value);
    // Any. The stored edge settings: what was last set, not necessarily what runs (after reset
    // the filters run at 0.5 until an edge is set again). What runs: getLowPass(c).getCutoff()
    // and getHighPass(c).getCutoff(), or their coefficients.
    float getCutoff1() const { return fCutoff1.load(std::memory_order_relaxed); }
    float getCutoff2() const { return fCutoff2.load(std::memory_order_relaxed); }

    // Render. Filters min(count, 4096) frames of left and right (only read) into the buffers; a
    // count of 0 or less does nothing.
    void split(const float* left, const float* right, std::int32_t count);

    // Render. The band (key) of channel 0 / 1, 4096 frames.
    float* getBPLeft() { return bufferBP[0]; }
    float* getBPRight() { return bufferBP[1]; }
    const float* getBPLeft() const { return bufferBP[0]; }
    const float* getBPRight() const { return bufferBP[1]; }
    // Render. The parts below the lower and above the upper cutoff of a channel (0 or 1).
    const float* getLP(int channel) const { return bufferLP[channel]; }
    const float* getHP(int channel) const { return bufferHP[channel]; }

    // Any. The filters of a channel (0 or 1).
    const SVFilter4Pole1& getLowPass(int channel) const { return lpf[channel]; }
    const SVFilter4Pole1& getHighPass(int channel) const { return hpf[channel]; }

private:
    friend class FusedGateLoops; // runs the key filter inside the gate kernel's fused loops

    // Gains of the three bands in the filter's design; no operation here uses them.
    float fGainLP = 1.f;
    float fGainBP = 1.f;
    float fGainHP = 1.f;
    std::atomic<float> fSamplerate{48000.f};
    std::atomic<float> fCutoff1{0.33f};
    std::atomic<float> fCutoff2{0.66f};
    float bufferLP[2][kMaxFrames] = {};
    float bufferHP[2][kMaxFrames] = {};
    float bufferBP[2][kMaxFrames] = {};
    SVFilter4Pole1 lpf[2];
    SVFilter4Pole1 hpf[2];
};
