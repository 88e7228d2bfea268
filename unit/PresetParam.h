#pragma once
// One parameter entry of a preset dictionary: "address" (integer), "identifier" (text) and
// "value" (real). Reading an entry also reports it to the receiver the read was given.
//
// Plain value; used by one thread at a time (the one reading or writing the preset).

#include "platform/foundation/PlistValue.h"

#include <cstdint>
#include <string>

class PresetGroup;
class YOXPresetDelegate;

class PresetParam
{
public:
    // The group the entry was read in; not owned, absent for entries built from a parameter tree.
    const PresetGroup* group = nullptr;
    uint64_t address = 0;
    std::string identifier = "parameter";
    float value = 0.0f;

    platform::PlistValue::Dictionary toDictionary() const;

    // Sets the fields the dictionary holds, then reports the entry to `receiver` (if any) with the
    // number of `group` (0 without one); absent keys report their defaults. An entry whose
    // "address" is not a non-negative integer, whose "value" is not a finite number or whose
    // "identifier" is not text is refused as a whole: nothing is set or reported, and the result is
    // false.
    bool fromDictionary(const platform::PlistValue::Dictionary& dict, YOXPresetDelegate* receiver);
};
