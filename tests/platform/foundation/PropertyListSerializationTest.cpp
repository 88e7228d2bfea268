#include "platform/foundation/PropertyListSerialization.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/PlistPrinting.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

using platform::PlistValue;
using platform::PropertyListFormat;
using platform::PropertyListSerialization;

namespace
{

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

std::span<const uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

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

TEST(PropertyListSerialization, RefusesTextThatWouldLoseEverythingAfterANulCharacter)
{
    const auto bytes = PropertyListSerialization::dataFromPropertyList(
        PlistValue(PlistValue::Dictionary{{"key", PlistValue(std::string("a\0b", 3))}}));
    ASSERT_FALSE(bytes.ok());
    EXPECT_NE(bytes.error().description.find("NUL"), std::string::npos);
}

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
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const auto names = platform::FileManager::defaultManager().contentsOfDirectory(folder.path().string());
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(names.value(), (std::vector<std::string>{"settings.plist"}));
}

TEST(AtomicFile, FailsWithoutTouchingAnythingWhenTheFolderIsMissing)
{
    yoxtest::TempFolder folder;
    const auto failure = platform::AtomicFile::write(folder / "missing" / "x.plist", bytesOf("x"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->description, "No such file or directory");
    EXPECT_FALSE(platform::FileManager::defaultManager().fileExists((folder / "missing").string()));
}

} // namespace
