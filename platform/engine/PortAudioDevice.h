#pragma once
// Real sound through PortAudio, which reaches JACK, ALSA and, through ALSA's plug-in, PulseAudio
// and PipeWire. start() opens a non-interleaved float stream of the device's format with the period
// the host API prefers, or a fixed one when given; the stream's callback is the engine's render.
//
// Which output: JACK's while a JACK server answers (PortAudio's JACK host API lists an output device
// only then), else PortAudio's default output device (ALSA's default on Linux). Chosen at each scan.
//
// Scan: PortAudio lists the devices when it is initialised, and only then. refreshFormat() scans
// afresh (a server started, stopped or restarted at another rate since the last scan is seen) and
// keeps PortAudio initialised for the start that follows; start() without one scans itself. The
// first format() without any scan makes one and lets PortAudio go again. While no stream is open
// and no scan is kept, PortAudio is not initialised.
//
// Format: stereo at the rate given, else at the chosen device's own default rate (the server's rate
// when JACK is the device), as found by the last scan; 48 kHz when there is no output device.
//
// A server that goes away: when the JACK server quits while a stream plays (killed, or stopped in
// order), outputLost() answers true and nothing renders; stop() still returns at once (see
// JackShutdownWatch.h) and lets PortAudio go, so that the next start scans for a server again.
//
// Console: ALSA's and JACK's own error and information lines (their probing on a machine without a
// sound device) are dropped while PortAudio is used; failures still reach the caller as text.
//
// Failure: start answers false with PortAudio's text ("Device unavailable" when there is no device
// at all, or when the JACK server went away between the scan and the start); nothing else happens.
//
// Threads: format, refreshFormat, start and stop on control threads, one at a time; outputLost,
// framesRendered and underflows on any thread.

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
    bool outputLost() const override;

    // Frames the stream's callback has rendered since the last start (any thread).
    int64_t framesRendered() const { return frames_.load(std::memory_order_relaxed); }
    // Callbacks that reported an output underflow since the last start (any thread).
    int64_t underflows() const { return underflows_.load(std::memory_order_relaxed); }
    // Whether the last scan chose JACK's output (any thread).
    bool playsToJack() const { return onJack_.load(); }

private:
    friend struct PortAudioCallback;
    // The device a scan chooses, with its default rate; no device: index -1.
    struct Choice
    {
        int device = -1;
        double rate = kRateWithoutDevice;
        bool jack = false;
    };

    // Initialises PortAudio (a fresh device list) and chooses the output. False with PortAudio's
    // text when it cannot be initialised.
    static bool scan(Choice& choice, std::string& error);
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
    std::atomic<bool> onJack_{false};
    std::atomic<bool> streaming_{false}; // a stream is open
    std::atomic<bool> lost_{false};      // its server went away since the last start
    std::atomic<int64_t> frames_{0};
    std::atomic<int64_t> underflows_{0};
};

} // namespace platform
