/*
 * Tests reading and writing property lists in XML and binary form. It covers round trips of each
 * value kind, refusal with a descriptive error of malformed, too deeply nested, zero-holding,
 * over-expanding and self-holding input, reals under different locales, UTF-8 checks in the binary
 * writer, and AtomicFile replacing a file whole. Binary input is hand-built with BinaryPlist,
 * whose objects can be referred to from many places, so the reader's depth and expansion limits
 * can be reached in few bytes. Helpers build a nested value, nested XML and nested binary of the
 * same depth, so the limit tests compare like with like in both formats.
 */
#include "platform/foundation/PropertyListSerialization.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/BinaryPlist.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/PlistPrinting.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <string>

#include <locale.h>

#include <sys/stat.h>

using platform::PlistValue;
using platform::PropertyListFormat;
using platform::PropertyListSerialization;
using yoxtest::BinaryPlist;

namespace
{

// Builds one dictionary holding a value of each kind. 9007199254740993 is 2^53 + 1, which a double
// cannot hold exactly, so a reader that passed integers through a double would give back a
// different number.
PlistValue everyKind()
{
    PlistValue::Dictionary nested{{"left", PlistValue(-20.0f)}, {"count", PlistValue(3)}};
    return PlistValue(PlistValue::Dictionary{
        {"text", PlistValue("Yaound\u00E9 & <tags>")},
        {"empty text", PlistValue("")},
        {"negative", PlistValue(int64_t{-5})},
        {"large", PlistValue(int64_t{9'007'199'254'740'993})},
        {"real", PlistValue(0.1)},
        {"float", PlistValue(0.3f)},
        {"yes", PlistValue(true)},
        {"no", PlistValue(false)},
        {"date", PlistValue(PlistValue::Date{86400.0})}, // XML keeps whole seconds
        {"data", PlistValue(PlistValue::Data{0x00, 0xFF, 0x10})},
        {"array",
         PlistValue(PlistValue::Array{PlistValue(1), PlistValue("two"), PlistValue(PlistValue::Array{})})},
        {"nested", PlistValue(nested)},
    });
}

// A view of the string's bytes with no copy; it is valid only while the string lives.
std::span<const uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The format reported by the reader must match the one written, and the value must come back
// equal.
TEST(PropertyListSerialization, EveryKindOfValueSurvivesBothFormatsAndTheFormatIsReported)
{
    for (const PropertyListFormat format : {PropertyListFormat::xml, PropertyListFormat::binary})
    {
        const auto bytes = PropertyListSerialization::dataFromPropertyList(everyKind(), format);
        ASSERT_TRUE(bytes.ok());
        const auto read = PropertyListSerialization::propertyListFromData(bytes.value());
        ASSERT_TRUE(read.ok()) << read.error().description;
        EXPECT_EQ(read.value().format, format);
        EXPECT_EQ(read.value().value, everyKind());
    }
}

// Checks the XML declaration at the very start, the negative integer as written, and '<' in text
// escaped as &lt;.
TEST(PropertyListSerialization, WritesXmlThatOtherReadersUnderstand)
{
    const auto bytes = PropertyListSerialization::dataFromPropertyList(
        PlistValue(PlistValue::Dictionary{{"n", PlistValue(-5)}, {"s", PlistValue("a<b")}}));
    ASSERT_TRUE(bytes.ok());
    const std::string xml(bytes.value().begin(), bytes.value().end());
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
    EXPECT_NE(xml.find("<integer>-5</integer>"), std::string::npos);
    EXPECT_NE(xml.find("<string>a&lt;b</string>"), std::string::npos);
}

TEST(PropertyListSerialization, ReadsAHandWrittenXmlList)
{
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>version</key><integer>1</integer><key>gain</key><real>0.5</real></dict></plist>)";
    const auto read = PropertyListSerialization::propertyListFromData(bytesOf(xml));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value().value,
              PlistValue(PlistValue::Dictionary{{"version", PlistValue(1)}, {"gain", PlistValue(0.5)}}));
}

// Refuses an empty input, plain text, XML that stops mid-dictionary, and a binary header followed
// by only three zero bytes. Each must fail with a non-empty description.
TEST(PropertyListSerialization, RejectsWhatIsNotAPropertyListWithItsOwnError)
{
    const std::string cases[] = {
        "",
        "not a property list",
        "<?xml version=\"1.0\"?><plist><dict><key>a</key>",
        std::string("bplist00\0\0\0", 11),
    };
    for (const std::string& text : cases)
    {
        const auto read = PropertyListSerialization::propertyListFromData(bytesOf(text));
        ASSERT_FALSE(read.ok()) << text;
        EXPECT_FALSE(read.error().description.empty());
    }
}

// A NUL in text would cut everything after it when written, so the writer refuses the value with
// an error that names NUL.
TEST(PropertyListSerialization, RefusesTextThatWouldLoseEverythingAfterANulCharacter)
{
    const auto bytes = PropertyListSerialization::dataFromPropertyList(
        PlistValue(PlistValue::Dictionary{{"key", PlistValue(std::string("a\0b", 3))}}));
    ASSERT_FALSE(bytes.ok());
    EXPECT_NE(bytes.error().description.find("NUL"), std::string::npos);
}

// The refusal tests expect "deeper than 256 levels" for one level past this limit, which ties the
// limit to that text.
constexpr std::size_t kLimit = PlistValue::kMaximumDepth;

// Reserves the full length once, then appends the piece times times; zero times gives an empty
// string.
std::string repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
    {
        text += piece;
    }
    return text;
}

// Wraps the body in the XML declaration and the plist element.
std::vector<uint8_t> xmlBytes(const std::string& body)
{
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
    return {xml.begin(), xml.end()};
}

// `depth` arrays, one in the other, the innermost holding the integer 1.
std::vector<uint8_t> nestedXml(std::size_t depth, const std::string& open = "<array>",
                               const std::string& close = "</array>")
{
    return xmlBytes(repeated(open, depth) + "<integer>1</integer>" + repeated(close, depth));
}

// Each new array refers to the one before it, so depth arrays surround the integer 1, the same
// shape as nestedXml of that depth.
std::vector<uint8_t> nestedBinary(std::size_t depth)
{
    BinaryPlist list;
    BinaryPlist::Ref inner = list.integer(1);
    for (std::size_t i = 0; i < depth; ++i)
    {
        inner = list.array({inner});
    }
    list.setTop(inner);
    return list.bytes();
}

// Builds the value from the inside out, moving each level into the next one so no level is copied.
PlistValue nestedValue(std::size_t depth)
{
    PlistValue value(1);
    for (std::size_t i = 0; i < depth; ++i)
    {
        PlistValue::Array items;
        items.push_back(std::move(value));
        value = PlistValue(std::move(items));
    }
    return value;
}

// Two chains of arrays, each shallow enough alone: the top holds the first (200 deep), and the
// second (100 deep) ends in the head of the first, so that path is 301 containers deep.
std::vector<uint8_t> sharedChainsBinary()
{
    BinaryPlist list;
    // reserve gives a reference for the top before its items exist; setArray fills it in once both
    // chains are built.
    const BinaryPlist::Ref top = list.reserve();
    BinaryPlist::Ref first = list.integer(1);
    for (int i = 0; i < 200; ++i)
    {
        first = list.array({first});
    }
    // The second chain starts from the first chain's outermost array, so its innermost item is
    // shared with the first chain. Each chain alone is under the limit, so the input is refused
    // only if depth is counted along each path through shared objects.
    BinaryPlist::Ref second = first;
    for (int i = 0; i < 100; ++i)
    {
        second = list.array({second});
    }
    list.setArray(top, {first, second});
    list.setTop(top);
    return list.bytes();
}

struct RefusalCase
{
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason; // part of the error's description
};

// An ASSERT failing here returns from this helper only, so the caller's loop goes on to the next
// case.
void expectRefused(const RefusalCase& c)
{
    const auto read = PropertyListSerialization::propertyListFromData(c.bytes);
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_NE(read.error().description.find(c.reason), std::string::npos)
        << c.name << ": " << read.error().description;
}

// Exactly kLimit levels must be accepted in both formats and read back as the same nested value.
TEST(PropertyListSerialization, ReadsContainersNestedToTheLimitInEitherFormat)
{
    for (const auto& bytes : {nestedXml(kLimit), nestedBinary(kLimit)})
    {
        const auto read = PropertyListSerialization::propertyListFromData(bytes);
        ASSERT_TRUE(read.ok()) << read.error().description;
        EXPECT_EQ(read.value().value, nestedValue(kLimit));
    }
}

// Runs 30000 levels and other variants. Some hide a closing tag in a comment or in CDATA, one puts
// "/>" inside a quoted attribute, and one uses upper-case tags. Each must still end in the depth
// error, not some other failure, and not a crash from one level of recursion per level of input.
TEST(PropertyListSerialization, RefusesContainersNestedDeeperThanTheLimitBeforeTheParserRecurses)
{
    const char* deeper = "deeper than 256 levels";
    const RefusalCase cases[] = {
        {"XML one past the limit", nestedXml(kLimit + 1), deeper},
        {"XML dictionaries one past the limit", nestedXml(kLimit + 1, "<dict><key>k</key>", "</dict>"),
         deeper},
        {"XML 30000 deep", nestedXml(30000), deeper},
        {"XML with closing tags in comments", nestedXml(30000, "<array><!-- </array> -->"), deeper},
        {"XML with closing tags in CDATA", nestedXml(30000, "<array><string><![CDATA[</array>]]></string>"),
         deeper},
        {"XML with a quoted slash before the tag's end", nestedXml(30000, "<array a=\"/>\">"), deeper},
        {"XML with upper-case tags", nestedXml(30000, "<ARRAY>", "</ARRAY>"), deeper},
        {"binary one past the limit", nestedBinary(kLimit + 1), deeper},
        {"binary 30000 deep", nestedBinary(30000), deeper},
        {"binary path through a shared container", sharedChainsBinary(), deeper},
    };
    for (const RefusalCase& c : cases)
    {
        expectRefused(c);
    }
}

// The writer keeps the same limit as the reader: kLimit levels round-trip in both formats and one
// more is refused with the same text.
TEST(PropertyListSerialization, WritesValuesNestedToTheLimitAndRefusesDeeperOnes)
{
    for (const PropertyListFormat format : {PropertyListFormat::xml, PropertyListFormat::binary})
    {
        const auto bytes = PropertyListSerialization::dataFromPropertyList(nestedValue(kLimit), format);
        ASSERT_TRUE(bytes.ok()) << bytes.error().description;
        const auto read = PropertyListSerialization::propertyListFromData(bytes.value());
        ASSERT_TRUE(read.ok()) << read.error().description;
        EXPECT_EQ(read.value().value, nestedValue(kLimit));

        const auto refused = PropertyListSerialization::dataFromPropertyList(nestedValue(kLimit + 1), format);
        ASSERT_FALSE(refused.ok());
        EXPECT_NE(refused.error().description.find("deeper than 256 levels"), std::string::npos);
    }
}

// A value 300000 levels deep is kept inside a dictionary. Writing it must fail, and its
// description must stop past the limit with "(...)". Its length stays under two characters per
// allowed level, for the opening and closing parentheses, plus room for the key and the marker.
TEST(PropertyListSerialization, AValueBuiltFarDeeperThanTheLimitIsRefusedDescribedAndDestroyedSafely)
{
    PlistValue::Dictionary holder;
    holder.emplace("deep", nestedValue(300000));
    const PlistValue deep(std::move(holder));

    EXPECT_FALSE(PropertyListSerialization::dataFromPropertyList(deep).ok());
    const std::string text = deep.description();
    EXPECT_EQ(text.rfind("{deep = ((((", 0), 0u);
    EXPECT_NE(text.find("(...)"), std::string::npos);
    EXPECT_LT(text.size(), 2 * kLimit + 32);
    // Leaving the scope destroys it: no recursion as deep as the value.
}

// A zero in XML text, in a key or in a comment is refused, and so is a zero in binary ASCII or
// UTF-16 text, as a value or as a key. The lambda makes a one-entry dictionary with the odd text
// as its key or its value, paired with the plain text "k".
TEST(PropertyListSerialization, RefusesTextsHoldingAZeroCharacterInsteadOfCuttingThem)
{
    auto binaryWithText = [](bool asKey, auto makeText)
    {
        BinaryPlist list;
        const BinaryPlist::Ref plain = list.ascii("k");
        const BinaryPlist::Ref odd = makeText(list);
        list.setTop(list.dictionary({asKey ? std::pair{odd, plain} : std::pair{plain, odd}}));
        return list.bytes();
    };
    const auto asciiWithZero = [](BinaryPlist& list) { return list.ascii(std::string("a\0b", 3)); };
    const auto utf16WithZero = [](BinaryPlist& list) { return list.utf16(std::u16string(u"\u00E9\0b", 3)); };
    const char* zero = "zero";
    // The XML strings are built with an explicit length so the embedded zero byte is kept; built
    // from a plain C string, they would stop at it.
    const RefusalCase cases[] = {
        {"XML text with a zero byte",
         xmlBytes(std::string("<dict><key>k</key><string>a\0b</string></dict>", 45)), zero},
        {"XML key with a zero byte",
         xmlBytes(std::string("<dict><key>k\0</key><string>a</string></dict>", 45)), zero},
        {"XML comment with a zero byte", xmlBytes(std::string("<!-- \0 --><string>a</string>", 29)), zero},
        {"binary ASCII text with a zero", binaryWithText(false, asciiWithZero), zero},
        {"binary UTF-16 text with U+0000", binaryWithText(false, utf16WithZero), zero},
        {"binary key with a zero", binaryWithText(true, asciiWithZero), zero},
        {"binary UTF-16 key with U+0000", binaryWithText(true, utf16WithZero), zero},
    };
    for (const RefusalCase& c : cases)
    {
        expectRefused(c);
    }

    // Non-ASCII UTF-16 text with no zero must read back as the same text in UTF-8.
    BinaryPlist fine;
    fine.setTop(fine.utf16(u"\u00E9t\u00E9"));
    const auto read = PropertyListSerialization::propertyListFromData(fine.bytes());
    ASSERT_TRUE(read.ok()) << read.error().description;
    EXPECT_EQ(read.value().value, PlistValue("\u00E9t\u00E9"));
}

// Shared objects count toward the budget each time they are referred to, so small inputs that
// would expand hugely are refused. The self-holding array is refused as a cycle rather than walked
// forever.
TEST(PropertyListSerialization, RefusesBinaryListsWhoseSharedObjectsWouldExpandPastTheBudget)
{
    // Each level holds the level below twice: 40 levels of 9 bytes would expand to 2^40 values.
    BinaryPlist doubling;
    BinaryPlist::Ref level = doubling.integer(1);
    for (int i = 0; i < 40; ++i)
    {
        level = doubling.array({level, level});
    }
    doubling.setTop(level);

    // One text of 1000 bytes, referred to 100000 times: 100 MB of text from 400 kB.
    BinaryPlist repeatedText;
    const BinaryPlist::Ref text = repeatedText.ascii(std::string(1000, 'x'));
    repeatedText.setTop(repeatedText.array(std::vector<BinaryPlist::Ref>(100000, text)));

    // The reserved reference is filled with an array whose only item is that same reference.
    BinaryPlist cycle;
    const BinaryPlist::Ref self = cycle.reserve();
    cycle.setArray(self, {self});
    cycle.setTop(self);

    const RefusalCase cases[] = {
        {"containers doubling 40 times", doubling.bytes(), "expand past"},
        {"one text referred to 100000 times", repeatedText.bytes(), "expand past"},
        {"an array holding itself", cycle.bytes(), "holds itself"},
    };
    for (const RefusalCase& c : cases)
    {
        expectRefused(c);
    }
}

// The writer stores equal values once, so the output stays under 4 bytes per item (80000 bytes in
// all), showing that the items are references rather than copies. The hand-built list doubles 12
// times, to 4096 leaves, and must read fine, with two items in the top array.
TEST(PropertyListSerialization, ReadsBinaryListsThatShareObjectsWithinTheBudget)
{
    // The writer stores equal values once: 20000 equal texts share one object.
    const PlistValue sharing(PlistValue::Array(20000, PlistValue("the same text")));
    const auto bytes = PropertyListSerialization::dataFromPropertyList(sharing, PropertyListFormat::binary);
    ASSERT_TRUE(bytes.ok());
    EXPECT_LT(bytes.value().size(), 20000u * 4);
    const auto read = PropertyListSerialization::propertyListFromData(bytes.value());
    ASSERT_TRUE(read.ok()) << read.error().description;
    EXPECT_EQ(read.value().value, sharing);

    BinaryPlist doubling; // 2^12 values: well inside the budget
    BinaryPlist::Ref level = doubling.integer(7);
    for (int i = 0; i < 12; ++i)
    {
        level = doubling.array({level, level});
    }
    doubling.setTop(level);
    const auto shared = PropertyListSerialization::propertyListFromData(doubling.bytes());
    ASSERT_TRUE(shared.ok()) << shared.error().description;
    EXPECT_EQ(shared.value().value.array()->size(), 2u);
}

// Runs under each locale setup that YOX_UNDER_BOTH_DECIMAL_LOCALES instantiates.
class PropertyListUnderLocale : public yoxtest::UnderDecimalLocale
{
};

TEST_P(PropertyListUnderLocale, ReadsAndWritesRealsWithADecimalPoint)
{
    // uselocale with a null locale only reports the thread's current locale, so it can be compared
    // at the end to show that nothing was left changed.
    const locale_t before = ::uselocale(static_cast<locale_t>(nullptr));
    const auto read = PropertyListSerialization::propertyListFromData(
        xmlBytes("<dict><key>a</key><real>0.75</real><key>b</key><real>-1.5e3</real></dict>"));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value().value,
              PlistValue(PlistValue::Dictionary{{"a", PlistValue(0.75)}, {"b", PlistValue(-1500.0)}}));

