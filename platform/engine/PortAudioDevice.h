#pragma once
// Real sound: the default output of PortAudio, which reaches ALSA, JACK and, through ALSA's
// plug-in, PulseAudio and PipeWire. start() opens a non-interleaved float stream of the device's
// format (48 kHz stereo unless told otherwise) with the period the host API prefers, or a fixed
// one when given; the stream's callback is the engine's render.
//
// Failure: start answers false with PortAudio's text ("Device unavailable" when there is no
// device at all; "No output device." when PortAudio lists none); nothing else happens.
//
// Threads: start and stop on control threads, one at a time. PortAudio is initialised while a
// stream is open and terminated after it is closed.

#include "platform/audio/AudioDevice.h"

#include <atomic>
#include <cstdint>

namespace platform
{

class PortAudioDevice : public AudioDevice
{
public:
    // framesPerPeriod 0: what the host API prefers.
    explicit PortAudioDevice(AVAudioFormat format = AVAudioFormat(48000.0, 2), uint32_t framesPerPeriod = 0);
    ~PortAudioDevice() override;

    AVAudioFormat format() const override { return format_; }
    bool start(AudioDeviceRenderer& renderer, std::string& error) override;
    void stop() override;

    // Frames the stream's callback has rendered since the last start (any thread).
    int64_t framesRendered() const { return frames_.load(std::memory_order_relaxed); }
    // Callbacks that reported an output underflow since the last start (any thread).
    int64_t underflows() const { return underflows_.load(std::memory_order_relaxed); }

private:
    friend struct PortAudioCallback;
    // The stream's callback: one period.
    void renderPeriod(unsigned long frames, float* const* channels, bool underflow) noexcept;

    AVAudioFormat format_;
    uint32_t framesPerPeriod_;
    void* stream_ = nullptr;
    AudioDeviceRenderer* renderer_ = nullptr;
    std::atomic<int64_t> frames_{0};
    std::atomic<int64_t> underflows_{0};
};

} // namespace platform
