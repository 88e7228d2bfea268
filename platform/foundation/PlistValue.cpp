#include "platform/foundation/PlistValue.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace platform
{

namespace
{

// Seconds from 1970-01-01 to 2001-01-01.
constexpr double kReferenceDateOffset = 978307200.0;

std::string realText(double number)
{
    if (std::isnan(number))
    {
        return "nan";
    }
    if (std::isinf(number))
    {
        return number > 0 ? "+infinity" : "-infinity";
    }
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, number);
    return std::string(text, result.ptr);
}

std::string dateText(const PlistValue::Date& date)
{
    const double unixSeconds = std::floor(date.secondsSinceReferenceDate + kReferenceDateOffset);
    if (!std::isfinite(unixSeconds))
    {
        return "invalid date";
    }
    const std::time_t seconds = static_cast<std::time_t>(unixSeconds);
    std::tm utc{};
    char text[64];
    if (::gmtime_r(&seconds, &utc) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc) == 0)
    {
        return "invalid date";
    }
    return text;
}

std::string dataText(const PlistValue::Data& bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = "<";
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        if (i > 0 && i % 4 == 0)
        {
            text.push_back(' ');
        }
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0x0F]);
    }
    return text + ">";
}

} // namespace

PlistValue::PlistValue(const PlistValue& other) = default;
PlistValue::PlistValue(PlistValue&& other) noexcept = default;
PlistValue& PlistValue::operator=(const PlistValue& other) = default;
PlistValue& PlistValue::operator=(PlistValue&& other) noexcept = default;
PlistValue::~PlistValue() = default;

std::string PlistValue::description() const
{
    switch (type())
    {
    case Type::string:
        return *string();
    case Type::integer:
        return std::to_string(*integer());
    case Type::real:
        return realText(*real());
    case Type::boolean:
        return *boolean() ? "true" : "false";
    case Type::date:
        return dateText(*date());
    case Type::data:
        return dataText(*data());
    case Type::array:
    {
        std::string text = "(";
        for (std::size_t i = 0; i < array()->size(); ++i)
        {
            text += (i == 0 ? "" : ", ") + (*array())[i].description();
        }
        return text + ")";
    }
    case Type::dictionary:
    {
        std::string text = "{";
        for (const auto& [key, value] : *dictionary())
        {
            text += key + " = " + value.description() + "; ";
        }
        return text + "}";
    }
    }
    return {};
}

bool PlistValue::operator==(const PlistValue& other) const
{
    return content_ == other.content_;
}

} // namespace platform
