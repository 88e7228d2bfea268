#pragma once
// The input of one render call as two channel pointers, and a pull-input callback that points the
// list it is given at them (no copy). Benchmark thread only.

#include "platform/audio/AudioRecords.h"
#include "platform/audio/RenderBlocks.h"

namespace yoxbench
{

struct StereoFeed
{
    const float* left = nullptr;
    const float* right = nullptr;
};

// Points the first two buffers of the pulled list at `feed`, which must outlive the callback.
inline platform::AURenderPullInputBlock pullPointingAt(const StereoFeed* feed)
{
    return platform::AURenderPullInputBlock(
        [feed](platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*,
               platform::AUAudioFrameCount frames, platform::NSInteger,
               platform::AudioBufferList* input) -> platform::AUAudioUnitStatus
        {
            if (input == nullptr || input->mNumberBuffers < 2)
                return platform::kAudio_ParamError;
            input->mBuffers[0].mData = const_cast<float*>(feed->left);
            input->mBuffers[1].mData = const_cast<float*>(feed->right);
            input->mBuffers[0].mDataByteSize = frames * sizeof(float);
            input->mBuffers[1].mDataByteSize = frames * sizeof(float);
            return platform::noErr;
        });
}

} // namespace yoxbench
