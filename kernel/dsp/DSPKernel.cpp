/*
 * Holds the kernel's no-op hooks and the render call's event loop. processWithEvents walks the
 * time-ordered list and calls process for each stretch between events, with its offset into the
 * buffers. handleOneEvent routes each event to the parameter or MIDI hook.
 */
#include "kernel/dsp/DSPKernel.h"

#include <algorithm>
#include <cmath>

using namespace platform;

// These defaults are empty, so a subclass overrides only the hooks it needs.
void DSPKernel::process2(AUAudioFrameCount, AUAudioFrameCount) {}
void DSPKernel::process(AUAudioFrameCount, AUAudioFrameCount) {}
void DSPKernel::setParameterAutomated(AUParameterAddress, AUValue, std::int64_t) {}
void DSPKernel::handleMIDIEvent(const AUMIDIEvent&) {}

AUEventSampleTime DSPKernel::sampleTimeOf(double sampleTime)
{
    constexpr double kLimit = 4611686018427387904.0; // 2^62
    if (!std::isfinite(sampleTime))
        return 0;
    // Clamping before the cast keeps the value inside the int64 range, where the conversion is
    // defined; the cast truncates, so 1.9 gives 1 and -1.9 gives -1.
    return static_cast<AUEventSampleTime>(std::clamp(sampleTime, -kLimit, kLimit));
}

AUAudioFrameCount DSPKernel::framesUntil(AUEventSampleTime eventTime, AUEventSampleTime now,
                                         AUAudioFrameCount remaining)
{
    if (eventTime <= now)
        return 0;
    // Unsigned difference: exact for eventTime > now, and it cannot overflow.
    const uint64_t ahead = static_cast<uint64_t>(eventTime) - static_cast<uint64_t>(now);
    // For example, now 1000, an event at 1100 and 512 remaining give 100; an event at 2000 gives
    // 512.
    return static_cast<AUAudioFrameCount>(std::min<uint64_t>(ahead, remaining));
}

void DSPKernel::processWithEvents(const AudioTimeStamp& timestamp, AUAudioFrameCount frameCount,
                                  const AURenderEvent* events, const AUMIDIOutputEventBlock& midiOutBlock)
{
    midiOut = midiOutBlock;
    AUEventSampleTime now = sampleTimeOf(timestamp.mSampleTime);
    AUAudioFrameCount remaining = frameCount;
    const AURenderEvent* event = events;

    // For example, 512 frames with one event 100 samples ahead give process(100, 0), then the
    // event, then process(412, 100).
    while (remaining > 0)
    {
        if (event == nullptr)
        {
            process(remaining, frameCount - remaining);
            return;
        }
        const AUAudioFrameCount segment = framesUntil(event->head.eventSampleTime, now, remaining);
        if (segment > 0)
        {
            process(segment, frameCount - remaining);
            remaining -= segment;
            now += segment;
        }
        // At least one event is handled here even when it lies past the last frame, so each pass
        // uses up an event or all the frames and the loop ends.
        performAllSimultaneousEvents(now, event);
    }
}

void DSPKernel::performAllSimultaneousEvents(AUEventSampleTime now, const AURenderEvent*& event)
{
    do
    {
        // event is not null here: the loop above passes only a listed event.
        handleOneEvent(*event);
        event = event->head.next;
    } while (event != nullptr && event->head.eventSampleTime <= now);
}

void DSPKernel::handleOneEvent(const AURenderEvent& event)
{
    switch (event.head.eventType)
    {
    case AURenderEventParameter:
    case AURenderEventParameterRamp:
        setParameterAutomated(event.parameter.parameterAddress, event.parameter.value,
                              event.parameter.rampDurationSampleFrames);
        break;
    case AURenderEventMIDI:
    case AURenderEventMIDISysEx:
        handleMIDIEvent(event.MIDI);
        break;
    default:
        break;
    }
}
