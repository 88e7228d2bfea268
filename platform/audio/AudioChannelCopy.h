#pragma once
// Copies frames between buffer lists of different channel counts, the one rule every node of the
// engine converts by: a mono source goes to every destination channel, a wider source gives its
// first channels, a narrower one (not mono) leaves the rest silent. Null buffers count as
// silence (source) or are skipped (destination). Render thread: no allocation, no locks.

#include "platform/audio/AudioRecords.h"

#include <cstring>

namespace platform
{

inline void copyChannels(const AudioBufferList& from, AudioBufferList& to, AUAudioFrameCount frames)
{
    const uint32_t sources = from.bufferCount();
    for (uint32_t c = 0; c < to.bufferCount(); ++c)
    {
        auto* out = static_cast<float*>(to.mBuffers[c].mData);
        if (!out)
            continue;
        const uint32_t source = sources == 1 ? 0 : c;
        const auto* in = source < sources ? static_cast<const float*>(from.mBuffers[source].mData) : nullptr;
        if (in == out)
            continue;
        if (in)
            std::memcpy(out, in, frames * sizeof(float));
        else
            std::memset(out, 0, frames * sizeof(float));
    }
}

// Sets every buffer of the list to silence.
inline void silenceChannels(AudioBufferList& list, AUAudioFrameCount frames)
{
    for (uint32_t c = 0; c < list.bufferCount(); ++c)
        if (list.mBuffers[c].mData)
            std::memset(list.mBuffers[c].mData, 0, frames * sizeof(float));
}

} // namespace platform
