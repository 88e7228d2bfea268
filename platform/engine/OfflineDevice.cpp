/*
 * Runs the test device's render loop: start attaches the renderer unless a test queued a failure,
 * and sizes output() to the current format. Each render fills one scratch buffer per channel,
 * appends it to output() when kept, and then runs the completions. refreshFormat adopts a queued
 * format only while no renderer is attached.
 */
#include "platform/engine/OfflineDevice.h"

namespace platform
{

AVAudioFormat OfflineDevice::refreshFormat()
{
    if (!renderer_)
        format_ = nextFormat_;
    return format_;
}

bool OfflineDevice::start(AudioDeviceRenderer& renderer, std::string& error)
{
    if (!failure_.empty())
    {
        error = std::move(failure_);
        // A moved-from string has no guaranteed contents, so clearing it makes a queued failure
        // fire on one start only.
        failure_.clear();
        return false;
    }
    renderer_ = &renderer;
    output_.resize(format_.channelCount());
    return true;
}

bool OfflineDevice::render(AUAudioFrameCount frames, bool keep)
{
    if (!renderer_)
        return false;
    scratch_.resize(format_.channelCount());
    std::vector<float*> channels;
    for (auto& channel : scratch_)
    {
        channel.resize(frames);
        channels.push_back(channel.data());
    }
    renderer_->renderDevice(frames, channels.data(), static_cast<uint32_t>(channels.size()));
    framesRendered_ += frames;
    if (keep)
        for (std::size_t c = 0; c < scratch_.size(); ++c)
            output_[c].insert(output_[c].end(), scratch_[c].begin(), scratch_[c].end());
    renderer_->deliverCompletions();
    return true;
}

void OfflineDevice::clearOutput()
{
    for (auto& channel : output_)
        channel.clear();
}

} // namespace platform
