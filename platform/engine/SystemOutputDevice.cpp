#include "platform/engine/SystemOutputDevice.h"

namespace platform
{

SystemOutputDevice::SystemOutputDevice() : SystemOutputDevice(JackDevice::Options{}) {}

SystemOutputDevice::SystemOutputDevice(JackDevice::Options jack)
    : jack_(std::make_unique<JackDevice>(std::move(jack))), alsa_(std::make_unique<AlsaDevice>())
{
}

AudioDevice& SystemOutputDevice::chosen() const
{
    return onJack_.load() ? static_cast<AudioDevice&>(*jack_) : static_cast<AudioDevice&>(*alsa_);
}

AVAudioFormat SystemOutputDevice::format() const
{
    return chosen().format();
}

AVAudioFormat SystemOutputDevice::refreshFormat()
{
    asked_ = true;
    // JACK first; the default output only when no server is there.
    const AVAudioFormat jack = jack_->refreshFormat();
    if (jack_->answer() != JackDevice::Answer::noServer)
    {
        onJack_.store(true);
        return jack;
    }
    onJack_.store(false);
    return alsa_->refreshFormat();
}

bool SystemOutputDevice::start(AudioDeviceRenderer& renderer, std::string& error)
{
    if (!asked_)
        refreshFormat();
    asked_ = false;
    return chosen().start(renderer, error);
}

void SystemOutputDevice::stop()
{
    jack_->stop();
    alsa_->stop();
}

bool SystemOutputDevice::outputLost() const
{
    return chosen().outputLost();
}

uint32_t SystemOutputDevice::largestCall() const
{
    return chosen().largestCall();
}

} // namespace platform
