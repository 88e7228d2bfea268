#pragma once
// The unit handle of the C-style parameter interface: a unit that offers one lets its parameters
// be written by identifier, scope and element (AudioUnitSetParameter). The handle is owned by its
// unit and lives as long as the unit.
//
// Statuses of a write: noErr; kAudioUnitErr_InvalidScope (-10866) for a scope the unit does not
// have; kAudioUnitErr_InvalidElement (-10877) for an element it does not have;
// kAudioUnitErr_InvalidParameter (-10878) for an identifier it does not know; kAudio_ParamError
// (-50) for a null handle (and what a unit refuses, such as a non-finite value).
//
// Threads: whatever the offering unit says; the stand-in units take writes on any thread but the
// render thread.

#include "platform/audio/AudioRecords.h"

#include <cstdint>

namespace platform
{

using AudioUnitParameterID = uint32_t;
using AudioUnitParameterValue = float;
using AudioUnitScope = uint32_t;
using AudioUnitElement = uint32_t;

inline constexpr AudioUnitScope kAudioUnitScope_Global = 0;
inline constexpr AudioUnitScope kAudioUnitScope_Input = 1;
inline constexpr AudioUnitScope kAudioUnitScope_Output = 2;

class AudioUnitParameterHandle
{
public:
    virtual ~AudioUnitParameterHandle() = default;

    // See the statuses above. `bufferOffsetInFrames` schedules the change within the next render
    // call; units may apply it at the call's start.
    virtual OSStatus setParameter(AudioUnitParameterID parameter, AudioUnitScope scope,
                                  AudioUnitElement element, AudioUnitParameterValue value,
                                  uint32_t bufferOffsetInFrames) = 0;
    // The same statuses; the value is written only on noErr.
    virtual OSStatus getParameter(AudioUnitParameterID parameter, AudioUnitScope scope,
                                  AudioUnitElement element, AudioUnitParameterValue* value) const = 0;

    // The check most units need: global scope and element 0 only (noErr, -10866 or -10877).
    static OSStatus checkGlobalElementZero(AudioUnitScope scope, AudioUnitElement element);
};

// The handle type the C-style calls take; null means no unit.
using AudioUnit = AudioUnitParameterHandle*;

// Writes a parameter of the unit; kAudio_ParamError for a null unit, else the unit's status.
OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID parameter, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value,
                               uint32_t bufferOffsetInFrames);
// Reads a parameter; kAudio_ParamError for a null unit or a null destination.
OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID parameter, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* value);

} // namespace platform
