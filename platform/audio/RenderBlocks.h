#pragma once
// The callback types of the render interface, each a reference-counted handle (Block).

#include "platform/audio/AudioRecords.h"
#include "platform/audio/Block.h"

namespace platform
{

// Fills (or re-points) the list it is given with frameCount frames of input; returns a status.
using AURenderPullInputBlock = Block<AUAudioUnitStatus(
    AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp, AUAudioFrameCount frameCount,
    NSInteger inputBusNumber, AudioBufferList* inputData)>;

// Sends one MIDI message to the host at a sample time, on a cable.
using AUMIDIOutputEventBlock = Block<OSStatus(AUEventSampleTime eventSampleTime, uint8_t cable,
                                              NSInteger length, const uint8_t* midiBytes)>;

// A unit's render callback; the pull callback travels by reference and is never copied.
using AUInternalRenderBlock = Block<AUAudioUnitStatus(
    AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp, AUAudioFrameCount frameCount,
    NSInteger outputBusNumber, AudioBufferList* outputData, const AURenderEvent* realtimeEventListHead,
    const AURenderPullInputBlock& pullInputBlock)>;

// The host's musical context: tempo, time signature, beat position; false when unknown.
using AUHostMusicalContextBlock = Block<bool(
    double* currentTempo, double* timeSignatureNumerator, NSInteger* timeSignatureDenominator,
    double* currentBeatPosition, NSInteger* sampleOffsetToNextBeat, double* currentMeasureDownbeatPosition)>;

using AUHostTransportStateFlags = uint32_t;

// The host's transport: state flags and positions; false when unknown.
using AUHostTransportStateBlock =
    Block<bool(AUHostTransportStateFlags* transportStateFlags, double* currentSamplePosition,
               double* cycleStartBeatPosition, double* cycleEndBeatPosition)>;

// Schedules a MIDI message to another unit of the host.
using AUScheduleMIDIEventBlock =
    Block<void(AUEventSampleTime eventSampleTime, uint8_t cable, NSInteger length, const uint8_t* midiBytes)>;

} // namespace platform
