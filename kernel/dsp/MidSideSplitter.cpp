/*
 * Keeps two fixed rows, mid and side. split fills them from a stereo pair and mix turns them back
 * into left and right, each clamping the frame count to the rows' size.
 */
#include "kernel/dsp/MidSideSplitter.h"

#include <algorithm>

MidSideSplitter::MidSideSplitter() : buffer{} {}

std::int64_t MidSideSplitter::framesFor(std::int64_t count)
{
    return std::clamp<std::int64_t>(count, 0, kMaxFrames);
}

void MidSideSplitter::split(const float* left, const float* right, std::int64_t count)
{
    const std::int64_t frames = framesFor(count);
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        buffer[0][i] = midOf(l, r);
        buffer[1][i] = sideOf(l, r);
    }
}

void MidSideSplitter::mix(float* left, float* right, std::int64_t count) const
{
    const std::int64_t frames = framesFor(count);
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float mid = buffer[0][i];
        const float side = buffer[1][i];
        left[i] = leftOf(mid, side);
        right[i] = rightOf(mid, side);
    }
}

void MidSideSplitter::clear()
{
    // The two rows lie one after the other, so one fill of 2 * kMaxFrames clears both.
    std::fill(&buffer[0][0], &buffer[0][0] + 2 * kMaxFrames, 0.f);
}

void MidSideSplitter::init()
{
    clear();
}

void MidSideSplitter::reset()
{
    clear();
}
