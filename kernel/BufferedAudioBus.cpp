#include "kernel/BufferedAudioBus.h"

using namespace platform;

void BufferedAudioBus::init(const AVAudioFormat& format, AVAudioChannelCount maxChannels)
{
    deallocateRenderResources();
    maxFrames = 0;
    bus = AUAudioUnitBus::make(format);
    if (bus)
        bus->setMaximumChannelCount(maxChannels);
}

void BufferedAudioBus::allocateRenderResources(AUAudioFrameCount capacity)
{
    deallocateRenderResources();
    maxFrames = capacity;
    if (!bus)
        return;
    pcmBuffer = std::make_shared<AVAudioPCMBuffer>(bus->format(), capacity);
    originalAudioBufferList = pcmBuffer->audioBufferList();
    mutableAudioBufferList = pcmBuffer->mutableAudioBufferList();
}

void BufferedAudioBus::deallocateRenderResources()
{
    originalAudioBufferList = nullptr;
    mutableAudioBufferList = nullptr;
    pcmBuffer.reset();
}
