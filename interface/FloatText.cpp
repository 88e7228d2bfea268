/*
 * Turns a float into the shortest text that reads back as the same float. It takes the digits and
 * exponent from std::to_chars in scientific form, then writes them either plainly, around a
 * decimal point, or in exponent form. The sign comes from signbit, so -0.0f gives "-0.0".
 */
#include "interface/FloatText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace
{

// The plain range is [kPlainFrom, kPlainBelow); values outside it take exponent form.
constexpr float kPlainFrom = 1e-4f;
constexpr float kPlainBelow = 16777216.0f; // 2^24

} // namespace

std::string floatText(float value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0.0f ? "-inf" : "inf";
    const bool negative = std::signbit(value);
    const float magnitude = std::fabs(value);
    std::string sign = negative ? "-" : "";
    if (magnitude == 0.0f)
        return sign + "0.0";

    // Shortest round-trip digits and the decimal exponent of the first one.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    const std::string text(buffer, result.ptr);
    const std::size_t e = text.find('e');
    std::string digits = text.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    // For example, 0.00123f gives "1.23e-03", so digits "123" and exponent -3.
    const int exponent = std::atoi(text.c_str() + e + 1);

    if (magnitude >= kPlainFrom && magnitude < kPlainBelow)
    {
        std::string whole;
        std::string fraction;
        // With exponent -3, pointAfter is -2: whole "0" and fraction "00123", giving "0.00123".
        const int pointAfter = exponent + 1; // digits before the point
        if (pointAfter <= 0)
        {
            whole = "0";
            fraction = std::string(static_cast<std::size_t>(-pointAfter), '0') + digits;
        }
        else if (static_cast<std::size_t>(pointAfter) >= digits.size())
        {
            // For 1234.0f, digits "1234" fill pointAfter 4, so the fraction is "0", giving
            // "1234.0".
            whole = digits + std::string(static_cast<std::size_t>(pointAfter) - digits.size(), '0');
            fraction = "0";
        }
        else
        {
            whole = digits.substr(0, static_cast<std::size_t>(pointAfter));
            fraction = digits.substr(static_cast<std::size_t>(pointAfter));
        }
        return sign + whole + "." + fraction;
    }

    // A single digit has no point, so 1e-5f gives "1e-05".
    std::string mantissa = digits.substr(0, 1);
    if (digits.size() > 1)
        mantissa += "." + digits.substr(1);
    std::string exponentText = std::to_string(std::abs(exponent));
    // Pads the exponent to two digits: 5 becomes "05".
    if (exponentText.size() < 2)
        exponentText.insert(0, "0");
    return sign + mantissa + "e" + (exponent < 0 ? "-" : "+") + exponentText;
}
