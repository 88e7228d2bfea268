#pragma once
// An output device that renders only when asked: render(n) pulls n frames from the engine on the
// caller's thread, keeps them for inspection, and then runs the completions that render left, on
// the same thread. For tests and benchmarks: deterministic, no clock, no sound card.
//
// Threads: one control thread drives start, render and stop.

#include "platform/audio/AudioDevice.h"

#include <vector>

namespace platform
{

class OfflineDevice : public AudioDevice
{
public:
    explicit OfflineDevice(AVAudioFormat format = AVAudioFormat(kRateWithoutDevice, 2)) : format_(format) {}

    AVAudioFormat format() const override { return format_; }
    bool start(AudioDeviceRenderer& renderer, std::string& error) override;
    void stop() override { renderer_ = nullptr; }
    bool deliversCompletions() const override { return true; }

    // Renders `frames` frames (false, nothing rendered, while stopped). With `keep` the frames are
    // appended to output(); without, only the last call's frames are kept (benchmarks).
    bool render(AUAudioFrameCount frames, bool keep = true);
    // Everything kept so far, one vector per channel.
    const std::vector<std::vector<float>>& output() const { return output_; }
    void clearOutput();
    int64_t framesRendered() const { return framesRendered_; }

    // Tests: the next start fails with this text.
    void failNextStart(std::string text) { failure_ = std::move(text); }

private:
    AVAudioFormat format_;
    AudioDeviceRenderer* renderer_ = nullptr;
    std::vector<std::vector<float>> output_;
    std::vector<std::vector<float>> scratch_;
    int64_t framesRendered_ = 0;
    std::string failure_;
};

} // namespace platform
