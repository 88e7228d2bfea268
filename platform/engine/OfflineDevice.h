#pragma once
// An output device that renders only when asked: render(n) pulls n frames from the engine on the
// caller's thread, keeps them for inspection, and then runs the completions that render left, on
// the same thread. For tests and benchmarks: deterministic, no clock, no sound card.
//
// Format: the one it was made with, until a test sets another (setFormat): as a sound server
// restarted at another rate, the device plays that one from the next refreshFormat() on (the engine
// asks at every start), never while it runs.
// Largest call: 0 (it does not tell) unless a test sets one, so as to model a device period; the
// device does not enforce it (render takes any count): the test renders in calls of at most that.
//
// Threads: control threads, one at a time, drive start, render, stop, refreshFormat and the
// setters; largestCall() is answered on any thread.

#include "platform/audio/AudioDevice.h"

#include <atomic>
#include <vector>

namespace platform
{

class OfflineDevice : public AudioDevice
{
public:
    explicit OfflineDevice(AVAudioFormat format = AVAudioFormat(kRateWithoutDevice, 2))
        : format_(format), nextFormat_(format)
    {
    }

    AVAudioFormat format() const override { return format_; }
    // Takes the format set last (setFormat), if any, and answers it.
    AVAudioFormat refreshFormat() override;
    bool start(AudioDeviceRenderer& renderer, std::string& error) override;
    void stop() override { renderer_ = nullptr; }
    uint32_t largestCall() const override { return largestCall_.load(std::memory_order_relaxed); }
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
    // Tests: the format the device plays from the next refreshFormat() on (see the top).
    void setFormat(AVAudioFormat format) { nextFormat_ = format; }
    // Tests: what largestCall() answers from now on (see the top); 0 for "does not tell".
    void setLargestCall(uint32_t frames) { largestCall_.store(frames, std::memory_order_relaxed); }

private:
    AVAudioFormat format_;
    AVAudioFormat nextFormat_;
    std::atomic<uint32_t> largestCall_{0};
    AudioDeviceRenderer* renderer_ = nullptr;
    std::vector<std::vector<float>> output_;
    std::vector<std::vector<float>> scratch_;
    int64_t framesRendered_ = 0;
    std::string failure_;
};

} // namespace platform
