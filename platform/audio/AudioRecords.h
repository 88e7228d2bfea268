#pragma once
// The audio unit framework's plain records: scalar types, status codes, buffer lists, time stamps
// and render events. Plain data, no behaviour; any thread.

#include <algorithm>
#include <cstdint>

namespace platform
{

using OSStatus = int32_t;
using AUAudioUnitStatus = OSStatus;
using AUAudioFrameCount = uint32_t;
using AUAudioChannelCount = uint32_t;
using AVAudioChannelCount = uint32_t;
using AVAudioFrameCount = uint32_t;
using AUParameterAddress = uint64_t;
using AUValue = float;
using AUEventSampleTime = int64_t;
using AudioUnitRenderActionFlags = uint32_t;
using NSInteger = int64_t;

// Status codes the render path and the buses return.
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus kAudio_ParamError = -50;
inline constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
inline constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
inline constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
inline constexpr OSStatus kAudioUnitErr_NoConnection = -10876;
// Status codes of parameter writes, initialisation and presets.
inline constexpr OSStatus kAudioUnitErr_InvalidScope = -10866;
inline constexpr OSStatus kAudioUnitErr_FailedInitialization = -10875;
inline constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
inline constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
inline constexpr OSStatus kAudioUnitErr_PresetFileMissing = -66742;

// One buffer of a buffer list: non-interleaved 32-bit float samples, one channel.
struct AudioBuffer
{
    uint32_t mNumberChannels = 0;
    uint32_t mDataByteSize = 0; // bytes the data pointer holds
    void* mData = nullptr;
};

// A buffer list with a fixed capacity. mNumberBuffers says how many entries are in use; code that
// walks the list goes by bufferCount(), which never exceeds the capacity.
struct AudioBufferList
{
    static constexpr uint32_t kMaxBuffers = 8;

    uint32_t mNumberBuffers = 0;
    AudioBuffer mBuffers[kMaxBuffers] = {};

    // The entries that may be read: mNumberBuffers, but at most the capacity.
    uint32_t bufferCount() const { return std::min(mNumberBuffers, kMaxBuffers); }
};

// The time of a render call's first frame.
struct AudioTimeStamp
{
    double mSampleTime = 0.0; // in samples
};

enum AURenderEventType : uint8_t
{
    AURenderEventParameter = 1,
    AURenderEventParameterRamp = 2,
    AURenderEventMIDI = 8,
    AURenderEventMIDISysEx = 9,
    AURenderEventMIDIEventList = 10,
};

union AURenderEvent;

// Every event record starts with these three fields, so the header may be read whatever the type.
struct AURenderEventHeader
{
    AURenderEvent* next = nullptr;
    AUEventSampleTime eventSampleTime = 0; // absolute, in samples
    AURenderEventType eventType = AURenderEventParameter;
    uint8_t reserved = 0;
};

struct AUParameterEvent
{
    AURenderEvent* next = nullptr;
    AUEventSampleTime eventSampleTime = 0;
    AURenderEventType eventType = AURenderEventParameter;
    uint8_t reserved[3] = {};
    AUAudioFrameCount rampDurationSampleFrames = 0;
    AUParameterAddress parameterAddress = 0;
    AUValue value = 0.0f;
};

// A MIDI message of up to three bytes; length counts the bytes the message has.
struct AUMIDIEvent
{
    AURenderEvent* next = nullptr;
    AUEventSampleTime eventSampleTime = 0;
    AURenderEventType eventType = AURenderEventMIDI;
    uint8_t reserved = 0;
    uint16_t length = 0;
    uint8_t cable = 0;
    uint8_t data[3] = {};
};

// A list of universal MIDI packets; only its header is used here.
struct AUMIDIEventList
{
    AURenderEvent* next = nullptr;
    AUEventSampleTime eventSampleTime = 0;
    AURenderEventType eventType = AURenderEventMIDIEventList;
    uint8_t reserved = 0;
    uint8_t cable = 0;
};

union AURenderEvent
{
    AURenderEventHeader head;
    AUParameterEvent parameter;
    AUMIDIEvent MIDI;
    AUMIDIEventList MIDIEventsList;
};

} // namespace platform
