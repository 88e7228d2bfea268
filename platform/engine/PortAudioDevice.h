#pragma once
// Real sound through PortAudio, on the system's default output device (ALSA's default on Linux,
// and through ALSA's plug-in PulseAudio or PipeWire). start() opens a non-interleaved float stream of
// the device's format with the period the host API prefers, or a fixed one when given; the stream's
// callback is the engine's render.
//
// JACK: this device is for a machine where no JACK server answers (JackDevice plays to one; see
// SystemOutputDevice.h). PortAudio's JACK host API, which would hold a client of a server that can go
// away and cannot let it go again, is never kept: a scan that finds it initialised (a server started
// between the last look and this one) lets PortAudio go at once and answers jackAppeared().
//
// Scan: PortAudio lists the devices when it is initialised, and only then. refreshFormat() scans
// afresh and keeps PortAudio initialised for the start that follows; start() without one scans
// itself. The first format() without any scan makes one and lets PortAudio go again. While no stream
// is open and no scan is kept, PortAudio is not initialised.
//
// Format: stereo at the rate given, else at the default device's own default rate, as found by the
// last scan; 48 kHz when there is no output device.
//
// Largest call: the fixed period when given; else what the stream's latency holds (the most a host
// buffer may hand over), or, before a stream is open, the device's high latency; and never less
// than the largest call seen.
//
// Console: ALSA's and JACK's own error and information lines (their probing on a machine without a
// sound device) are dropped while PortAudio is used; failures still reach the caller as text.
//
// Failure: start answers false with PortAudio's text ("Device unavailable" when there is no device
// at all), or "a JACK server started: it plays there" when a scan met one; nothing else happens.
//
// Threads: format, refreshFormat, start and stop on control threads, one at a time; framesRendered,
// underflows, largestCall and jackAppeared on any thread.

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
    AVAudioFormat refreshFormat() override;
    bool start(AudioDeviceRenderer& renderer, std::string& error) override;
    void stop() override;
    uint32_t largestCall() const override;

    // Frames the stream's callback has rendered since the last start (any thread).
    int64_t framesRendered() const { return frames_.load(std::memory_order_relaxed); }
    // Callbacks that reported an output underflow since the last start (any thread).
    int64_t underflows() const { return underflows_.load(std::memory_order_relaxed); }
    // Whether the last scan met PortAudio's JACK host API (a JACK server answered it), and so let
    // PortAudio go (any thread).
    bool jackAppeared() const { return jackAppeared_.load(); }
    static constexpr const char* kJackAppearedText = "a JACK server started: it plays there";

private:
    friend struct PortAudioCallback;
    // The device a scan chooses, with its default rate and high latency; no device: index -1.
    struct Choice
    {
        int device = -1;
        double rate = kRateWithoutDevice;
        double highLatency = 0.0;
    };

    // Initialises PortAudio (a fresh device list) and chooses the output. False with PortAudio's
    // text when it cannot be initialised, or with kJackAppearedText (PortAudio let go again) when
    // its JACK host API came up.
    bool scan(Choice& choice, std::string& error) const;
    // The format for a scan's choice (the given format wins).
    AVAudioFormat formatFor(const Choice& choice) const;
    // Lets a kept scan go (PortAudio terminated).
    void dropScan();
    // The stream's callback: one period.
    void renderPeriod(unsigned long frames, float* const* channels, bool underflow) noexcept;

    const std::optional<AVAudioFormat> given_;
    const uint32_t framesPerPeriod_;
    mutable std::mutex formatMutex_;
    mutable std::optional<AVAudioFormat> format_; // the last scan's
    std::optional<Choice> kept_;                  // a scan kept for the next start (initialised)
    void* stream_ = nullptr;
    AudioDeviceRenderer* renderer_ = nullptr;
    uint32_t channels_ = 2; // the open stream's
    mutable std::atomic<bool> jackAppeared_{false};
    std::atomic<uint32_t> expectedCall_{0}; // the largest call the chosen device or stream may make
    std::atomic<uint32_t> largestSeen_{0};
    std::atomic<int64_t> frames_{0};
    std::atomic<int64_t> underflows_{0};
};

} // namespace platform
