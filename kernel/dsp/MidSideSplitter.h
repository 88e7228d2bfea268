#pragma once
// Turns a stereo pair into mid and side buffers and back. Holds at most 4096 frames; longer
// calls stop after 4096.
//
// Threads: render only (init/reset/clear also while not rendering).

#include "kernel/dsp/SampleLanes.h"

#include <cstdint>

class MidSideSplitter
{
public:
    static constexpr std::int64_t kMaxFrames = 4096;

    // The formulas, for one sample (float) or four (dsp::Float4).
    template <class V> static V midOf(V left, V right) { return (left + right) * V(0.5f); }
    template <class V> static V sideOf(V left, V right) { return (left - right) * V(0.5f); }
    template <class V> static V leftOf(V mid, V side) { return mid + side; }
    template <class V> static V rightOf(V mid, V side) { return mid - side; }

    MidSideSplitter();
    MidSideSplitter(const MidSideSplitter&) = delete;
    MidSideSplitter& operator=(const MidSideSplitter&) = delete;

    // Render. mid = (L + R) * 0.5, side = (L - R) * 0.5 for min(count, 4096) frames.
    void split(const float* left, const float* right, std::int64_t count);
    // Render. L = mid + side, R = mid - side for min(count, 4096) frames.
    void mix(float* left, float* right, std::int64_t count) const;

    // Render. The mid (row 0) and side (row 1) buffers, 4096 frames each.
    float* getMid() { return buffer[0]; }
    float* getSide() { return buffer[1]; }
    const float* getMid() const { return buffer[0]; }
    const float* getSide() const { return buffer[1]; }

    // Zero both rows (nothing else is kept). init and reset do the same.
    void clear();
    void init();
    void reset();

private:
    float buffer[2][kMaxFrames];

    static std::int64_t framesFor(std::int64_t count);
};
