#pragma once
// Real sound: the default output of PortAudio, which reaches ALSA, JACK and, through ALSA's
// plug-in, PulseAudio and PipeWire. start() opens a non-interleaved float stream of the device's
// format with the period the host API prefers, or a fixed one when given; the stream's callback
// is the engine's render.
//
// Format: stereo at the rate given, else at the default output device's own default rate (the
// server's rate when JACK is the device), asked of PortAudio the first time the format is wanted
// and kept from then on; 48 kHz when there is no output device then.
//
// Console: ALSA's and JACK's own error and information lines (their probing on a machine without
// a sound device) are dropped while PortAudio is used; failures still reach the caller as text.
//
// Failure: start answers false with PortAudio's text ("Device unavailable" when there is no
// device at all; "No output device." when PortAudio lists none); nothing else happens.
//
// Threads: format, start and stop on control threads, one at a time. PortAudio is initialised
// while a stream is open (and briefly while the rate is asked) and terminated after.

#include "platform/audio/AudioDevice.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace platform
{

class PortAudioDevice : public AudioDevice
{
public:
    // format absent: see the top of this file. framesPerPeriod 0: what the host API prefers.
    explicit PortAudioDevice(std::optional<AVAudioFormat> format = std::nullopt,
                             uint32_t framesPerPeriod = 0);
    ~PortAudioDevice() override;

    AVAudioFormat format() const override;
    bool start(AudioDeviceRenderer& renderer, std::string& error) override;
    void stop() override;

    // Frames the stream's callback has rendered since the last start (any thread).
    int64_t framesRendered() const { return frames_.load(std::memory_order_relaxed); }
    // Callbacks that reported an output underflow since the last start (any thread).
    int64_t underflows() const { return underflows_.load(std::memory_order_relaxed); }

    // The default output device's default rate; kRateWithoutDevice when there is none. Control
    // threads; initialises and terminates PortAudio.
    static double defaultOutputRate();

private:
    friend struct PortAudioCallback;
    // The stream's callback: one period.
    void renderPeriod(unsigned long frames, float* const* channels, bool underflow) noexcept;

    mutable std::mutex formatMutex_;
    mutable std::optional<AVAudioFormat> format_; // asked for once when not given
    uint32_t framesPerPeriod_;
    void* stream_ = nullptr;
    AudioDeviceRenderer* renderer_ = nullptr;
    uint32_t channels_ = 2; // the open stream's
    std::atomic<int64_t> frames_{0};
    std::atomic<int64_t> underflows_{0};
};

} // namespace platform
