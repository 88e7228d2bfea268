#pragma once
// The base of the real-time kernel: cuts a render call's frames at its events' sample times, has
// the subclass process each segment and hands it each event at the sample where it falls.
//
// Threads: everything here runs on the render thread.

#include "platform/audio/AudioRecords.h"
#include "platform/audio/RenderBlocks.h"

#include <cstdint>

class DSPKernel
{
public:
    DSPKernel(const DSPKernel&) = delete;
    DSPKernel& operator=(const DSPKernel&) = delete;

    // Render. Process frameCount frames starting bufferOffset frames into the current buffers.
    virtual void process2(platform::AUAudioFrameCount frameCount, platform::AUAudioFrameCount bufferOffset);
    virtual void process(platform::AUAudioFrameCount frameCount, platform::AUAudioFrameCount bufferOffset);
    // Render. A parameter event; rampDuration in frames.
    virtual void setParameterAutomated(platform::AUParameterAddress address, platform::AUValue value,
                                       std::int64_t rampDuration);
    // Render. A MIDI or system-exclusive event.
    virtual void handleMIDIEvent(const platform::AUMIDIEvent& midiEvent);

    // Render. Processes frameCount frames from timestamp.mSampleTime on, split at the events of the
    // list (time-ordered, may be null). Events after the last frame: the first one is handled, the
    // rest are dropped. Stores midiOutBlock in midiOut, even for 0 frames.
    void processWithEvents(const platform::AudioTimeStamp& timestamp, platform::AUAudioFrameCount frameCount,
                           const platform::AURenderEvent* events,
                           const platform::AUMIDIOutputEventBlock& midiOutBlock);
    // Render. Handles the event at `event`, then every following one whose time is at most `now`;
    // leaves `event` at the first one not handled (null at the end of the list).
    void performAllSimultaneousEvents(platform::AUEventSampleTime now, const platform::AURenderEvent*& event);
    // Render. Parameter and ramp events go to setParameterAutomated, MIDI and system-exclusive
    // events to handleMIDIEvent; other types are ignored.
    void handleOneEvent(const platform::AURenderEvent& event);

    // Render. The host's MIDI output for the render call in progress; may be absent.
    const platform::AUMIDIOutputEventBlock& midiOutput() const { return midiOut; }

protected:
    // Replacing it drops a reference on the render thread: if the control thread has already let
    // go of the previous callback, it is freed here (rare; the platform does the same).
    platform::AUMIDIOutputEventBlock midiOut;

    DSPKernel() = default;
    ~DSPKernel() = default; // never destroyed through a base pointer

    // A render call's start time as a whole sample: truncated toward zero; non-finite gives 0, and
    // the value is held within +-2^62 so that adding a frame count never overflows.
    static platform::AUEventSampleTime sampleTimeOf(double sampleTime);
    // Frames from now to the event, 0 when the event is not in the future, at most `remaining`.
    static platform::AUAudioFrameCount framesUntil(platform::AUEventSampleTime eventTime,
                                                   platform::AUEventSampleTime now,
                                                   platform::AUAudioFrameCount remaining);
};
