#pragma once
// A host for render tests: its pull callback delivers the next frames of a stereo source signal
// (wrapping around at its end), either copied into the list it is given or by pointing the list
// at the host's own memory (or at memory the test names, such as the output buffers for an
// in-place render). Hostile deliveries: a byte size one frame short of the call, or the list's
// data left null; `status` makes every pull fail. Records the arguments of the latest pull.
// Calling the pull callback allocates nothing; the host must outlive the callbacks it makes.

#include "platform/audio/RenderBlocks.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace yoxtest
{

class FakeHost
{
public:
    enum class Delivery
    {
        copyIntoList,
        repointList,
        shortByteSize, // points the list at host memory but declares one frame less than asked
        nullData,      // points the list's data at nothing and answers noErr
    };

    static constexpr size_t kHostFrames = 8192;

    FakeHost(std::vector<float> left, std::vector<float> right)
        : source_{std::move(left), std::move(right)}, hostMemory_{std::vector<float>(kHostFrames),
                                                                  std::vector<float>(kHostFrames)}
    {
    }
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    platform::AURenderPullInputBlock pullBlock(Delivery delivery = Delivery::copyIntoList)
    {
        return [this, delivery](platform::AudioUnitRenderActionFlags* flags,
                                const platform::AudioTimeStamp* time, platform::AUAudioFrameCount frames,
                                platform::NSInteger bus, platform::AudioBufferList* list)
        { return pull(delivery, flags, time, frames, bus, list); };
    }

    // Where repointList points the two channels (each holding at least the frames of any pull);
    // null for the host's own memory.
    void setRepointTarget(float* left, float* right)
    {
        target_[0] = left;
        target_[1] = right;
    }
    // The source signal of a channel, to change between renders.
    std::vector<float>& source(size_t channel) { return source_[channel]; }

    // The source frame where the next pull starts.
    size_t position = 0;
    // What the pull callback returns; a non-zero status delivers nothing.
    platform::AUAudioUnitStatus status = platform::noErr;

    int calls = 0;
    platform::AudioUnitRenderActionFlags lastFlags = ~0u;
    double lastSampleTime = -1.0;
    platform::AUAudioFrameCount lastFrames = 0;
    platform::NSInteger lastBus = -1;
    platform::AudioBufferList lastListSeen; // the list as it was handed to the pull

    // The source sample of a channel at a frame (wrapping).
    float sourceAt(size_t channel, size_t frame) const
    {
        return source_[channel][frame % source_[channel].size()];
    }

private:
    platform::AUAudioUnitStatus pull(Delivery delivery, platform::AudioUnitRenderActionFlags* flags,
                                     const platform::AudioTimeStamp* time, platform::AUAudioFrameCount frames,
                                     platform::NSInteger bus, platform::AudioBufferList* list)
    {
        ++calls;
        lastFlags = flags ? *flags : ~0u;
        lastSampleTime = time ? time->mSampleTime : -1.0;
        lastFrames = frames;
        lastBus = bus;
        lastListSeen = *list;
        if (status != platform::noErr)
            return status;
        const uint32_t channels = std::min<uint32_t>(list->bufferCount(), 2);
        for (uint32_t c = 0; c < channels; ++c)
        {
            float* target = static_cast<float*>(list->mBuffers[c].mData);
            if (delivery == Delivery::nullData)
            {
                list->mBuffers[c].mData = nullptr;
                continue;
            }
            if (delivery == Delivery::repointList || delivery == Delivery::shortByteSize)
            {
                target = target_[c] != nullptr ? target_[c] : hostMemory_[c].data();
                list->mBuffers[c].mData = target;
                list->mBuffers[c].mDataByteSize =
                    (delivery == Delivery::shortByteSize && frames > 0 ? frames - 1 : frames) * sizeof(float);
            }
            if (target == nullptr)
                continue;
            for (size_t i = 0; i < frames; ++i)
                target[i] = sourceAt(c, position + i);
        }
        position += frames;
        return platform::noErr;
    }

    std::vector<float> source_[2];
    std::vector<float> hostMemory_[2];
    float* target_[2] = {nullptr, nullptr};
};

} // namespace yoxtest
