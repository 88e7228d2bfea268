#pragma once
// The gate kernel's segment (copy, gate, meter) in fused loops. Per sample it does the same
// arithmetic, in the same order, as copying and then running the blocks one after another, so
// output, meters and block states come out bit for bit the same; only the loop structure differs:
// left and right run as two SIMD lanes, the serial envelope and meter recurrences share one pass
// (the meter one chunk behind), and the gain, division and square root run four samples at a time
// in a second pass over the stored envelope. Settings and states live in locals for the segment.
//
// Threads: render only. Holds scratch buffers for one chunk; allocates nothing.

#include "kernel/dsp/Follower.h"
#include "kernel/dsp/Gate2.h"

#include <cstdint>

class FusedGateLoops
{
public:
    static constexpr int kChunk = 128; // frames per pass

    FusedGateLoops() = default;
    FusedGateLoops(const FusedGateLoops&) = delete;
    FusedGateLoops& operator=(const FusedGateLoops&) = delete;

    // Render. Copies the input to the output (which may be the same memory, but must not overlap
    // it otherwise), gates it keyed by itself in mode 0..3 and meters it; n frames, at most 4096.
    void processSelfKeyed(int mode, Gate2& gate, Follower (&followers)[2], const float* inL, const float* inR,
                          float* L, float* R, int n);
    // Render. Meters n frames of the output, left and right together.
    void meter(Follower (&followers)[2], const float* L, const float* R, int n);

private:
    void stereoOrMidSide(int mode, Gate2& gate, Follower (&followers)[2], const float* inL, const float* inR,
                         float* L, float* R, int n);
    void linked(Gate2& gate, const float* inL, const float* inR, float* L, float* R, int n);

    alignas(16) float level_[2][kChunk] = {};
    alignas(16) float work_[2][kChunk] = {};
};
