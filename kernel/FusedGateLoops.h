#pragma once
// The gate kernel's segment (copy, key filter, gate, meter) in fused loops. Per sample it runs the
// blocks' own formulas (Gate1::Settings, Follower::step, SVFilter4Pole1::stageStep,
// MidSideSplitter), on SIMD lanes where it can, in the same order as copying and then running the
// blocks one after another, so output, meters and block states come out bit for bit the same;
// only the loop structure differs:
// - left and right (or mid and side) run as two SIMD lanes;
// - the key filter runs one of its identical parallel stages (they start equal and see the same
//   input, so they stay equal) and the serial filter, envelope and meter recurrences share one
//   pass, the meter one chunk behind;
// - the gain, division and square root run four samples at a time over the stored envelope. The
//   SIMD division and square root are correctly rounded IEEE operations, like the scalar ones,
//   and the build allows no contraction and no fast-math, so each lane equals the one-sample
//   result. The gain is formed on lanes where the gate does not act too (there it may be
//   infinite or NaN, from an envelope of 0); a select drops it there, so it never reaches an
//   output, a stored gain or the meters;
// - the envelope and meter recurrences take a short form that agrees with the full one until an
//   envelope would snap to zero or a meter would fall below zero; a chunk where that happens is
//   run again in the full form.
// Settings and states live in locals for the segment.
//
// Threads: render only. Holds scratch buffers for one chunk; allocates nothing.

#include "kernel/dsp/BandSplitFilter3.h"
#include "kernel/dsp/Follower.h"
#include "kernel/dsp/Gate2.h"
#include "kernel/dsp/MidSideSplitter.h"

#include <cstdint>

class FusedGateLoops
{
public:
    static constexpr int kChunk = 128; // frames per pass

    FusedGateLoops() = default;
    FusedGateLoops(const FusedGateLoops&) = delete;
    FusedGateLoops& operator=(const FusedGateLoops&) = delete;

    // Render. Copies the input to the output (the same memory, or memory that overlaps neither),
    // gates it in mode 0..3, keyed by itself or (filter) by its band from the key filter, and
    // meters it; n frames, at most 4096.
    void process(int mode, bool filtered, Gate2& gate, BandSplitFilter3& filter, Follower (&followers)[2],
                 const float* inL, const float* inR, float* L, float* R, int n);
    // Render. Meters n frames of the output, left and right together.
    void meter(Follower (&followers)[2], const float* L, const float* R, int n);

    // The key filter's state in the loops' lanes (defined with the loops).
    struct FilterLanes;

private:
    void selfKeyed(int mode, Gate2& gate, Follower (&followers)[2], const float* inL, const float* inR,
                   float* L, float* R, int n);
    template <int kMode>
    void runBand(const FilterLanes& lanes, bool squareRoot, Gate2& gate, Follower (&followers)[2],
                 const float* inL, const float* inR, float* L, float* R, int n);
    template <class Keys>
    void gateAndMeter(Keys& keys, int mode, bool squareRoot, Gate2& gate, Follower (&followers)[2],
                      const float* inL, const float* inR, float* L, float* R, int n);
    void linked(Gate2& gate, Follower (&followers)[2], const float* inL, const float* inR, float* L, float* R,
                int n);

    // Scratch for one chunk (render thread).
    alignas(16) float level_[2][kChunk] = {};
    alignas(16) float key_[2][kChunk] = {};
    alignas(16) float work_[2][kChunk] = {};
};
