/*
 * Writes one parameter entry as a dictionary and reads it back all-or-nothing. It then reports the
 * entry it read through YOXPreset::foundParameter, with its group's number.
 */
#include "unit/PresetParam.h"

#include "unit/PresetGroup.h"
#include "unit/PresetValues.h"
#include "unit/YOXPreset.h"

platform::PlistValue::Dictionary PresetParam::toDictionary() const
{
    return {
        {"address", static_cast<int64_t>(address)},
        {"identifier", identifier},
        {"value", value},
    };
}

bool PresetParam::fromDictionary(const platform::PlistValue::Dictionary& dict, YOXPresetDelegate* receiver)
{
    // The fields are staged in locals that start from the current values. A refused key then
    // leaves the entry untouched, and absent keys keep what the entry had.
    uint64_t newAddress = address;
    std::string newIdentifier = identifier;
    float newValue = value;
    for (const auto* keyed : presetvalues::inReadingOrder(dict))
    {
        const auto& [key, item] = *keyed;
        if (key == "identifier")
        {
            const auto text = presetvalues::text(item);
            if (!text)
                return false;
            newIdentifier = *text;
        }
        else if (key == "address")
        {
            // Written from the unsigned address, read back as a signed integer: a negative one
            // cannot have come from a parameter.
            const auto number = presetvalues::integer(item);
            // Example: -1 is refused; 5 becomes address 5.
            if (!number || *number < 0)
                return false;
            newAddress = static_cast<uint64_t>(*number);
        }
        else if (key == "value")
        {
            const auto number = presetvalues::parameterValue(item);
            if (!number)
                return false;
            newValue = *number;
        }
    }
    address = newAddress;
    identifier = std::move(newIdentifier);
    value = newValue;
    // Reported only after every key passed, with the values just committed; an entry without a
    // group reports group 0.
    YOXPreset::foundParameter(receiver, group != nullptr ? group->id : 0, identifier, address, value);
    return true;
}
