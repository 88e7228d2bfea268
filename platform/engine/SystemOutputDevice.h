#pragma once
// The machine's sound output, as the host plays it: JACK's whenever a JACK server answers
// (JackDevice), else ALSA's default output (AlsaDevice), which is asked only when no JACK server is
// there at all (JackDevice::Answer::noServer) and never talks to JACK itself. Chosen again each time
// the format is asked for (each start asks), so a server started, stopped or restarted at another rate
// since the last Play is followed; one that starts after JACK was asked is found at the next start.
//
// A JACK server that is there but slow to answer, refuses the client or goes away while it is asked is
// not passed over for the default output: the start fails with JackDevice's line, and the next start
// asks again.
//
// Threads: as AudioDevice: format, refreshFormat, start and stop on control threads, one at a time;
// outputLost and largestCall on any thread.

#include "platform/audio/AudioDevice.h"
#include "platform/engine/AlsaDevice.h"
#include "platform/engine/JackDevice.h"

#include <atomic>
#include <memory>

namespace platform
{

class SystemOutputDevice : public AudioDevice
{
public:
    SystemOutputDevice();
    explicit SystemOutputDevice(JackDevice::Options jack);

    AVAudioFormat format() const override;
    AVAudioFormat refreshFormat() override;
    bool start(AudioDeviceRenderer& renderer, std::string& error) override;
    void stop() override;
    bool outputLost() const override;
    uint32_t largestCall() const override;

    // Whether the last choice was JACK's output (any thread).
    bool playsToJack() const { return onJack_.load(); }
    JackDevice& jack() { return *jack_; }
    AlsaDevice& alsa() { return *alsa_; }

private:
    AudioDevice& chosen() const;

    const std::unique_ptr<JackDevice> jack_;
    const std::unique_ptr<AlsaDevice> alsa_;
    std::atomic<bool> onJack_{true};
    bool asked_ = false; // refreshFormat() chose since the last start
};

} // namespace platform
