/*
 * Plays the engine's render through a PortAudio stream on the default output device. A scan
 * initialises PortAudio and chooses that device, but lets PortAudio go again at once when its JACK
 * host API is present. format() caches the chosen format. refreshFormat() keeps its scan, with
 * PortAudio still initialised, in kept_ for the next start(). start() takes that kept scan or
 * makes its own, opens the stream and routes each callback to renderPeriod(). Every scan that
 * succeeds is matched by exactly one Pa_Terminate: in format(), dropScan(), a failed start() or
 * stop().
 */
#include "platform/engine/PortAudioDevice.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <cmath>

namespace platform
{
namespace
{

// These match the handler signatures ALSA and JACK accept and discard the text they are given.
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

// Rounds up so a latency never yields too few frames: 0.0213 s at 48000 Hz is 1022.4, giving 1023;
// zero or negative seconds give 0.
uint32_t framesIn(double seconds, double rate)
{
    return seconds > 0.0 ? static_cast<uint32_t>(std::ceil(seconds * rate)) : 0;
}

} // namespace

PortAudioDevice::PortAudioDevice(std::optional<AVAudioFormat> format, uint32_t framesPerPeriod)
    : given_(format), framesPerPeriod_(framesPerPeriod), format_(format)
{
}

PortAudioDevice::~PortAudioDevice()
{
    stop();
}

// On true PortAudio is left initialised and the caller owes a Pa_Terminate; on false it is not
// initialised, either because Pa_Initialize failed or because it was let go below.
bool PortAudioDevice::scan(Choice& choice, std::string& error) const
{
    quietBackEnds();
    if (const PaError status = Pa_Initialize(); status != paNoError)
    {
        error = Pa_GetErrorText(status);
        return false;
    }
    // A JACK server answered PortAudio (it started since JACK was last asked): its client is let go
    // at once, before the server can go away under it.
    const bool jack = Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0;
    // Stored on every successful initialisation, so a later scan without JACK clears the flag
    // again.
    jackAppeared_.store(jack);
    if (jack)
    {
        Pa_Terminate();
        error = kJackAppearedText;
        return false;
    }
    choice = Choice{};
    choice.device = Pa_GetDefaultOutputDevice();
    // Without a default device, choice keeps Choice's defaults (device -1), which start() later
    // refuses.
    if (choice.device != paNoDevice)
        if (const PaDeviceInfo* info = Pa_GetDeviceInfo(choice.device))
        {
            // A non-positive default rate leaves Choice's fallback rate in place.
            if (info->defaultSampleRate > 0.0)
                choice.rate = info->defaultSampleRate;
            choice.highLatency = info->defaultHighOutputLatency;
        }
    return true;
}

AVAudioFormat PortAudioDevice::formatFor(const Choice& choice) const
{
    return given_ ? *given_ : AVAudioFormat(choice.rate, 2);
}

AVAudioFormat PortAudioDevice::format() const
{
    std::lock_guard lock(formatMutex_);
    if (!format_)
    {
        Choice choice;
        std::string error;
        if (scan(choice, error))
        {
            format_ = formatFor(choice);
            // No start follows this scan, so its initialisation is ended here.
            Pa_Terminate();
        }
        else
            format_ = AVAudioFormat(kRateWithoutDevice, 2);
    }
    return *format_;
}

AVAudioFormat PortAudioDevice::refreshFormat()
{
    std::lock_guard lock(formatMutex_);
    // While a stream plays, no rescan happens and the format stays the stream's.
    if (stream_)
        return *format_;
    // Drops an earlier kept scan first, so at most one kept scan holds PortAudio initialised.
    dropScan();
    Choice choice;
    std::string error;
    if (scan(choice, error))
    {
        kept_ = choice;
        format_ = formatFor(choice);
        // For example, a high latency of 0.0427 s at 48000 Hz expects calls of up to 2050 frames
        // until a stream reports its own latency.
        expectedCall_.store(framesIn(choice.highLatency, format_->sampleRate()));
    }
    else
        format_ = given_ ? *given_ : AVAudioFormat(kRateWithoutDevice, 2);
    return *format_;
}

void PortAudioDevice::dropScan()
{
    if (!kept_)
        return;
    kept_.reset();
    Pa_Terminate();
}

uint32_t PortAudioDevice::largestCall() const
{
    if (framesPerPeriod_)
        return framesPerPeriod_;
    return std::max(expectedCall_.load(), largestSeen_.load(std::memory_order_relaxed));
}

struct PortAudioCallback
{
    // The buffer is non-interleaved, so it arrives as an array of channel pointers; paContinue
    // keeps the stream running until stop().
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
    const auto count = static_cast<uint32_t>(frames);
    if (count > largestSeen_.load(std::memory_order_relaxed))
        largestSeen_.store(count, std::memory_order_relaxed); // the only writer
}

bool PortAudioDevice::start(AudioDeviceRenderer& renderer, std::string& error)
{
    if (stream_)
        return true;
    // A scan kept from refreshFormat() is this start's; PortAudio stays initialised for it.
    Choice choice;
    // The kept initialisation now belongs to this start; resetting kept_ keeps dropScan() from
    // terminating it a second time.
    if (kept_)
    {
        choice = *kept_;
        kept_.reset();
    }
    else if (!scan(choice, error))
        return false;
    const AVAudioFormat wanted = format(); // the graph's: a scan of this start's own only chooses
    if (choice.device == paNoDevice)
    {
        // Ends this scan's initialisation, since no stream will hold it.
        Pa_Terminate();
        error = Pa_GetErrorText(paDeviceUnavailable);
        return false;
    }
    PaStreamParameters parameters{};
    parameters.device = choice.device;
    parameters.channelCount = static_cast<int>(wanted.channelCount());
    parameters.sampleFormat = paFloat32 | paNonInterleaved;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(choice.device);
    parameters.suggestedLatency = info ? info->defaultLowOutputLatency : 0.01;
    renderer_ = &renderer;
    channels_ = wanted.channelCount();
    // The counters are reset before the stream opens, so the callbacks count from this start
    // alone.
    frames_.store(0);
    underflows_.store(0);
    largestSeen_.store(0);
    PaStream* stream = nullptr;
    PaError status = Pa_OpenStream(&stream, nullptr, &parameters, wanted.sampleRate(),
                                   framesPerPeriod_ ? framesPerPeriod_ : paFramesPerBufferUnspecified,
                                   paNoFlag, &PortAudioCallback::call, this);
    if (status == paNoError)
    {
        // Only raises the expectation: an output latency of 0.1 s at 44100 Hz gives 4410 frames.
        if (const PaStreamInfo* streamInfo = Pa_GetStreamInfo(stream))
            expectedCall_.store(
                std::max(expectedCall_.load(), framesIn(streamInfo->outputLatency, wanted.sampleRate())));
        status = Pa_StartStream(stream);
        if (status != paNoError)
            Pa_CloseStream(stream);
    }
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
    {
        dropScan();
        return;
    }
    auto* stream = static_cast<PaStream*>(stream_);
    // The stream is stopped before it is closed, so no callback is still running when renderer_ is
    // cleared.
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    Pa_Terminate();
    stream_ = nullptr;
    renderer_ = nullptr;
}

} // namespace platform
