/*
 * Builds one contiguous, zero-filled block of floats split into one run per channel, and points
 * both buffer lists at it. The fixed list keeps the layout, and channelData() reads from it, so a
 * host re-pointing the mutable list cannot change what channelData() returns.
 */
#include "platform/audio/AVAudioPCMBuffer.h"

#include <cstddef>

namespace platform
{

AVAudioPCMBuffer::AVAudioPCMBuffer(const AVAudioFormat& format, AVAudioFrameCount frameCapacity)
    : format_(format)
{
    // An invalid format allocates nothing and leaves the capacity at 0.
    if (!format.isValid())
        return;
    const uint32_t channels = format.channelCount();
    frameCapacity_ = frameCapacity;
    samples_ = std::make_unique<float[]>(static_cast<size_t>(channels) * frameCapacity); // zero-filled
    original_.mNumberBuffers = channels;
    for (uint32_t c = 0; c < channels; ++c)
    {
        AudioBuffer& buffer = original_.mBuffers[c];
        buffer.mNumberChannels = 1;
        buffer.mDataByteSize = frameCapacity * static_cast<uint32_t>(sizeof(float));
        // Channel c starts c × frameCapacity floats into the block. With 4096 frames, channel 1
        // starts at float 4096 and each buffer is 16384 bytes.
        buffer.mData = samples_.get() + static_cast<size_t>(c) * frameCapacity;
    }
    // Both lists start out identical and share the same memory.
    mutable_ = original_;
}

float* AVAudioPCMBuffer::channelData(AVAudioChannelCount channel)
{
    if (channel >= original_.bufferCount())
        return nullptr;
    return static_cast<float*>(original_.mBuffers[channel].mData);
}

} // namespace platform
