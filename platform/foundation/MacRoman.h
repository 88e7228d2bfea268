#pragma once
// Mac OS Roman text: one byte per character, every one of the 256 byte values a character.

#include <optional>
#include <string>
#include <string_view>

namespace platform
{

class MacRoman
{
public:
    // Any thread. The bytes as UTF-8 text, each byte one character, zero bytes included; no text if
    // the decoder cannot decode them (which this complete table never reports).
    static std::optional<std::string> decode(std::string_view bytes);
    // Any thread. The Unicode code point of one byte.
    static char32_t codePoint(unsigned char byte);
};

} // namespace platform
