/*
 * Checks BufferListShape::fits, which decides whether an AudioBufferList suits a render call. The
 * first two shape values bound the buffer count from below and above, and a nonzero third value
 * lets null buffers through. Every non-null buffer must hold the requested frames at 4 bytes per
 * sample.
 */
#include "platform/audio/BufferListShape.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace
{

// Two buffers of 64 samples each, the first null when asked.
AudioBufferList stereo(bool firstNull = false, uint32_t secondBytes = 256)
{
    // static keeps the sample memory alive after the function returns, so the returned pointers
    // stay valid.
    static float samples[2][64];
    AudioBufferList list{};
    list.mNumberBuffers = 2;
    list.mBuffers[0] = {1, 256, firstNull ? nullptr : samples[0]};
    list.mBuffers[1] = {1, secondBytes, samples[1]};
    return list;
}

TEST(BufferListShape, CountsBuffersAndChecksEachOneAgainstTheCall)
{
    struct Case
    {
        const char* what;
        AudioBufferList list;
        BufferListShape shape;
        AUAudioFrameCount frames;
        bool fits;
    };
    AudioBufferList tooMany = stereo();
    // A count of 9 is past mBuffers' capacity, so the list fails even with an empty shape.
    tooMany.mNumberBuffers = AudioBufferList::kMaxBuffers + 1;
    // 64 frames need 64 × 4 = 256 bytes, so 252 bytes is one sample short, while 63 frames need
    // exactly 252. A null buffer's declared size is not checked. Zero frames need zero bytes, so a
    // 0-byte buffer fits. 0xFFFFFFFF frames × 4 would wrap a 32-bit product, yet the call must
    // still be refused.
    const Case cases[] = {
        {"both buffers hold the call", stereo(), {2, 2, 0}, 64, true},
        {"a buffer one sample short", stereo(false, 252), {2, 2, 0}, 64, false},
        {"shorter calls fit", stereo(false, 252), {2, 2, 0}, 63, true},
        {"a null buffer where none may be", stereo(true), {2, 2, 0}, 64, false},
        {"a null buffer the caller points elsewhere", stereo(true), {2, 2, 1}, 64, true},
        {"a null buffer's declared size does not count", stereo(true, 256), {2, 2, 2}, 64, true},
        {"fewer buffers than needed", stereo(), {3, 8, 0}, 64, false},
        {"more buffers than allowed", stereo(), {1, 1, 0}, 64, false},
        {"a count past the list's capacity", tooMany, {}, 64, false},
        {"no frames: any sizes", stereo(false, 0), {2, 2, 0}, 0, true},
        {"the largest call does not overflow the byte count", stereo(), {2, 2, 0}, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shape.fits(c.list, c.frames), c.fits) << c.what;
}

} // namespace
