#pragma once
// The twelve parameters' addresses and their default values, shared by the kernel, its callers and
// their tests. All values are normalised: 0..1, the mode 0..3, switches 0 or 1.

#include "platform/audio/AudioRecords.h"

#include <cstddef>

enum GateParameterAddress : platform::AUParameterAddress
{
    kGateAttack = 0,
    kGateRelease = 1,
    kGateThreshold = 2,
    kGateRatio = 3,
    kGateGain = 4,
    kGateMix = 5,
    kGateMode = 6,
    kGateBypass = 7,
    kGateAudition = 8,
    kGateInputFilterHP = 9,
    kGateInputFilterLP = 10,
    kGateFinalLimiter = 11,
};

constexpr std::size_t kGateParameterCount = 12;

// What each parameter starts at, by address.
constexpr float kGateParameterDefaults[kGateParameterCount] = {
    0.1f, 0.5f, 0.8f, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f,
};
