/*
 * Gives the host a buffer list for each input pull. pullInput checks for a callback and an
 * allocated buffer, restores the mutable list from the buffer's own layout, then lets the callback
 * fill or re-point it.
 */
#include "kernel/BufferedInputBus.h"

using namespace platform;

void BufferedInputBus::prepareInputBufferList()
{
    if (originalAudioBufferList() == nullptr || mutableAudioBufferList() == nullptr)
        return;
    // Always the full capacity in 32-bit floats, whatever frameCount the pull asks for: 512 frames
    // give 2048 bytes.
    const uint32_t byteSize = maxFrames() * static_cast<uint32_t>(sizeof(float));
    // A previous pull may have re-pointed or shrunk these entries, so each one is restored on
    // every call.
    mutableAudioBufferList()->mNumberBuffers = originalAudioBufferList()->mNumberBuffers;
    for (uint32_t i = 0; i < originalAudioBufferList()->bufferCount(); ++i)
    {
        mutableAudioBufferList()->mBuffers[i].mNumberChannels =
            originalAudioBufferList()->mBuffers[i].mNumberChannels;
        mutableAudioBufferList()->mBuffers[i].mData = originalAudioBufferList()->mBuffers[i].mData;
        mutableAudioBufferList()->mBuffers[i].mDataByteSize = byteSize;
    }
}

AUAudioUnitStatus BufferedInputBus::pullInput(AudioUnitRenderActionFlags* actionFlags,
                                              const AudioTimeStamp& timestamp, AUAudioFrameCount frameCount,
                                              NSInteger inputBusNumber,
                                              const AURenderPullInputBlock& pullInputBlock)
{
    // The callback is checked first, so with neither a callback nor a buffer the result is
    // kAudioUnitErr_NoConnection.
    if (!pullInputBlock)
        return kAudioUnitErr_NoConnection;
    if (mutableAudioBufferList() == nullptr)
        return kAudioUnitErr_Uninitialized;
    prepareInputBufferList();
    return pullInputBlock(actionFlags, &timestamp, frameCount, inputBusNumber, mutableAudioBufferList());
}
