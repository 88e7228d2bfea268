/*
 * Tests that stringValue splits a 32-bit code into four bytes, highest byte first, and maps each
 * byte through the Mac Roman table into UTF-8. It also tests that the MacRoman decoder gives each
 * of the 256 bytes its own valid character.
 */
#include "Common/FourCharCode.h"
#include "platform/foundation/MacRoman.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{

TEST(FourCharCode, ReadsTheBytesMostSignificantFirstAndDecodesThemAsMacRoman)
{
    struct Case
    {
        uint32_t code;
        std::string text;
    };
    // Zero bytes stay in the result as NUL characters and do not end it, so those expected strings
    // are built with an explicit length of 4.
    const Case cases[] = {
        {0x61756D66, "aumf"},
        {0x51565258, "QVRX"},
        {0x776D6237, "wmb7"},
        {0x00000000, std::string(4, '\0')},
        {0x00410000, std::string("\0A\0\0", 4)},
        {0x418E4142, "A\u00E9AB"},           // 0x8E is é
        {0x202020FF, "   \u02C7"},           // the last byte of the table
        {0xF0C64180, "\uF8FF\u2206A\u00C4"}, // the two bytes where other Mac Roman tables differ
        {0xCAD5D0DB, "\u00A0\u2019\u2013\u20AC"},
    };
    for (const Case& c : cases)
    {
        // Printing the code in hex identifies which case failed.
        EXPECT_EQ(stringValue(c.code), c.text) << std::hex << c.code;
    }
}

TEST(FourCharCode, HasFourCharactersEvenWhereTheyTakeMoreThanFourBytes)
{
    // Each 0x8E byte becomes é, which takes two UTF-8 bytes.
    const std::string text = stringValue(0x8E8E8E8E);
    EXPECT_EQ(text, "\u00E9\u00E9\u00E9\u00E9");
    // size() counts bytes, not characters, so four two-byte characters give 8.
    EXPECT_EQ(text.size(), 8u);
}

TEST(MacRoman, GivesEveryByteItsOwnCharacterAsOneValidUtf8Sequence)
{
    std::set<std::string> seen;
    for (int byte = 0; byte < 256; ++byte)
    {
        const char raw = static_cast<char>(byte);
        const std::optional<std::string> text = platform::MacRoman::decode(std::string_view(&raw, 1));
        ASSERT_TRUE(text.has_value());
        const char32_t point = platform::MacRoman::codePoint(static_cast<unsigned char>(byte));
        // The expected length follows the UTF-8 encoding rule: below 0x80 takes one byte, below
        // 0x800 takes two, anything else three. For example, byte 0x8E maps to U+00E9, which takes
        // 2 bytes.
        const std::size_t expectedLength = point < 0x80 ? 1 : point < 0x800 ? 2 : 3;
        EXPECT_EQ(text->size(), expectedLength) << byte;
        // U+FFFD would mean the byte has no real mapping.
        EXPECT_NE(point, 0xFFFDu) << byte;
        seen.insert(*text);
    }
    // 256 distinct strings prove that no two bytes decode to the same character.
    EXPECT_EQ(seen.size(), 256u);
}

} // namespace
