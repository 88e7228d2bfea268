#include "platform/engine/PortAudioDevice.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

namespace platform
{
namespace
{

void dropAlsaLine(const char*, int, const char*, int, const char*, ...) {}
void dropJackLine(const char*) {}

// Before each Pa_Initialize: the back ends' own console lines go nowhere. (PortAudio's JACK host
// API installs its own, equally quiet, error handler while it initialises.)
void quietBackEnds()
{
    snd_lib_error_set_handler(&dropAlsaLine);
    jack_set_error_function(&dropJackLine);
    jack_set_info_function(&dropJackLine);
}

} // namespace

PortAudioDevice::PortAudioDevice(std::optional<AVAudioFormat> format, uint32_t framesPerPeriod)
    : format_(format), framesPerPeriod_(framesPerPeriod)
{
}

PortAudioDevice::~PortAudioDevice()
{
    stop();
}

double PortAudioDevice::defaultOutputRate()
{
    quietBackEnds();
    if (Pa_Initialize() != paNoError)
        return kRateWithoutDevice;
    double rate = kRateWithoutDevice;
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    if (device != paNoDevice)
        if (const PaDeviceInfo* info = Pa_GetDeviceInfo(device); info && info->defaultSampleRate > 0.0)
            rate = info->defaultSampleRate;
    Pa_Terminate();
    return rate;
}

AVAudioFormat PortAudioDevice::format() const
{
    std::lock_guard lock(formatMutex_);
    if (!format_)
        format_ = AVAudioFormat(defaultOutputRate(), 2);
    return *format_;
}

struct PortAudioCallback
{
    static int call(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags flags, void* self)
    {
        static_cast<PortAudioDevice*>(self)->renderPeriod(frames, static_cast<float* const*>(output),
                                                          (flags & paOutputUnderflow) != 0);
        return paContinue;
    }
};

void PortAudioDevice::renderPeriod(unsigned long frames, float* const* channels, bool underflow) noexcept
{
    if (underflow)
        underflows_.fetch_add(1, std::memory_order_relaxed);
    renderer_->renderDevice(static_cast<AUAudioFrameCount>(frames), channels, channels_);
    frames_.fetch_add(static_cast<int64_t>(frames), std::memory_order_relaxed);
}

bool PortAudioDevice::start(AudioDeviceRenderer& renderer, std::string& error)
{
    if (stream_)
        return true;
    const AVAudioFormat wanted = format();
    quietBackEnds();
    PaError status = Pa_Initialize();
    if (status != paNoError)
    {
        error = Pa_GetErrorText(status);
        return false;
    }
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    if (device == paNoDevice)
    {
        Pa_Terminate();
        error = Pa_GetErrorText(paDeviceUnavailable);
        return false;
    }
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = static_cast<int>(wanted.channelCount());
    parameters.sampleFormat = paFloat32 | paNonInterleaved;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    parameters.suggestedLatency = info ? info->defaultLowOutputLatency : 0.01;
    renderer_ = &renderer;
    channels_ = wanted.channelCount();
    frames_.store(0);
    underflows_.store(0);
    PaStream* stream = nullptr;
    status = Pa_OpenStream(&stream, nullptr, &parameters, wanted.sampleRate(),
                           framesPerPeriod_ ? framesPerPeriod_ : paFramesPerBufferUnspecified, paNoFlag,
                           &PortAudioCallback::call, this);
    if (status == paNoError && (status = Pa_StartStream(stream)) != paNoError)
        Pa_CloseStream(stream);
    if (status != paNoError)
    {
        error = Pa_GetErrorText(status);
        Pa_Terminate();
        renderer_ = nullptr;
        return false;
    }
    stream_ = stream;
    return true;
}

void PortAudioDevice::stop()
{
    if (!stream_)
        return;
    auto* stream = static_cast<PaStream*>(stream_);
    Pa_StopStream(stream); // returns after the last callback
    Pa_CloseStream(stream);
    Pa_Terminate();
    stream_ = nullptr;
    renderer_ = nullptr;
}

} // namespace platform
