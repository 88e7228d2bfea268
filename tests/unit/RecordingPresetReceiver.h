/*
 * Collects every preset entry that YOXPresetDelegate hands to onFoundParameter, in call order, in
 * the public found vector. Tests then compare that vector with expected FoundParameter values.
 */
#pragma once
// A preset receiver that records every parameter entry handed to it, in order.

#include "unit/YOXPresetDelegate.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace yoxtest
{

struct FoundParameter
{
    int64_t group = 0;
    std::string identifier;
    uint64_t address = 0;
    float value = 0.0f;

    bool operator==(const FoundParameter&) const = default;
    // Gives gtest a readable form, so a failed vector comparison shows the mismatching entries.
    friend std::ostream& operator<<(std::ostream& out, const FoundParameter& found)
    {
        return out << "{group " << found.group << ", " << found.identifier << ", address " << found.address
                   << ", value " << found.value << "}";
    }
};

class RecordingPresetReceiver : public YOXPresetDelegate
{
public:
    void onFoundParameter(int64_t group, const std::string& identifier, uint64_t address,
                          float value) override
    {
        // Nothing is merged or deduplicated, and there is no lock, so a repeated entry shows up
        // twice.
        found.push_back({group, identifier, address, value});
    }

    std::vector<FoundParameter> found;
};

} // namespace yoxtest
