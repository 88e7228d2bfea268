#pragma once
// A pair of envelope gates with a mid/side splitter: the eight buffer operations through which
// the gate kernel runs a stereo segment (stereo, stereo linked, mid/side, mid/side linked; each
// keyed by the signal itself or by separate key buffers). L and R are written in place; key
// buffers are only read.
//
// Threads: processing on the render thread; setSamplerate, init and reset on the thread that owns
// the settings, never while rendering. The gates' own settings follow the rules of Gate1.

#include "kernel/dsp/Gate1.h"
#include "kernel/dsp/MidSideSplitter.h"

#include <atomic>
#include <cstdint>
#include <span>

class Gate2
{
public:
    Gate2();
    Gate2(const Gate2&) = delete;
    Gate2& operator=(const Gate2&) = delete;

    // Owner. Stores the rate (Hz) and passes it to both gates; a rate that is not a finite
    // positive number is ignored.
    void setSamplerate(float rate);
    // Owner. init of both gates, then reset.
    void init();
    // Owner. Resets both gates (envelopes and gains to rest, values in use derived again from
    // their stored settings, which are kept) and clears the splitter's buffers.
    void reset();

    // Render. Each channel gated by itself.
    void processBuffers(float* L, float* R, std::int64_t count);
    // Render. L gated against L+R over the whole block first; then R against R and the already
    // gated L.
    void processBuffersLinked(float* L, float* R, std::int64_t count);
    // Render. Mid and side gated separately, each keyed by itself. At most 4096 frames.
    void processBuffersMidSide(float* L, float* R, std::int64_t count);
    // Render. Mid keyed by itself, side keyed by the mid as split (before the mid is gated).
    // At most 4096 frames.
    void processBuffersMidSideLinked(float* L, float* R, std::int64_t count);
    // Render. L keyed by keyL, R keyed by keyR.
    void processBuffersSidechain(float* L, float* R, const float* keyL, const float* keyR,
                                 std::int64_t count);
    // Render. Both channels keyed by |keyL + keyR| * 0.5, without the gain's square root.
    void processBuffersSidechainLinked(float* L, float* R, const float* keyL, const float* keyR,
                                       std::int64_t count);
    // Render. Mid keyed by keyMid, side keyed by keySide. At most 4096 frames.
    void processBuffersSidechainMidSide(float* L, float* R, const float* keyMid, const float* keySide,
                                        std::int64_t count);
    // Render. Mid and side both keyed by keyMid; keySide is not used. At most 4096 frames.
    void processBuffersSidechainMidSideLinked(float* L, float* R, const float* keyMid, const float* keySide,
                                              std::int64_t count);

    // Any. The first gate (index 0: left or mid) or the second (1: right or side); their
    // settings are set through them.
    Gate1& g(int index) { return gates[index]; }
    const Gate1& g(int index) const { return gates[index]; }
    std::span<Gate1, 2> gatePair() { return gates; }
    std::span<const Gate1, 2> gatePair() const { return gates; }
    float getSamplerate() const { return fSamplerate.load(std::memory_order_relaxed); }
    // Any. The splitter of the mid/side forms (its buffers hold the latest block's mid and side).
    const MidSideSplitter& splitter() const { return ms; }

private:
    Gate1 gates[2];                 // the gate pair (g[0] and g[1] where first described)
    std::atomic<float> fSamplerate; // Hz
    MidSideSplitter ms;             // mid and side of the signal being gated

    static std::int64_t midSideFrames(std::int64_t count);
};
