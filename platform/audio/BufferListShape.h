#pragma once
// The one check of a buffer list that a render call is about to read or write: how many buffers it
// has, and whether each one holds the call's frames. The audio unit, the kernel adapter and the
// peak limiter all ask it before they touch a sample, so they agree on what a usable list is.
//
// A buffer without data (a null data pointer) passes only at an index below nullDataBelow: the
// caller points it at memory of its own, of the right size, before using it. Every other buffer
// in the list (all bufferCount() of them) must point at samples and declare at least frameCount
// 32-bit floats.
//
// Plain values and a pure function: any thread, also the render thread (no allocation, no lock).

#include "platform/audio/AudioRecords.h"

#include <cstdint>

namespace platform
{

struct BufferListShape
{
    uint32_t minimumBuffers = 0;                            // fewer fail
    uint32_t maximumBuffers = AudioBufferList::kMaxBuffers; // more fail
    uint32_t nullDataBelow = 0;                             // buffers below this index may lack data

    // True when the list has an allowed number of buffers and every one of them either holds
    // frameCount samples or (below nullDataBelow) has no data yet.
    bool fits(const AudioBufferList& list, AUAudioFrameCount frameCount) const noexcept
    {
        const uint32_t count = list.bufferCount();
        if (list.mNumberBuffers < minimumBuffers || list.mNumberBuffers > maximumBuffers)
            return false;
        const uint64_t bytes = uint64_t{frameCount} * sizeof(float);
        for (uint32_t i = 0; i < count; ++i)
        {
            const AudioBuffer& buffer = list.mBuffers[i];
            if (buffer.mData == nullptr ? i >= nullDataBelow : buffer.mDataByteSize < bytes)
                return false;
        }
        return true;
    }
};

} // namespace platform
