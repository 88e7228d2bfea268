// The preset dictionary: what each level writes, how tolerant the readers are, and the file form.

#include "unit/PresetPatch.h"

#include "RecordingPresetReceiver.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/PlistPrinting.h"
#include "tests/support/TempFolder.h"

#include "platform/foundation/PropertyListSerialization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace
{

using platform::PlistValue;
using Dictionary = PlistValue::Dictionary;
using yoxtest::FoundParameter;
using yoxtest::RecordingPresetReceiver;

// This is the entry shape the readers expect. The address is written as an integer and the value
// as a real.
Dictionary entry(int64_t address, const std::string& identifier, double value)
{
    return {{"address", address}, {"identifier", identifier}, {"value", value}};
}

// A patch with two groups of a few entries, all fields away from their defaults.
void fillSample(PresetPatch& patch)
{
    patch.version = 3;
    patch.number = 7;
    patch.name = "Sample";
    for (int g = 0; g < 2; ++g)
    {
        auto group = std::make_unique<PresetGroup>();
        group->identifier = "group " + std::to_string(g + 4);
        for (int p = 0; p < 12; ++p)
        {
            PresetParam param;
            // Group g's addresses are offset by g * 100, so group 1 holds 100..111. Each value is
            // 0.1p + 0.01, so p = 11 gives 1.11f.
            param.address = static_cast<uint64_t>(p + g * 100);
            param.identifier = "p" + std::to_string(p);
            param.value = 0.1f * static_cast<float>(p) + 0.01f;
            group->params.push_back(param);
        }
        patch.groups.push_back(std::move(group));
    }
}

void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<uint8_t> serialise(const PlistValue& value, platform::PropertyListFormat format)
{
    auto bytes = platform::PropertyListSerialization::dataFromPropertyList(value, format);
    EXPECT_TRUE(bytes.ok());
    // On a failed serialisation this records the failure and returns no bytes, so the caller
    // writes an empty file instead of stopping.
    return bytes.ok() ? bytes.value() : std::vector<uint8_t>{};
}

TEST(PresetPatch, DefaultPatchWritesTheSevenHeaderKeys)
{
    const PresetPatch patch;
    const Dictionary expected{
        {"version", 1},
        {"type", 0x61756D66},
        {"manufacturer", 0x51565258},
        {"subtype", 0x776D6237},
        {"number", 0},
        {"name", "YOX Gate Preset"},
        {"count", 0},
    };
    // Comparing whole dictionaries also proves no extra keys are written. count is 0 because the
    // default patch has no groups.
    EXPECT_EQ(PlistValue(patch.toDictionary()), PlistValue(expected));
}

TEST(PresetPatch, SavedStateShapeNumbersGroupsAndEntriesFromZero)
{
    PresetPatch patch;
    fillSample(patch);
    const Dictionary dict = patch.toDictionary();
    EXPECT_EQ(dict.at("count"), PlistValue(2));
    // Group keys are numbered by position from 0, not taken from the identifier, so "group 1"
    // holds the group whose identifier is "group 5". Entry keys likewise run "param 0".."param
    // 11".
    const Dictionary& group1 = *dict.at("group 1").dictionary();
    EXPECT_EQ(group1.at("identifier"), PlistValue("group 5"));
    EXPECT_EQ(group1.at("count"), PlistValue(12));
    EXPECT_EQ(PlistValue(*group1.at("param 11").dictionary()),
              PlistValue(entry(111, "p11", 0.1f * 11 + 0.01f)));
    EXPECT_EQ(group1.size(), 14u); // identifier, count, twelve entries; the group number is not written
}

TEST(PresetPatch, RoundTripKeepsEverythingAndReportsEachEntryOnce)
{
    PresetPatch written;
    fillSample(written);
    const Dictionary dict = written.toDictionary();

    PresetPatch read;
    RecordingPresetReceiver receiver;
    read.fromDictionary(dict, &receiver);

    EXPECT_EQ(PlistValue(read.toDictionary()), PlistValue(dict));
    ASSERT_EQ(read.groups.size(), 2u);
    // The id is parsed from the identifier "group 5". Each read entry points back to the group
    // that owns it.
    EXPECT_EQ(read.groups[1]->id, 5);
    EXPECT_EQ(read.groups[1]->params[3].group, read.groups[1].get());
    ASSERT_EQ(receiver.found.size(), 24u);
    // Each entry once, with the number of the group it was read in ("identifier" sorts first).
    for (const FoundParameter& found : receiver.found)
    {
        // The group is recovered from the address offset given by fillSample. Group numbers are g
        // + 4 because the identifiers are "group 4" and "group 5".
        const int64_t g = found.address >= 100 ? 1 : 0;
        const int p = static_cast<int>(found.address - static_cast<uint64_t>(g * 100));
        EXPECT_EQ(found, (FoundParameter{g + 4, "p" + std::to_string(p), found.address,
                                         0.1f * static_cast<float>(p) + 0.01f}));
    }
}

TEST(PresetPatch, ReadersTakeKeysByWhatTheyContain)
{
    // A key counts as a group or an entry when it contains "group" or "param", so "subgroup 7",
    // "param", "paramedic" and "xparam 9" are all read. "count", "data", "unrelated" and "other"
    // are skipped. The group number 7 comes from the identifier "bus 7".
    const Dictionary dict{
        {"count", 99},
        {"data", PlistValue::Data{1, 2}},
        {"unrelated", 5},
        {"subgroup 7",
         Dictionary{
             {"identifier", "bus 7"},
             {"count", 40},
             {"param", entry(3, "alone", 0.25)},
             {"paramedic", Dictionary{{"identifier", "no address"}, {"value", 0.5}}},
             {"xparam 9", Dictionary{{"identifier", "no value"}, {"address", 4}}},
             {"other", entry(5, "skipped", 1.0)},
         }},
    };
    PresetPatch patch;
    RecordingPresetReceiver receiver;
    patch.fromDictionary(dict, &receiver);

    ASSERT_EQ(patch.groups.size(), 1u);
    EXPECT_EQ(patch.groups[0]->identifier, "bus 7");
    EXPECT_EQ(patch.groups[0]->params.size(), 3u);
    // An entry without an address reports 0, and one without a value reports 0.0. The order
    // follows the sorted keys: "param", then "paramedic", then "xparam 9".
    const std::vector<FoundParameter> expected{
        {7, "alone", 3, 0.25f},
        {7, "no address", 0, 0.5f},
        {7, "no value", 4, 0.0f},
    };
    EXPECT_EQ(receiver.found, expected);
    // count is recomputed from the groups actually held, not copied from the 99 or 40 that were
    // read.
    EXPECT_EQ(patch.toDictionary().at("count"), PlistValue(1));
}

TEST(PresetPatch, AnEntryWithoutKeysReportsTheDefaults)
{
    PresetPatch patch;
    RecordingPresetReceiver receiver;
    patch.fromDictionary({{"group 0", Dictionary{{"param 0", Dictionary{}}}}}, &receiver);
    // With no keys at all, the entry reports group 0, the identifier "parameter", address 0 and
    // value 0.
    EXPECT_EQ(receiver.found, (std::vector<FoundParameter>{{0, "parameter", 0, 0.0f}}));
}

TEST(PresetPatch, TheGroupNumberIsThatOfTheGroupWhenTheEntryIsRead)
{
    // Keys are visited in the dictionary's order: an identifier sorting after the entries comes
    // too late for them.
    PresetPatch patch;
    RecordingPresetReceiver receiver;
    // "a param" sorts before "identifier", so the entry is reported while the group number is
    // still 0. It becomes 4 once the identifier is read.
    patch.fromDictionary(
        {{"group 0", Dictionary{{"a param", entry(1, "early", 1.0)}, {"identifier", "g 4"}}}}, &receiver);
    ASSERT_EQ(receiver.found.size(), 1u);
    EXPECT_EQ(receiver.found[0].group, 0);
    EXPECT_EQ(patch.groups[0]->id, 4);
}

TEST(PresetPatch, ReadingReplacesGroupsAndKeepsAbsentHeaderFields)
{
    PresetPatch patch;
    fillSample(patch);
    // A null receiver is accepted. Header keys that are absent leave their fields as they were,
    // while the groups are replaced rather than appended.
    patch.fromDictionary({{"name", "Renamed"}, {"group 0", Dictionary{{"param 0", entry(2, "x", 0.5)}}}},
                         nullptr);
    EXPECT_EQ(patch.name, "Renamed");
    EXPECT_EQ(patch.version, 3);
    EXPECT_EQ(patch.number, 7);
    ASSERT_EQ(patch.groups.size(), 1u);
    EXPECT_EQ(patch.groups[0]->params.size(), 1u);
}

TEST(PresetPatch, ValuesOfTheWrongKindAreSkipped)
{
    struct Case
    {
        const char* what;
        Dictionary param;
        bool reported;
        FoundParameter found;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An address must be a non-negative integer or an integral real, so 2.0 is read as 2. A value
    // must be an integer or a finite real that fits a 32-bit float, so 1e300 is refused. Booleans
    // and text are refused for both. An identifier that is not text drops the whole entry.
    const std::vector<Case> cases{
        {"address as text", {{"address", "3"}, {"value", 0.5}}, false, {}},
        {"negative address", {{"address", -1}, {"value", 0.5}}, false, {}},
        {"fractional address", {{"address", 2.5}, {"value", 0.5}}, false, {}},
        {"integral real address", {{"address", 2.0}, {"value", 0.5}}, true, {0, "parameter", 2, 0.5f}},
        {"integer value", {{"address", 6}, {"value", 3}}, true, {0, "parameter", 6, 3.0f}},
        {"value as text", {{"address", 6}, {"value", "1"}}, false, {}},
        {"value as boolean", {{"address", 6}, {"value", true}}, false, {}},
        {"value not a number", {{"address", 6}, {"value", nan}}, false, {}},
        {"value infinite", {{"address", 6}, {"value", HUGE_VAL}}, false, {}},
        {"value beyond 32-bit floats", {{"address", 6}, {"value", 1e300}}, false, {}},
        {"identifier as number", {{"address", 6}, {"identifier", 4}}, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PresetPatch patch;
        RecordingPresetReceiver receiver;
        patch.fromDictionary({{"group 0", Dictionary{{"param 0", c.param}}}}, &receiver);
        ASSERT_EQ(patch.groups.size(), 1u);
        EXPECT_EQ(patch.groups[0]->params.size(), c.reported ? 1u : 0u);
        EXPECT_EQ(receiver.found,
                  c.reported ? std::vector<FoundParameter>{c.found} : std::vector<FoundParameter>{});
    }

    // Groups and entries that are not dictionaries, and header values of the wrong kind.
    PresetPatch patch;
    RecordingPresetReceiver receiver;
    // A group given as an array is not read at all. A non-text identifier leaves the default
    // "group", which parses to group number 0. A text entry is skipped, but the group's dictionary
    // entry is kept. Header values of the wrong kind are ignored, except that number 2.0 is
    // integral and is read as 2.
    patch.fromDictionary(
        {
            {"group 0", PlistValue::Array{PlistValue(entry(1, "in an array", 1.0))}},
            {"group 1",
             Dictionary{{"identifier", 12}, {"param 0", "text"}, {"param 1", entry(1, "kept", 1.0)}}},
            {"version", "two"},
            {"type", -1},
            {"name", 5},
            {"number", 2.0},
        },
        &receiver);
    ASSERT_EQ(patch.groups.size(), 1u);
    EXPECT_EQ(patch.groups[0]->identifier, "group");
    EXPECT_EQ(receiver.found, (std::vector<FoundParameter>{{0, "kept", 1, 1.0f}}));
    EXPECT_EQ(patch.version, 1);
    EXPECT_EQ(patch.type, PresetPatch::kTypeMusicEffect);
    EXPECT_EQ(patch.name, "YOX Gate Preset");
    EXPECT_EQ(patch.number, 2);
}

TEST(PresetGroup, FindGroupNumberTakesTheLastBlankSeparatedPiece)
{
    // Only the last piece after the final space is parsed, as a whole signed decimal int64 with an
    // optional single sign. Anything else gives 0: "group 3 x" ends in "x", "+-5" has two signs,
    // "0x10" is not decimal, and 20 digits overflow. A double space still leaves "3" as the last
    // piece.
    const std::vector<std::pair<std::string, int64_t>> cases{
        {"kGlobalParameters", 0},
        {"group 3", 3},
        {"foo 3", 3},
        {"3", 3},
        {"group ", 0},
        {"group 3.0", 0},
        {"group -2", -2},
        {"group +5", 5},
        {"group +-5", 0},
        {"group -", 0},
        {"group  3", 3},
        {"group 3 x", 0},
        {"group 12345678901234567890", 0},
        {"group 9223372036854775807", 9223372036854775807},
        {"group -9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"group 0x10", 0},
        {"", 0},
    };
    for (const auto& [identifier, id] : cases)
    {
        PresetGroup group;
        // Setting 99 first shows that a failed parse writes 0 instead of leaving the old number.
        group.id = 99;
        group.identifier = identifier;
        group.findGroupNumber();
        EXPECT_EQ(group.id, id) << '"' << identifier << '"';
    }
}

class PresetFile : public ::testing::Test
{
protected:
    platform::Url url(const std::string& name) const
    {
        return platform::Url::fileURL((folder / name).string());
    }

    // Each test gets its own temporary folder, and url() builds file URLs inside it.
    yoxtest::TempFolder folder;
    yoxtest::ConsoleCapture console;
};

TEST_F(PresetFile, SavedFileIsXMLAndLoadsBackExactly)
{
    PresetPatch written;
    fillSample(written);
    // 0.1f is written as the double that holds it exactly, 0.10000000149011612. Reading that text
    // back into a float gives the same bits.
    written.groups[0]->params[1].value = 0.1f;
    ASSERT_TRUE(written.saveToFile(url("sample.plist")));
    EXPECT_EQ(console.text(), "");

    std::ifstream in(folder / "sample.plist", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    // 32-bit values are widened exactly, so they come back to the bit.
    EXPECT_NE(text.find("0.10000000149011612"), std::string::npos) << text;
    // The saved file must be readable by others.
    EXPECT_EQ(std::filesystem::status(folder / "sample.plist").permissions() &
                  std::filesystem::perms::others_read,
              std::filesystem::perms::others_read);

    PresetPatch read;
    RecordingPresetReceiver receiver;
    ASSERT_TRUE(read.loadFromFile(url("sample.plist"), &receiver));
    EXPECT_EQ(PlistValue(read.toDictionary()), PlistValue(written.toDictionary()));
    EXPECT_EQ(receiver.found.size(), 24u);
}

TEST_F(PresetFile, BinaryPropertyListLoadsTheSame)
{
    PresetPatch written;
    fillSample(written);
    // The file is written in binary form without going through saveToFile, so this tests the
    // loader alone.
    writeBytes(folder / "binary.plist",
               serialise(written.toDictionary(), platform::PropertyListFormat::binary));

    PresetPatch read;
    RecordingPresetReceiver receiver;
    ASSERT_TRUE(read.loadFromFile(url("binary.plist"), &receiver));
    EXPECT_EQ(PlistValue(read.toDictionary()), PlistValue(written.toDictionary()));
    EXPECT_EQ(receiver.found.size(), 24u);
    EXPECT_EQ(console.text(), "");
}

TEST_F(PresetFile, UnreadableFilesLeaveThePatchUnchanged)
{
    writeText(folder / "text.plist", "this is not a property list");
    writeBytes(folder / "array.plist",
               serialise(PlistValue::Array{1, 2}, platform::PropertyListFormat::binary));
    // This is one byte over the limit. The expected message shows the limit is 1048576 bytes.
    writeBytes(folder / "big.plist", std::vector<uint8_t>(PresetPatch::kMaximumFileSize + 1, ' '));
    std::filesystem::create_directory(folder / "folder.plist");
    // A special file whose every read fails, behind a link; a FIFO that no one writes.
    std::filesystem::create_symlink("/proc/self/mem", folder / "mem.plist");
    ASSERT_EQ(::mkfifo((folder / "fifo.plist").c_str(), 0600), 0);

    struct Case
    {
        const char* name;
        std::string line;
    };
    const std::string fehler = "AUPresetFile::FEHLER: Die Datei konnte nicht eingelesen werden: ";
    // Each case must leave the patch and the receiver untouched and print exactly one line. The
    // name that contains a newline is printed with it written as \n, so the name cannot add a
    // second line. For text.plist only the prefix is checked, because the rest is the parser's own
    // message.
    const std::vector<Case> cases{
        {"missing.plist",
         "AUPresetFile::ERROR: The path " + (folder / "missing.plist").string() + " does not exist.\n"},
        {"missing\nAUPresetFile::ERROR: forged.plist",
         "AUPresetFile::ERROR: The path " +
             (folder / "missing\\nAUPresetFile::ERROR: forged.plist").string() + " does not exist.\n"},
        {"text.plist", fehler},
        {"array.plist", fehler + "The root of the property list is not a dictionary., Format: 200\n"},
        {"big.plist", fehler + "The file is larger than 1048576 bytes., Format: 100\n"},
        {"folder.plist", fehler + "The path is not a regular file., Format: 100\n"},
        {"mem.plist", fehler + "Input/output error, Format: 100\n"},
        {"fifo.plist", fehler + "The path is not a regular file., Format: 100\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        console.clear();
        PresetPatch patch;
        fillSample(patch);
        const Dictionary before = patch.toDictionary();
        RecordingPresetReceiver receiver;
        EXPECT_FALSE(patch.loadFromFile(url(c.name), &receiver));
        EXPECT_EQ(PlistValue(patch.toDictionary()), PlistValue(before));
        EXPECT_TRUE(receiver.found.empty());
        EXPECT_EQ(console.text().rfind(c.line, 0), 0u) << console.text();
        EXPECT_EQ(console.text().find('\n'), console.text().size() - 1) << "one line";
    }
    // The console was cleared before each case, so this looks at the FIFO case's line alone.
    EXPECT_NE(console.text().find(", Format: 100\n"), std::string::npos);
}

TEST_F(PresetFile, SaveIntoAMissingFolderPrintsTheLineAndWritesNothing)
{
    const PresetPatch patch;
    EXPECT_FALSE(patch.saveToFile(url("absent/preset.plist")));
    // The failure is one line ending in a parenthesised reason, and the missing folder is not
    // created.
    EXPECT_EQ(console.text().rfind("PresetPatch::FEHLER: Die Daten konnten nicht gespeichert werden. (", 0),
              0u)
        << console.text();
    EXPECT_EQ(console.text().substr(console.text().size() - 2), ")\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "absent"));
}

TEST_F(PresetFile, SaveReplacesAnOldFileWhole)
{
    PresetPatch big;
    fillSample(big);
    ASSERT_TRUE(big.saveToFile(url("p.plist")));
    const PresetPatch small;
    ASSERT_TRUE(small.saveToFile(url("p.plist")));
    PresetPatch read;
    ASSERT_TRUE(read.loadFromFile(url("p.plist"), nullptr));
    EXPECT_EQ(PlistValue(read.toDictionary()), PlistValue(small.toDictionary()));
    // After the second save the folder holds only the one file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

} // namespace
