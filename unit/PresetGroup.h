#pragma once
// One parameter group of a preset dictionary: "identifier" (text), "count" (written, never read)
// and one entry per parameter under "param 0", "param 1", ... Reading takes every key other than
// "identifier" that contains "param" as an entry.
//
// Its entries point back at it, so a group stays where it was made (not copyable). Used by one
// thread at a time.

#include "unit/PresetParam.h"

#include "platform/foundation/PlistValue.h"

#include <cstdint>
#include <string>
#include <vector>

class YOXPresetDelegate;

class PresetGroup
{
public:
    PresetGroup() = default;
    PresetGroup(const PresetGroup&) = delete;
    PresetGroup& operator=(const PresetGroup&) = delete;

    // The group number taken from the identifier (findGroupNumber); reported with each entry read.
    int64_t id = 0;
    // Not read from dictionaries; writers count `params`.
    int64_t count = 0;
    std::string identifier = "group";
    std::vector<PresetParam> params;

    platform::PlistValue::Dictionary toDictionary() const;

    // Empties `params`, then reads the keys in the dictionary's order: "identifier" sets the
    // identifier and the group number, each entry key appends its entry (reporting it to
    // `receiver`). Values of the wrong kind are skipped.
    void fromDictionary(const platform::PlistValue::Dictionary& dict, YOXPresetDelegate* receiver);

    // `id` from the identifier's last blank-separated piece when that is a decimal integer within
    // 64 bits (optional sign, digits only), else 0.
    void findGroupNumber();
};
