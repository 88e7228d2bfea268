#pragma once
// Where an audio engine's output goes: a sound card through a sound server, or a test that asks
// for frames itself. The engine is the device's renderer; the device calls it on its render thread
// with non-interleaved float channels in the device's format.
//
// Threads: start and stop on a control thread, one at a time; renderDevice on the device's render
// thread only, between start and the return of stop.
// Failure: start answers false with a line of text naming the cause ("Device unavailable").

#include "platform/audio/AVAudioFormat.h"
#include "platform/audio/AudioRecords.h"

#include <cstdint>
#include <string>

namespace platform
{

// The rate a graph runs at while it has no output device to ask (and a device that finds no sound
// card answers).
constexpr double kRateWithoutDevice = 48000.0;

class AudioDeviceRenderer
{
public:
    virtual ~AudioDeviceRenderer() = default;
    // Render thread. Writes `frames` frames (any count; the renderer splits long requests) into
    // each of `channelCount` channels. Never allocates, locks or waits.
    virtual void renderDevice(AUAudioFrameCount frames, float* const* channels,
                              uint32_t channelCount) noexcept = 0;
    // For devices that render on a thread of their caller (offline rendering): runs the completions
    // the render left, on that thread, after the render call.
    virtual void deliverCompletions() = 0;
};

class AudioDevice
{
public:
    virtual ~AudioDevice() = default;
    // The format the device plays: its rate and channel count. Asked before start (the engine's
    // graph runs at this rate); it changes only through refreshFormat().
    virtual AVAudioFormat format() const = 0;
    // While stopped: asks the device again which format it plays (a sound server started, stopped
    // or restarted at another rate since it was last asked) and answers it; format() answers the
    // same from then on, and the next start plays it. A device of one fixed format answers format().
    virtual AVAudioFormat refreshFormat() { return format(); }
    // See the top of this file.
    virtual bool start(AudioDeviceRenderer& renderer, std::string& error) = 0;
    // Returns once the last render call has returned; nothing renders after it. Returns within a
    // bounded time also when the output has gone away.
    virtual void stop() = 0;
    // Any thread: true once the output went away after the last start (its sound server quit);
    // from then on nothing renders, and it stays true until the next start. False here.
    virtual bool outputLost() const { return false; }
    // Any thread, once outputLost(): what was lost, in a few words ("its sound server went away").
    virtual std::string lossText() const { return "its sound server went away"; }
    // The most frames the device asks the engine for in one render call (its period, or the most a
    // host API may hand over at once), as known from the last refreshFormat() or start(); 0 when
    // the device does not tell. Any thread.
    virtual uint32_t largestCall() const { return 0; }
    // True when the device itself calls deliverCompletions after each render; otherwise the engine
    // runs a completion thread of its own while the device plays.
    virtual bool deliversCompletions() const { return false; }
};

} // namespace platform
