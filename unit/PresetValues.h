#pragma once
// How the preset readers take the values of a preset dictionary. A value of an unexpected kind is
// refused (the reader then skips the key or the entry), never guessed at:
// - integers: an integer, or a real with an integral value within the 64-bit range;
// - parameter values: an integer or a finite real that stays finite as a 32-bit float;
// - text: text only.
// Keys are visited in reading order: the dictionary's bytewise order, except that keys differing
// only in a trailing number follow that number ("param 2" before "param 10"), so that entries
// are read, reported and renumbered in the order they were written.
// Any thread.

#include "platform/foundation/PlistValue.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace presetvalues
{

inline std::optional<int64_t> integer(const platform::PlistValue& value)
{
    if (const int64_t* number = value.integer())
        return *number;
    if (const double* real = value.real())
    {
        // 2^63 is the first double above the range; everything below it converts exactly.
        if (std::isfinite(*real) && std::trunc(*real) == *real && *real >= -9223372036854775808.0 &&
            *real < 9223372036854775808.0)
            return static_cast<int64_t>(*real);
    }
    return std::nullopt;
}

inline std::optional<float> parameterValue(const platform::PlistValue& value)
{
    double number = 0.0;
    if (const int64_t* integral = value.integer())
        number = static_cast<double>(*integral);
    else if (const double* real = value.real())
        number = *real;
    else
        return std::nullopt;
    const float narrowed = static_cast<float>(number);
    if (!std::isfinite(narrowed))
        return std::nullopt;
    return narrowed;
}

inline std::optional<std::string> text(const platform::PlistValue& value)
{
    if (const std::string* string = value.string())
        return *string;
    return std::nullopt;
}

namespace detail
{

// The key without its trailing digits, and those digits without leading zeros.
inline std::pair<std::string_view, std::string_view> splitNumber(std::string_view key)
{
    size_t start = key.size();
    while (start > 0 && key[start - 1] >= '0' && key[start - 1] <= '9')
        --start;
    std::string_view digits = key.substr(start);
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    return {key.substr(0, start), digits};
}

} // namespace detail

inline bool readsBefore(std::string_view a, std::string_view b)
{
    const auto [stemA, numberA] = detail::splitNumber(a);
    const auto [stemB, numberB] = detail::splitNumber(b);
    if (stemA != stemB)
        return a < b;
    if (numberA.size() != numberB.size())
        return numberA.size() < numberB.size();
    if (numberA != numberB)
        return numberA < numberB;
    return a < b;
}

// The entries of a dictionary in reading order.
inline std::vector<const platform::PlistValue::Dictionary::value_type*>
inReadingOrder(const platform::PlistValue::Dictionary& dict)
{
    std::vector<const platform::PlistValue::Dictionary::value_type*> entries;
    entries.reserve(dict.size());
    for (const auto& item : dict)
        entries.push_back(&item);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto* a, const auto* b) { return readsBefore(a->first, b->first); });
    return entries;
}

} // namespace presetvalues
