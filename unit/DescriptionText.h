#pragma once
// Texts for values in log lines and diagnostics dumps, the same wherever they are printed.
// Any thread.

#include "platform/foundation/PrintableText.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace descriptiontext
{

// The shortest text that reads back as the same double; a whole number gets ".0" (48000.0).
inline std::string doubleText(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    std::string out(text, result.ptr);
    if (out.find_first_of(".en") == std::string::npos)
        out += ".0";
    return out;
}

inline std::string boolText(bool value)
{
    return value ? "true" : "false";
}

// A name, or "none" when there is none. Names can come from outside (a plug-in's manifest):
// control characters are escaped.
inline std::string nameText(const std::optional<std::string>& name)
{
    return name ? platform::printableText(*name) : "none";
}

// An optional value: "Optional(<text>)" when present, "nil" when absent.
inline std::string optionalText(bool present, const std::string& text)
{
    return present ? "Optional(" + text + ")" : "nil";
}

// "[a, b]" from texts already formatted.
inline std::string listText(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : ", ") + items[i];
    return out + "]";
}

template <class Number> std::string numberListText(const std::vector<Number>& numbers)
{
    std::vector<std::string> items;
    for (const Number number : numbers)
        items.push_back(std::to_string(number));
    return listText(items);
}

// ["a", "b"]
inline std::string quotedListText(const std::vector<std::string>& texts)
{
    std::vector<std::string> items;
    for (const std::string& text : texts)
        items.push_back('"' + platform::printableText(text) + '"');
    return listText(items);
}

inline std::string addressText(const void* address)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", address);
    return text;
}

} // namespace descriptiontext
