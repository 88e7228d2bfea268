/*
 * Renders text for console quoting and checks UTF-8 well-formedness, both in one forward pass over
 * the bytes. printableText escapes single control bytes and the two-byte UTF-8 forms of C1
 * controls, and copies everything else byte for byte. isValidUtf8 reads a lead byte, gathers its
 * continuation bits into a code point, and rejects overlong, surrogate and too-large results.
 */
#include "platform/foundation/PrintableText.h"

namespace platform
{

namespace
{

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Upper-case, two digits: 0x1B gives "1B".
void appendHex(std::string& out, unsigned char byte)
{
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

} // namespace

std::string printableText(std::string_view text)
{
    std::string out;
    // The output is at least as long as the input, since every byte is kept or grows into an
    // escape.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n')
            out += "\\n";
        else if (byte == '\r')
            out += "\\r";
        else if (byte == '\t')
            out += "\\t";
        else if (byte < 0x20 || byte == 0x7F)
        {
            out += "\\x";
            appendHex(out, byte);
        }
        else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(text[i + 1]) <= 0x9F)
        {
            out += "\\u00";
            appendHex(out, static_cast<unsigned char>(text[i + 1]));
            // Skips the continuation byte already written into the escape.
            ++i;
        }
        else
            out += text[i];
    }
    return out;
}

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        uint32_t point = 0;
        uint32_t smallest = 0;
        if ((lead & 0xE0) == 0xC0)
        {
            extra = 1, point = lead & 0x1F, smallest = 0x80;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            extra = 2, point = lead & 0x0F, smallest = 0x800;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            extra = 3, point = lead & 0x07, smallest = 0x10000;
        }
        else
        {
            // Continuation bytes in lead position, and leads of 0xF8 and above, are rejected here.
            return false;
        }
        // The lead needs extra more bytes after it: "\xE2\x82" at the end leaves 2, not more than
        // 2, so it fails.
        if (text.size() - i <= extra)
        {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
            {
                return false;
            }
            point = (point << 6) | (next & 0x3F);
        }
        // Catches overlong forms by their minimum value: "\xC0\x80" decodes to 0, below 0x80, and
        // fails.
        if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

} // namespace platform
