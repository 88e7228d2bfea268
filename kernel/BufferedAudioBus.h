#pragma once
// A bus paired with a PCM buffer large enough for the largest render call. Allocation happens only
// in the render-resource phase; the render thread then only re-points buffer lists.
//
// Threads: init, allocateRenderResources and deallocateRenderResources on the control thread,
// never during a render call.

#include "platform/audio/AUAudioUnitBus.h"
#include "platform/audio/AVAudioFormat.h"
#include "platform/audio/AVAudioPCMBuffer.h"
#include "platform/audio/AudioRecords.h"

#include <memory>

class BufferedAudioBus
{
public:
    BufferedAudioBus() = default;
    BufferedAudioBus(const BufferedAudioBus&) = delete;
    BufferedAudioBus& operator=(const BufferedAudioBus&) = delete;

    // Control. A new bus with the format (none when the format is not valid) and the channel limit;
    // drops any buffer.
    void init(const platform::AVAudioFormat& format, platform::AVAudioChannelCount maxChannels);
    // Control. A new zero-filled buffer of the bus's current format, capacity frames per channel.
    void allocateRenderResources(platform::AUAudioFrameCount capacity);
    // Control. Drops the buffer; both lists become null. Harmless when nothing is allocated.
    void deallocateRenderResources();

    const std::shared_ptr<platform::AUAudioUnitBus>& bus() const { return bus_; }
    // Capacity of the buffer, frames (0 before the first allocation).
    platform::AUAudioFrameCount maxFrames() const { return maxFrames_; }
    const std::shared_ptr<platform::AVAudioPCMBuffer>& pcmBuffer() const { return pcmBuffer_; }
    // The buffer's fixed layout; null while nothing is allocated.
    const platform::AudioBufferList* originalAudioBufferList() const { return originalAudioBufferList_; }
    // The list handed to the host's pull (which may re-point it); null while nothing is allocated.
    platform::AudioBufferList* mutableAudioBufferList() const { return mutableAudioBufferList_; }

private:
    std::shared_ptr<platform::AUAudioUnitBus> bus_;
    platform::AUAudioFrameCount maxFrames_ = 0;
    std::shared_ptr<platform::AVAudioPCMBuffer> pcmBuffer_;
    const platform::AudioBufferList* originalAudioBufferList_ = nullptr;
    platform::AudioBufferList* mutableAudioBufferList_ = nullptr;
};
