#pragma once
// A pair of envelope gates with a mid/side splitter: the eight buffer operations through which
// the gate kernel runs a stereo segment (stereo, stereo linked, mid/side, mid/side linked; each
// keyed by the signal itself or by separate key buffers). L and R are written in place; key
// buffers are only read.
//
// Threads: processing on the render thread; setSamplerate, init and reset on the main thread
// while not rendering. The gates' own settings follow the rules of Gate1.

#include "kernel/dsp/Gate1.h"
#include "kernel/dsp/MidSideSplitter.h"

#include <atomic>
#include <cstdint>

class Gate2
{
public:
    Gate2();
    Gate2(const Gate2&) = delete;
    Gate2& operator=(const Gate2&) = delete;

    // Main. Stores the rate (Hz) and passes it to both gates; a rate that is not a finite
    // positive number is ignored.
    void setSamplerate(float rate);
    // Main. init of both gates, then reset.
    void init();
    // Main. reset of both gates and of the splitter.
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

    Gate1 g[2];                     // first gate (left or mid), second gate (right or side)
    std::atomic<float> fSamplerate; // Hz
    MidSideSplitter ms;             // mid and side of the signal being gated

private:
    static std::int64_t midSideFrames(std::int64_t count);
};
