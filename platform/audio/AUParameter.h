#pragma once
// One automatable value of an audio unit: its address, range, unit and flags, fixed at creation,
// and its value.
//
// value(): the implementor's value provider when one is reachable (see AUParameterNode), else the
// stored value. setValue(): a non-finite value is refused (nothing changes, false); any other
// value is clamped to [minValue, maxValue], stored, handed to the implementor's value observer,
// then to every token observer of the parameter and its ancestors except the originator's.
//
// Threads: any thread but the render thread (the render thread never sets or reads tree values;
// the unit's kernel has its own parameter slots). Made by AUParameterTree::createParameter; the
// bare constructor makes an address-only parameter for code that only needs the address.

#include "platform/audio/AUParameterNode.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace platform
{

class AUParameter : public AUParameterNode
{
public:
    // Everything a parameter is made with (see AUParameterTree::createParameter).
    struct Attributes
    {
        std::string identifier;
        std::string displayName;
        AUParameterAddress address = 0;
        AUValue minValue = 0.0f;
        AUValue maxValue = 1.0f;
        AudioUnitParameterUnit unit = AudioUnitParameterUnit::generic;
        std::optional<std::string> unitName;
        AudioUnitParameterOptions flags = 0;
        std::optional<std::vector<std::string>> valueStrings;
        std::optional<std::vector<AUParameterAddress>> dependentParameters;
    };

    // An address-only parameter: no identifier or name, the whole float range, value 0.
    explicit AUParameter(AUParameterAddress address);
    // The value starts at 0 clamped into the range.
    explicit AUParameter(Attributes attributes);

    AUParameterAddress address() const { return attributes_.address; }
    AUValue minValue() const { return attributes_.minValue; }
    AUValue maxValue() const { return attributes_.maxValue; }
    AudioUnitParameterUnit unit() const { return attributes_.unit; }
    const std::optional<std::string>& unitName() const { return attributes_.unitName; }
    AudioUnitParameterOptions flags() const { return attributes_.flags; }
    const std::optional<std::vector<std::string>>& valueStrings() const { return attributes_.valueStrings; }
    const std::optional<std::vector<AUParameterAddress>>& dependentParameters() const
    {
        return attributes_.dependentParameters;
    }

    AUValue value() const;
    // See the top of this file. Returns false (and changes nothing) for a non-finite value.
    bool setValue(AUValue value);
    bool setValue(AUValue value, AUParameterObserverToken originator);

    // The text for a value (null: the current one): the implementor's string callback if any,
    // else the value string at that index for an indexed parameter that has them, else the number.
    std::string stringFromValue(const AUValue* value = nullptr) const;
    // The value a text stands for: the implementor's callback if any, else the index of a value
    // string, else the number in the text; nothing when the text means no value.
    std::optional<AUValue> valueFromString(const std::string& text) const;

    std::string description() const override;

private:
    AUValue clamped(AUValue value) const;

    const Attributes attributes_;
    std::atomic<AUValue> value_;
};

} // namespace platform
