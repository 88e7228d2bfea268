#pragma once
// The parameter tree's plain types: units, flags, observer tokens and the callback handles that
// parameters and their groups hold. Plain data; any thread.

#include "platform/audio/AudioRecords.h"
#include "platform/audio/Block.h"

#include <cstdint>
#include <string>

namespace platform
{

class AUParameter;

// The unit a parameter's value is in; hosts choose their controls by it.
enum class AudioUnitParameterUnit : uint32_t
{
    generic = 0,
    indexed = 1,
    boolean = 2,
    percent = 3,
    seconds = 4,
    hertz = 8,
    decibels = 13,
    milliseconds = 24,
};

// Parameter flags, or-ed together.
using AudioUnitParameterOptions = uint32_t;
inline constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_CanRamp = 0x02000000;
inline constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_IsReadable = 0x40000000;
inline constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_IsWritable = 0x80000000;

// Names one observer added to a node; 0 is never handed out and names no observer.
using AUParameterObserverToken = uint64_t;
inline constexpr AUParameterObserverToken kAUParameterObserverTokenNone = 0;

// An observer added with a token: told the address and the new value after every accepted set.
using AUParameterObserver = Block<void(AUParameterAddress address, AUValue value)>;

// The unit's own callbacks (the "implementor"): the observer takes every accepted value to the
// unit, the provider answers every read, the string callbacks translate values for hosts.
using AUImplementorValueObserver = Block<void(const AUParameter& parameter, AUValue value)>;
using AUImplementorValueProvider = Block<AUValue(const AUParameter& parameter)>;
// `value` is null when the parameter's current value is meant.
using AUImplementorStringFromValueCallback =
    Block<std::string(const AUParameter& parameter, const AUValue* value)>;
using AUImplementorValueFromStringCallback =
    Block<AUValue(const AUParameter& parameter, const std::string& text)>;

} // namespace platform