    const auto xml =
        PropertyListSerialization::dataFromPropertyList(PlistValue(PlistValue::Array{PlistValue(0.75)}));
    ASSERT_TRUE(xml.ok());
    const std::string text(xml.value().begin(), xml.value().end());
    EXPECT_NE(text.find("<real>0.75"), std::string::npos) << text;
    // No comma anywhere in the output shows that no real was written with a comma as its decimal
    // separator.
    EXPECT_EQ(text.find(','), std::string::npos) << text;

    for (const PropertyListFormat format : {PropertyListFormat::xml, PropertyListFormat::binary})
    {
        const auto bytes = PropertyListSerialization::dataFromPropertyList(everyKind(), format);
        ASSERT_TRUE(bytes.ok());
        const auto back = PropertyListSerialization::propertyListFromData(bytes.value());
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value().value, everyKind());
    }
    EXPECT_EQ(::uselocale(static_cast<locale_t>(nullptr)), before) << "the thread's locale is restored";
}

YOX_UNDER_BOTH_DECIMAL_LOCALES(PropertyListUnderLocale);

// The binary writer refuses text that is not valid UTF-8 with an error naming it. The XML writer
// keeps those bytes, and they read back equal. Valid texts, including characters outside the basic
// plane, must round-trip through binary.
TEST(PropertyListSerialization, TheBinaryWriterRefusesTextThatIsNotUtf8WhileXmlKeepsItsBytes)
{
    const std::string invalid[] = {
        "\xFF\xFE ok",
        "caf\xE9",
        "\xC3",
        "\xE9"
        "abc",
        "\xED\xA0\x80",
        "\xC0\xAF",
        "a\xF4\x90\x80\x80",
        "\xE2\x82",
    };
    for (const std::string& text : invalid)
    {
        for (const bool asKey : {false, true})
        {
            // Each bad text is tried both as a dictionary key and as a value.
            const PlistValue value(asKey ? PlistValue::Dictionary{{text, PlistValue(1)}}
                                         : PlistValue::Dictionary{{"k", PlistValue(text)}});
            const auto binary =
                PropertyListSerialization::dataFromPropertyList(value, PropertyListFormat::binary);
            ASSERT_FALSE(binary.ok()) << text;
            EXPECT_NE(binary.error().description.find("not valid UTF-8"), std::string::npos);

            const auto xml = PropertyListSerialization::dataFromPropertyList(value, PropertyListFormat::xml);
            ASSERT_TRUE(xml.ok()) << text;
            const auto back = PropertyListSerialization::propertyListFromData(xml.value());
            ASSERT_TRUE(back.ok()) << text;
            EXPECT_EQ(back.value().value, value);
        }
    }
    for (const std::string text : {"\u00E9", "\U0001F600 emoji", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF", "plain"})
    {
        const PlistValue value(PlistValue::Dictionary{{text, PlistValue(text)}});
        const auto binary =
            PropertyListSerialization::dataFromPropertyList(value, PropertyListFormat::binary);
        ASSERT_TRUE(binary.ok()) << text;
        const auto back = PropertyListSerialization::propertyListFromData(binary.value());
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value().value, value);
    }
}

// AtomicFile::write gives an error only on failure. The second content is shorter than the first,
// so reading back exactly "second" shows the file was replaced whole, with no tail of the old
// content left. The folder listing holding only the file shows no temporary file stayed behind.
TEST(AtomicFile, ReplacesTheWholeFileAndLeavesNoTemporaryFileBehind)
{
    yoxtest::TempFolder folder;
    const auto path = folder / "settings.plist";
    const std::string first = "first content, rather long";
    const std::string second = "second";
    ASSERT_FALSE(platform::AtomicFile::write(path, bytesOf(first)));
    ASSERT_FALSE(platform::AtomicFile::write(path, bytesOf(second), 0600));

    const auto read = platform::FileManager::defaultManager().contents(path.string());
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->begin(), read->end()), second);
    struct stat status
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // Masking with 0777 compares the permission bits only, which must be the 0600 passed to the
    // second write.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const auto names = platform::FileManager::defaultManager().contentsOfDirectory(folder.path().string());
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(names.value(), (std::vector<std::string>{"settings.plist"}));
}

