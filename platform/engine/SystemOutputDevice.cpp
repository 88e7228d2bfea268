#include "platform/engine/SystemOutputDevice.h"

namespace platform
{

SystemOutputDevice::SystemOutputDevice() : SystemOutputDevice(JackDevice::Options{}) {}

SystemOutputDevice::SystemOutputDevice(JackDevice::Options jack)
    : jack_(std::make_unique<JackDevice>(std::move(jack))), portAudio_(std::make_unique<PortAudioDevice>())
{
}

AudioDevice& SystemOutputDevice::chosen() const
{
    return onJack_.load() ? static_cast<AudioDevice&>(*jack_) : static_cast<AudioDevice&>(*portAudio_);
}

AVAudioFormat SystemOutputDevice::format() const
{
    return chosen().format();
}

AVAudioFormat SystemOutputDevice::refreshFormat()
{
    asked_ = true;
    // JACK first; PortAudio only when no server answers, and JACK again should one answer PortAudio.
    for (int look = 0; look < 2; ++look)
    {
        const AVAudioFormat jack = jack_->refreshFormat();
        if (jack_->answer() != JackDevice::Answer::noServer)
        {
            onJack_.store(true);
            return jack;
        }
        onJack_.store(false);
        const AVAudioFormat other = portAudio_->refreshFormat();
        if (!portAudio_->jackAppeared())
            return other;
    }
    return portAudio_->format();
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
    portAudio_->stop();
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
