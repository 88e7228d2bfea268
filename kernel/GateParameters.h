#pragma once
// The twelve parameters of the gate: the one table that the kernel, the parameter tree, presets,
// the diagnostics dump, the face, tests and benchmarks read their addresses, identifiers, display
// names, ranges, defaults and unit kinds from. All values are normalised: 0..1, the mode 0..3,
// switches 0 or 1.
//
// Plain constant data: usable from any thread, at compile time too.

#include "platform/audio/AudioRecords.h"

#include <cstddef>
#include <string_view>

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

// How a host shows a parameter; the numbers are the platform's parameter-unit numbers.
enum class GateParameterUnit : unsigned
{
    generic = 0,
    indexed = 1,
    boolean = 2,
};

struct GateParameterInfo
{
    GateParameterAddress address;
    std::string_view identifier;  // "kGateAttack" ...
    std::string_view displayName; // what a host shows
    float minimum;
    float maximum;
    float defaultValue;
    GateParameterUnit unit;
};

// Every parameter in address order: kGateParameters[a].address == a.
inline constexpr GateParameterInfo kGateParameters[kGateParameterCount] = {
    {kGateAttack, "kGateAttack", "Compressor Attack", 0.0f, 1.0f, 0.1f, GateParameterUnit::generic},
    {kGateRelease, "kGateRelease", "Compressor Release", 0.0f, 1.0f, 0.5f, GateParameterUnit::generic},
    {kGateThreshold, "kGateThreshold", "Compressor Threshold", 0.0f, 1.0f, 0.8f, GateParameterUnit::generic},
    {kGateRatio, "kGateRatio", "Compressor Ratio", 0.0f, 1.0f, 0.5f, GateParameterUnit::generic},
    {kGateGain, "kGateGain", "Compressor Gain", 0.0f, 1.0f, 0.5f, GateParameterUnit::generic},
    {kGateMix, "kGateMix", "Compressor Mix", 0.0f, 1.0f, 1.0f, GateParameterUnit::generic},
    {kGateMode, "kGateMode", "Compressor Mode", 0.0f, 3.0f, 0.0f, GateParameterUnit::indexed},
    {kGateBypass, "kGateBypass", "Compressor Bypass", 0.0f, 1.0f, 0.0f, GateParameterUnit::boolean},
    {kGateAudition, "kGateAudition", "Compressor Audition", 0.0f, 1.0f, 0.0f, GateParameterUnit::boolean},
    // The key band's edges: both carry the same display name on purpose.
    {kGateInputFilterHP, "kGateInputFilterHP", "Compressor Reserved", 0.0f, 1.0f, 0.0f,
     GateParameterUnit::generic},
    {kGateInputFilterLP, "kGateInputFilterLP", "Compressor Reserved", 0.0f, 1.0f, 1.0f,
     GateParameterUnit::generic},
    {kGateFinalLimiter, "kGateFinalLimiter", "Final Limiter", 0.0f, 1.0f, 1.0f, GateParameterUnit::boolean},
};

// The row of an address, or nullptr past the last one.
constexpr const GateParameterInfo* gateParameter(platform::AUParameterAddress address)
{
    return address < kGateParameterCount ? &kGateParameters[address] : nullptr;
}

// The row of an identifier, or nullptr when no parameter has it.
constexpr const GateParameterInfo* gateParameter(std::string_view identifier)
{
    for (const GateParameterInfo& info : kGateParameters)
    {
        if (info.identifier == identifier)
            return &info;
    }
    return nullptr;
}

// What each parameter starts at, by address (the table's defaults).
inline constexpr float kGateParameterDefaults[kGateParameterCount] = {
    kGateParameters[0].defaultValue, kGateParameters[1].defaultValue,  kGateParameters[2].defaultValue,
    kGateParameters[3].defaultValue, kGateParameters[4].defaultValue,  kGateParameters[5].defaultValue,
    kGateParameters[6].defaultValue, kGateParameters[7].defaultValue,  kGateParameters[8].defaultValue,
    kGateParameters[9].defaultValue, kGateParameters[10].defaultValue, kGateParameters[11].defaultValue,
};

namespace gate_parameters_detail
{
constexpr bool rowsInAddressOrder()
{
    for (std::size_t i = 0; i < kGateParameterCount; ++i)
    {
        const GateParameterInfo& info = kGateParameters[i];
        if (info.address != i || info.minimum > info.defaultValue || info.defaultValue > info.maximum)
            return false;
    }
    return true;
}
static_assert(rowsInAddressOrder(), "rows in address order, defaults within range");
} // namespace gate_parameters_detail