TEST(AtomicFile, AFolderThatCannotBeFlushedAfterTheRenameIsOnlyAWarning)
{
    yoxtest::TempFolder folder;
    yoxtest::ConsoleCapture console;
    const auto path = folder / "settings.plist";
    // The folder flush is replaced with a function that always fails with EIO. It is reset right
    // after the write, before any ASSERT that could return early and leave it in place for later
    // tests.
    platform::AtomicFile::setFolderSyncForTesting(
        [](int)
        {
            errno = EIO;
            return -1;
        });
    const auto failure = platform::AtomicFile::write(path, bytesOf("saved"));
    platform::AtomicFile::setFolderSyncForTesting(nullptr);

    // The write still succeeds and the file holds the new content. Only a warning with the
    // system's text for EIO is printed.
    EXPECT_FALSE(failure) << failure->description;
    const auto read = platform::FileManager::defaultManager().contents(path.string());
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->begin(), read->end()), "saved");
    EXPECT_EQ(console.text(), "AtomicFile: WARNING: Saved '" + path.string() +
                                  "', but its folder could not be flushed to disk: Input/output error\n");
}

// With the parent folder missing, the write fails with the system's text for a missing path, and
// it does not create that folder.
TEST(AtomicFile, FailsWithoutTouchingAnythingWhenTheFolderIsMissing)
{
    yoxtest::TempFolder folder;
    const auto failure = platform::AtomicFile::write(folder / "missing" / "x.plist", bytesOf("x"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->description, "No such file or directory");
    EXPECT_FALSE(platform::FileManager::defaultManager().fileExists((folder / "missing").string()));
}

} // namespace
