/*
 * Routes each stereo mode to the two gates. The plain and sidechain forms hand L and R straight to
 * gates 0 and 1. The mid/side forms split into the splitter's rows, gate those rows in place and
 * mix them back into L and R. Rate, init and reset go to both gates, and reset also clears the
 * splitter.
 */
#include "kernel/dsp/Gate2.h"

#include <algorithm>
#include <cmath>

Gate2::Gate2() : fSamplerate(48000.f)
{
    setSamplerate(48000.f);
    init();
}

void Gate2::setSamplerate(float rate)
{
    if (!(rate > 0.f && std::isfinite(rate)))
        return;
    fSamplerate.store(rate, std::memory_order_relaxed);
    gates[0].setSamplerate(rate);
    gates[1].setSamplerate(rate);
}

void Gate2::init()
{
    gates[0].init();
    gates[1].init();
    // Each gate's init already resets it; this reset adds the splitter's clear.
    reset();
}

void Gate2::reset()
{
    gates[0].reset();
    gates[1].reset();
    ms.reset();
}

// A negative count becomes 0, so nothing is split, gated or mixed back; 5000 becomes 4096, and
// frames past 4096 keep their input.
std::int64_t Gate2::midSideFrames(std::int64_t count)
{
    // The splitter holds 4096 frames; the gates must not run past what it split.
    return std::clamp<std::int64_t>(count, 0, MidSideSplitter::kMaxFrames);
}

void Gate2::processBuffers(float* L, float* R, std::int64_t count)
{
    gates[0].processBuffer(L, count);
    gates[1].processBuffer(R, count);
}

void Gate2::processBuffersLinked(float* L, float* R, std::int64_t count)
{
    gates[0].processBufferLinked(L, R, count);
    gates[1].processBufferLinked(R, L, count);
}

void Gate2::processBuffersMidSide(float* L, float* R, std::int64_t count)
{
    const std::int64_t frames = midSideFrames(count);
    ms.split(L, R, frames);
    gates[0].processBuffer(ms.getMid(), frames);
    gates[1].processBuffer(ms.getSide(), frames);
    // mix overwrites the first frames of L and R from the gated rows, so the stereo input is not
    // read again after split.
    ms.mix(L, R, frames);
}

void Gate2::processBuffersMidSideLinked(float* L, float* R, std::int64_t count)
{
    const std::int64_t frames = midSideFrames(count);
    ms.split(L, R, frames);
    // The side is keyed by the mid as split, so it runs before the mid is gated in place.
    gates[1].processBufferSidechain(ms.getSide(), ms.getMid(), frames);
    gates[0].processBuffer(ms.getMid(), frames);
    ms.mix(L, R, frames);
}

void Gate2::processBuffersSidechain(float* L, float* R, const float* keyL, const float* keyR,
                                    std::int64_t count)
{
    // No frame limit here: the gates read count samples straight from the caller's buffers.
    gates[0].processBufferSidechain(L, keyL, count);
    gates[1].processBufferSidechain(R, keyR, count);
}

void Gate2::processBuffersSidechainLinked(float* L, float* R, const float* keyL, const float* keyR,
                                          std::int64_t count)
{
    gates[0].processBufferSidechainLinked(L, R, keyL, keyR, count);
    // linkedKey(keyR, keyL) equals linkedKey(keyL, keyR), so both gates follow the same key;
    // unlike processBuffersLinked, neither key is a gated buffer.
    gates[1].processBufferSidechainLinked(R, L, keyR, keyL, count);
}

void Gate2::processBuffersSidechainMidSide(float* L, float* R, const float* keyMid, const float* keySide,
                                           std::int64_t count)
{
    const std::int64_t frames = midSideFrames(count);
    ms.split(L, R, frames);
    gates[0].processBufferSidechain(ms.getMid(), keyMid, frames);
    gates[1].processBufferSidechain(ms.getSide(), keySide, frames);
    ms.mix(L, R, frames);
}

void Gate2::processBuffersSidechainMidSideLinked(float* L, float* R, const float* keyMid,
                                                 const float* /*keySide*/, std::int64_t count)
{
    const std::int64_t frames = midSideFrames(count);
    ms.split(L, R, frames);
    gates[0].processBufferSidechain(ms.getMid(), keyMid, frames);
    gates[1].processBufferSidechain(ms.getSide(), keyMid, frames);
    ms.mix(L, R, frames);
}
