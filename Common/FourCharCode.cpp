/*
 * Splits a 32-bit code into four bytes, most significant first, decodes them as Mac OS Roman, and
 * falls back to "FAIL" on failure.
 */
#include "Common/FourCharCode.h"

#include "platform/foundation/MacRoman.h"

std::string stringValue(uint32_t code)
{
    const char bytes[4] = {
        static_cast<char>((code >> 24) & 0xFF),
        static_cast<char>((code >> 16) & 0xFF),
        static_cast<char>((code >> 8) & 0xFF),
        static_cast<char>(code & 0xFF),
    };
    const std::optional<std::string> text = platform::MacRoman::decode(std::string_view(bytes, sizeof bytes));
    return text ? *text : std::string("FAIL");
}
