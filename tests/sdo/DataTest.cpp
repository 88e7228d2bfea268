/*
 * Checks SDO::CData through ByteData, which fills a CData with chosen bytes. The checks cover its
 * padding and allocation helpers, the hex table, the hex text forms, the XML markup, its sizes,
 * its instance count and PrinTable. Every text form is returned in the one static buffer
 * CData::temp, which the next form on any object replaces. A failed allocation leaves temp null
 * and returns the out-of-memory text. CData::count rises with each construction and falls with
 * each destruction, so the count tests compare against the value before.
 */
#include "sdo/Data.h"
#include "tests/sdo/ByteData.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using sdotest::ByteData;

namespace
{

TEST(DataPadding, RoundsUpToTheNextMultipleOfFourThatLeavesRoomForAZero)
{
    const struct
    {
        int64_t n;
        int64_t padded;
    } cases[] = {
        {-5, 0}, {0, 0}, {1, 4}, {2, 4}, {3, 4}, {4, 8}, {7, 8}, {8, 12}, {INT32_MAX - 4, INT32_MAX - 3}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(SDO::CData::Padding(c.n), c.padded) << "n = " << c.n;
    }
}

TEST(DataHelpers, MeasureAndAllocateNothingForMissingOrZeroSizes)
{
    EXPECT_EQ(SDO::CData::StrLen(nullptr), 0);
    EXPECT_EQ(SDO::CData::StrLen("abc"), 3);
    // A zero count or a zero element size allocates nothing and returns null.
    EXPECT_EQ(SDO::CData::CAlloc(0, 4), nullptr);
    EXPECT_EQ(SDO::CData::CAlloc(4, 0), nullptr);
}

TEST(DataHexTable, HoldsTheTwoUpperCaseDigitsOfEveryByte)
{
    // 256 bytes times two digits gives 512 characters; the digits of byte b start at 2 * b.
    EXPECT_EQ(SDO::CData::StrLen(SDO::hextable), 512);
    EXPECT_EQ(std::string(SDO::hextable + 2 * 0x00, 2), "00");
    EXPECT_EQ(std::string(SDO::hextable + 2 * 0x0A, 2), "0A");
    EXPECT_EQ(std::string(SDO::hextable + 2 * 0xC5, 2), "C5");
    EXPECT_EQ(std::string(SDO::hextable + 2 * 0xFF, 2), "FF");
}

TEST(DataHexForms, RenderEveryByteInEachFormWithoutATrailingBlank)
{
    const std::string twoBytes("\x0A\xFF", 2);
    const struct
    {
        const char* name;
        // A pointer to a const member function, so one table drives all five forms; each call is
        // made as (object.*form)().
        const char* (SDO::CData::*form)() const;
        const char* empty;
        const char* twoBytes;
        const char* byte7F;
        const char* fourBytes;
    } cases[] = {
        {"Hex2", &SDO::CData::Hex2, "00", "0AFF", "7F", "01020304"},
        {"ColorRGB", &SDO::CData::ColorRGB, "#000000", "#0AFF", "#7F", "#01020304"},
        {"Hex3", &SDO::CData::Hex3, "00", "0A FF", "7F", "01 02 03 04"},
        {"Hex4", &SDO::CData::Hex4, "#00", "#0A #FF", "#7F", "#01 #02 #03 #04"},
        {"Hex5", &SDO::CData::Hex5, "0x00", "0x0A 0xFF", "0x7F", "0x01 0x02 0x03 0x04"},
    };
    ByteData none;
    ByteData two(twoBytes);
    ByteData one("\x7F");
    ByteData four("\x01\x02\x03\x04");
    for (const auto& c : cases)
    {
        // An object without content renders as the form of a single zero byte, for example "0x00"
        // for Hex5.
        EXPECT_STREQ((none.*c.form)(), c.empty) << c.name;
        EXPECT_STREQ((two.*c.form)(), c.twoBytes) << c.name;
        EXPECT_STREQ((one.*c.form)(), c.byte7F) << c.name;
        EXPECT_STREQ((four.*c.form)(), c.fourBytes) << c.name;
    }
}

TEST(DataHexForms, ShareOneResultThatTheNextFormOnAnotherObjectReplaces)
{
    ByteData a("\x41");
    ByteData b("\x42");
    const char* first = a.Hex2();
    // Both results are the shared buffer, so a caller must copy a result before asking any object
    // for another form.
    EXPECT_EQ(first, SDO::CData::temp);
    const char* second = b.Hex5();
    EXPECT_EQ(second, SDO::CData::temp);
    EXPECT_STREQ(second, "0x42");
}

TEST(DataHexForms, RefuseAFormLongerThanA32BitSizeInsteadOfWrappingItsSize)
{
    // 5 * 858993460 wraps to 4 in 32 bits: a wrapped size would be a tiny buffer for a huge text.
    ByteData data("\x01");
    // Hex5 needs 5 characters per byte, and 5 × 858993460 = 4294967300 = 2^32 + 4, which wraps to
    // 4.
    data.claimLength(858993460);
    EXPECT_STREQ(data.Hex5(), "(out of memory)");
    // The refused form leaves the shared result null.
    EXPECT_EQ(SDO::CData::temp, nullptr);
    EXPECT_STREQ(data.Hex4(), "(out of memory)");
    EXPECT_STREQ(data.Hex3(), "(out of memory)");
    // XML gives the undefined element because its Hex5 form is the out-of-memory result.
    EXPECT_STREQ(data.XML(0), "<CData>\n\tundefined</CData>");
}

TEST(DataString, IsTheHex5Form)
{
    ByteData data("\x0A\xFF");
    EXPECT_EQ(std::string(data.String()), "0x0A 0xFF");
    ByteData none;
    // Even for an object without content, String gives the same text as Hex5.
    EXPECT_STREQ(none.String(), none.Hex5());
}

TEST(DataMarkup, IndentsTheElementByItsLevelAndTheContentByOneMore)
{
    const struct
    {
        int32_t level;
        const char* expected;
    } cases[] = {
        {0, "<CData encoding='HEX5'>\n\t0x41 0x42\n</CData>\n"},
        {1, "\t<CData encoding='HEX5'>\n\t\t0x41 0x42\n\t</CData>\n"},
        {2, "\t\t<CData encoding='HEX5'>\n\t\t\t0x41 0x42\n\t\t</CData>\n"},
        {-3, "<CData encoding='HEX5'>\n\t0x41 0x42\n</CData>\n"},
        {INT32_MIN, "<CData encoding='HEX5'>\n\t0x41 0x42\n</CData>\n"},
    };
    // "AB" is the bytes 0x41 and 0x42.
    ByteData data("AB");
    for (const auto& c : cases)
    {
        const char* xml = data.XML(c.level);
        EXPECT_STREQ(xml, c.expected) << "level " << c.level;
        EXPECT_EQ(xml, SDO::CData::temp);
        // The buffer is Padding(StrLen(hex) + 3L + 35): 35 is exactly the fixed characters.
        const int64_t tabs = c.level < 0 ? 0 : c.level;
        // The negative levels are indented like level 0. For level 1 the length is 9 + 3 + 35 =
        // 47: the element, content and closing lines take one, two and one tab, three more than at
        // level 0.
        EXPECT_EQ(SDO::CData::StrLen(xml), SDO::CData::StrLen("0x41 0x42") + 3 * tabs + 35);
    }
}

TEST(DataMarkup, IsTheUndefinedElementWithoutContentOrForALevelTooDeepToAllocate)
{
    ByteData none;
    ByteData data("AB");
    const char* before = data.Hex2();
    // An object without content gives the undefined element at every level, INT32_MAX included.
    for (const int32_t level : {0, 1, -3, INT32_MAX})
    {
        EXPECT_STREQ(none.XML(level), "<CData>\n\tundefined</CData>") << level;
    }
    EXPECT_EQ(SDO::CData::temp, before) << "an empty object leaves the shared result alone";
    // A level of INT32_MAX cannot be allocated, so even content gives the undefined element.
    EXPECT_STREQ(data.XML(INT32_MAX), "<CData>\n\tundefined</CData>");
}

// A data object whose Hex5 form is its own text: XML must take that form through the virtual
// operation, and give the undefined element only when the form is the out-of-memory result.
class OwnHex5 : public ByteData
{
public:
    OwnHex5(const char* form) : ByteData("AB"), form_(form) {}
    // Overrides the virtual Hex5 with a fixed text, to show that XML takes its form through it.
    const char* Hex5() const override { return form_; }

private:
    const char* form_;
};

TEST(DataMarkup, UsesTheHex5FormOfADerivedClassAndIsUndefinedOnlyWhenItIsOutOfMemory)
{
    static const char ownForm[] = "own form";
    EXPECT_STREQ(OwnHex5(ownForm).XML(1), "\t<CData encoding='HEX5'>\n\t\town form\n\t</CData>\n");
    // Passing the out-of-memory text as the form gives the undefined element, without any
    // allocation failing.
    EXPECT_STREQ(OwnHex5(SDO::CData::kOutOfMemory).XML(1), "<CData>\n\tundefined</CData>");
}

TEST(DataObject, AnswersItsSizesAndClassName)
{
    ByteData data("abcde");
    // DataSize is Padding(5) = 8, while Length stays 5.
    EXPECT_EQ(data.ObjectSize(), 32u);
    EXPECT_EQ(data.Length(), 5);
    EXPECT_EQ(data.DataSize(), 8);
    EXPECT_FALSE(data.Empty());
    EXPECT_STREQ(data.ClassName(), "CData");
    data.Clear();
    EXPECT_TRUE(data.Empty());
    EXPECT_EQ(data.DataSize(), 0);
    // A cleared object renders like one that never had content.
    EXPECT_STREQ(data.Hex5(), "0x00");
}

TEST(DataObject, CopiesIntoABufferOfItsOwn)
{
    ByteData original("xyz");
    const int32_t before = SDO::CData::count;
    {
        SDO::CData copy(original);
        EXPECT_EQ(SDO::CData::count, before + 1);
        EXPECT_STREQ(copy.Hex2(), "78797A");
    }
    EXPECT_EQ(SDO::CData::count, before);
    // The original still reads correctly after the copy's destruction, so the copy had a buffer of
    // its own.
    EXPECT_STREQ(original.Hex2(), "78797A") << "the original's buffer outlived the copy";
}

TEST(DataCount, RisesWithEveryConstructionAndFallsWithEveryDestruction)
{
    const int32_t before = SDO::CData::count;
    {
        ByteData a;
        // ClassCount reports the same static counter.
        EXPECT_EQ(a.ClassCount(), before + 1);
        ByteData b, c, d, e;
        EXPECT_EQ(SDO::CData::count, before + 5);
    }
    EXPECT_EQ(SDO::CData::count, before);
}

TEST(PrinTable, NamesEveryAsciiCode)
{
    const char* controls[32] = {"<NUL>", "<SOH>", "<STX>", "<ETX>", "<EOT>", "<ENQ>", "<ACK>", "<BEL>",
                                "<BS>",  "\t",    "\n",    "<VT>",  "<FF>",  "\r",    "<SO>",  "<SI>",
                                "<DLE>", "<DC1>", "<DC2>", "<DC3>", "<DC4>", "<NAK>", "<SYN>", "<ETB>",
                                "<CAN>", "<EM>",  "<SUB>", "<ESC>", "<FS>",  "<GS>",  "<RS>",  "<US>"};
    for (int c = 0; c < 128; c++)
    {
        // Codes 0 to 31 have bracketed names, except tab, newline and carriage return, which stand
        // for themselves. 127 is <DEL>, and every other code is its own character.
        std::string expected = c < 32     ? controls[c]
                               : c == 127 ? "<DEL>"
                                          : std::string(1, static_cast<char>(c));
        EXPECT_EQ(std::string(SDO::PrinTable.table[c]), expected) << "code " << c;
        // The table entries are the very pointers held in `names`, not copies.
        EXPECT_EQ(SDO::PrinTable.table[c], SDO::PrinTable.names[c]) << "code " << c;
    }
    EXPECT_STREQ(SDO::PrinTable.table[32], " ");
}

} // namespace
