#pragma once
// A PCM buffer: one zero-filled run of frameCapacity floats per channel of its format. It offers
// two buffer lists over the same memory: audioBufferList(), its fixed layout, and
// mutableAudioBufferList(), which a host may re-point. Allocates only when built (control thread);
// the lists may then be used on the render thread.

#include "platform/audio/AVAudioFormat.h"
#include "platform/audio/AudioRecords.h"

#include <memory>

namespace platform
{

class AVAudioPCMBuffer
{
public:
    // An invalid format gives a buffer with no channels and no capacity.
    AVAudioPCMBuffer(const AVAudioFormat& format, AVAudioFrameCount frameCapacity);
    AVAudioPCMBuffer(const AVAudioPCMBuffer&) = delete;
    AVAudioPCMBuffer& operator=(const AVAudioPCMBuffer&) = delete;

    const AVAudioFormat& format() const { return format_; }
    AVAudioFrameCount frameCapacity() const { return frameCapacity_; }

    const AudioBufferList* audioBufferList() const { return &original_; }
    AudioBufferList* mutableAudioBufferList() { return &mutable_; }

    // The samples of one channel (capacity frames), null past the channel count.
    float* channelData(AVAudioChannelCount channel);

private:
    AVAudioFormat format_;
    AVAudioFrameCount frameCapacity_ = 0;
    std::unique_ptr<float[]> samples_;
    AudioBufferList original_;
    AudioBufferList mutable_;
};

} // namespace platform
