#pragma once
// The input bus: pulls each render call's input from the host into its buffer.
//
// Threads: prepareInputBufferList and pullInput on the render thread (they allocate nothing);
// the rest as BufferedAudioBus.

#include "kernel/BufferedAudioBus.h"
#include "platform/audio/RenderBlocks.h"

class BufferedInputBus : public BufferedAudioBus
{
public:
    // Render. Undoes whatever a pull did to the mutable list: the buffer count, channel counts and
    // data pointers of the buffer's own layout, each byte size maxFrames * 4. Nothing before
    // allocation.
    void prepareInputBufferList();

    // Render. Restores the mutable list, then has the pull callback fill it; returns the callback's
    // status unchanged. Without a callback: kAudioUnitErr_NoConnection, the list untouched. Before
    // allocation: kAudioUnitErr_Uninitialized, the callback not called.
    platform::AUAudioUnitStatus pullInput(platform::AudioUnitRenderActionFlags* actionFlags,
                                          const platform::AudioTimeStamp& timestamp,
                                          platform::AUAudioFrameCount frameCount,
                                          platform::NSInteger inputBusNumber,
                                          const platform::AURenderPullInputBlock& pullInputBlock);
};
