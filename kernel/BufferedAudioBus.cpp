/*
 * Keeps a bus and its render buffer: init replaces the bus and drops any buffer,
 * allocateRenderResources builds a buffer of the bus's format and caches its two lists, and
 * deallocateRenderResources clears the lists before releasing the buffer.
 */
#include "kernel/BufferedAudioBus.h"

using namespace platform;

void BufferedAudioBus::init(const AVAudioFormat& format, AVAudioChannelCount maxChannels)
{
    deallocateRenderResources();
    maxFrames_ = 0;
    bus_ = AUAudioUnitBus::make(format);
    if (bus_)
        bus_->setMaximumChannelCount(maxChannels);
}

void BufferedAudioBus::allocateRenderResources(AUAudioFrameCount capacity)
{
    deallocateRenderResources();
    // Set even without a bus, so maxFrames reports the capacity asked for.
    maxFrames_ = capacity;
    if (!bus_)
        return;
    pcmBuffer_ = std::make_shared<AVAudioPCMBuffer>(bus_->format(), capacity);
    originalAudioBufferList_ = pcmBuffer_->audioBufferList();
    mutableAudioBufferList_ = pcmBuffer_->mutableAudioBufferList();
}

void BufferedAudioBus::deallocateRenderResources()
{
    originalAudioBufferList_ = nullptr;
    mutableAudioBufferList_ = nullptr;
    pcmBuffer_.reset();
}
