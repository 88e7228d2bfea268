/*
 * A parameter holds its attributes and a relaxed atomic value kept inside minValue..maxValue. Each
 * operation first asks for a callback resolved through the node (value provider, value observer,
 * string conversions) and uses the stored value and attributes only when there is none. setValue
 * stores the clamped value, tells the value observer, then notifies observers up the tree along
 * with the originator token.
 */
#include "platform/audio/AUParameter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

namespace platform
{

namespace
{

// The widest float range, so clamping never changes a finite value of an address-only parameter.
AUParameter::Attributes addressOnly(AUParameterAddress address)
{
    AUParameter::Attributes attributes;
    attributes.address = address;
    attributes.minValue = std::numeric_limits<AUValue>::lowest();
    attributes.maxValue = std::numeric_limits<AUValue>::max();
    return attributes;
}

std::string numberText(AUValue value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

} // namespace

AUParameter::AUParameter(AUParameterAddress address) : AUParameter(addressOnly(address)) {}

AUParameter::AUParameter(Attributes attributes)
    : AUParameterNode(attributes.identifier, attributes.displayName), attributes_(std::move(attributes)),
      value_(0.0f)
{
    // The starting value is 0 clamped into range: a range of 10..20 starts at 10.
    value_.store(clamped(0.0f), std::memory_order_relaxed);
}

// With a range given upside down the result is always minValue: min 5, max 1 and value 3 give
// min(1, 3) = 1, then max(5, 1) = 5.
AUValue AUParameter::clamped(AUValue value) const
{
    // Not std::clamp: a range given upside down must not be undefined behaviour.
    return std::max(attributes_.minValue, std::min(attributes_.maxValue, value));
}

AUValue AUParameter::value() const
{
    // A provider replaces the stored value entirely; value_ then holds only what setValue last
    // stored.
    if (const auto provider = resolvedValueProvider())
        return provider(*this);
    return value_.load(std::memory_order_relaxed);
}

bool AUParameter::setValue(AUValue value)
{
    return setValue(value, kAUParameterObserverTokenNone);
}

bool AUParameter::setValue(AUValue value, AUParameterObserverToken originator)
{
    // NaN and infinities are refused before anything is stored or anyone is notified; the false
    // return is the only sign.
    if (!std::isfinite(value))
        return false;
    const AUValue accepted = clamped(value);
    value_.store(accepted, std::memory_order_relaxed);
    if (const auto observer = resolvedValueObserver())
        observer(*this, accepted);
    // Observers get the clamped value, not the requested one: setting 25 on a 0..20 parameter
    // reports 20.
    notifyObserversUpward(attributes_.address, accepted, originator);
    return true;
}

std::string AUParameter::stringFromValue(const AUValue* value) const
{
    if (const auto callback = resolvedStringFromValue())
        return callback(*this, value);
    const AUValue shown = value ? *value : this->value();
    if (attributes_.unit == AudioUnitParameterUnit::indexed && attributes_.valueStrings &&
        std::isfinite(shown))
    {
        // Indexed strings count from minValue: with min 1 and strings {"Off", "On"}, the value 2.7
        // gives floor(1.7) = 1, so "On". Any index out of range falls back to the number.
        const double index =
            std::floor(static_cast<double>(shown) - static_cast<double>(attributes_.minValue));
        if (index >= 0.0 && index < static_cast<double>(attributes_.valueStrings->size()))
            return (*attributes_.valueStrings)[static_cast<size_t>(index)];
    }
    return numberText(shown);
}

std::optional<AUValue> AUParameter::valueFromString(const std::string& text) const
{
    if (const auto callback = resolvedValueFromString())
        return callback(*this, text);
    // A matching value string wins over numeric parsing, whatever the unit; position i maps back
    // to minValue + i.
    if (attributes_.valueStrings)
    {
        const auto& strings = *attributes_.valueStrings;
        const auto found = std::find(strings.begin(), strings.end(), text);
        if (found != strings.end())
            return attributes_.minValue + static_cast<AUValue>(found - strings.begin());
    }
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const float number = std::strtof(text.c_str(), &end);
    // The whole text must parse, so "3.5dB" or a trailing space gives absent, as do "inf" and
    // "nan", which strtof accepts but are not finite. The result is not clamped here.
    if (end != text.c_str() + text.size() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::string AUParameter::description() const
{
    return "AUParameter(address: " + std::to_string(attributes_.address) + ", identifier: \"" + identifier() +
           "\", name: \"" + displayName() + "\", value: " + numberText(value()) +
           ", range: " + numberText(attributes_.minValue) + "..." + numberText(attributes_.maxValue) + ")";
}

} // namespace platform
