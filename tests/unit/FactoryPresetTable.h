#pragma once
// What each shipped factory preset holds, by address 0..11: attack, release, threshold, ratio,
// gain, mix, mode (0 stereo, 1 stereo linked, 2 mid/side, 3 mid/side linked), bypass, audition,
// key band low and high edge (off at exactly 0 and 1), final limiter. The list is in file-name
// order, which is the order (and numbering) of the factory-preset listing.

#include "kernel/GateParameters.h"

#include <array>
#include <string>
#include <vector>

namespace yoxtest
{

struct FactoryPresetRow
{
    std::string name;
    std::array<float, kGateParameterCount> values;
};

inline const std::vector<FactoryPresetRow>& factoryPresetTable()
{
    static const std::vector<FactoryPresetRow> table{
        {"Default", {0.1f, 0.5f, 0.8f, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f}},
        {"Gentle Expander", {0.25f, 0.7f, 0.85f, 0.2f, 0.5f, 0.85f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f}},
        {"Linked Stereo Bus", {0.15f, 0.6f, 0.75f, 0.4f, 0.5f, 0.9f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f}},
        {"Low Bleed Key", {0.05f, 0.35f, 0.7f, 0.7f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 0.35f, 0.9f, 1.0f}},
        {"Mid-Side", {0.1f, 0.45f, 0.78f, 0.5f, 0.5f, 1.0f, 2.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f}},
        {"Tight Drums", {0.02f, 0.15f, 0.7f, 0.9f, 0.55f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f}},
    };
    return table;
}

} // namespace yoxtest
