// Saved state and presets as hosts and users hand them over: round trips through XML keep every
// value, the XML and the sound exactly; hostile dictionaries, files and names are refused without
// a crash, without reading outside the preset folder, and without changing anything but what a
// lenient reading of their good entries names.

#include "StressFixture.h"

#include "tests/support/SeededRandom.h"
#include "tests/support/TempFolder.h"

#include "platform/foundation/PropertyListSerialization.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <vector>

namespace
{

using namespace platform;
using Dictionary = PlistValue::Dictionary;
namespace fs = std::filesystem;
using yoxtest::scaled;
using yoxtest::StressHost;

// A serialization failure is reported as a test failure, and an empty vector comes back so the
// caller can go on.
std::vector<uint8_t> toXML(const Dictionary& state)
{
    auto bytes = PropertyListSerialization::dataFromPropertyList(PlistValue(state));
    EXPECT_TRUE(bool(bytes));
    return bytes ? bytes.value() : std::vector<uint8_t>{};
}

// Reads addresses 0 to kGateParameterCount − 1 in order, so index and address are the same in the
// returned array.
std::array<float, kGateParameterCount> valuesOf(const YOX_Gate_Extension_AudioUnit& unit)
{
    std::array<float, kGateParameterCount> values{};
    for (size_t a = 0; a < kGateParameterCount; ++a)
        values[a] = unit.getParameter(static_cast<int32_t>(a));
    return values;
}

class StateStress : public yoxtest::StressFixture
{
};

TEST_F(StateStress, RoundTripsThroughXMLKeepValuesBytesAndSound)
{
    // A fixed seed makes each trip's values reproducible by trip number.
    yoxtest::SeededRandom random(3003);
    const uint64_t trips = scaled(1000, 100);
    static constexpr double kRates[] = {44100.0, 88200.0, 96000.0, 22050.0};
    uint64_t identical = 0;
    for (uint64_t trip = 0; trip < trips; ++trip)
    {
        for (const GateParameterInfo& info : kGateParameters)
        {
            // Generic parameters get any value in their range; every other unit gets a whole
            // number from minimum to maximum.
            const float value = info.unit == GateParameterUnit::generic
                                    ? static_cast<float>(random.uniform(info.minimum, info.maximum))
                                    : static_cast<float>(random.between(static_cast<int64_t>(info.minimum),
                                                                        static_cast<int64_t>(info.maximum)));
            setParameter(info.address, value);
        }
        // Saved, written as XML and parsed again, so the restore sees exactly what a host would
        // read from disk.
        const Dictionary saved = unit->fullState().value();
        const std::vector<uint8_t> xml = toXML(saved);
        const auto parsed = PropertyListSerialization::propertyListFromData(xml);
        ASSERT_TRUE(bool(parsed)) << "trip " << trip;
        ASSERT_NE(parsed.value().value.dictionary(), nullptr);

        const auto restored = makeUnit();
        restored->setFullState(*parsed.value().value.dictionary());
        // Every value must survive the trip exactly, compared as floats.
        ASSERT_EQ(valuesOf(*restored), valuesOf(*unit)) << "trip " << trip;
        // Saving the restored unit must give the same XML bytes as the first save.
        EXPECT_EQ(toXML(restored->fullState().value()), xml) << "trip " << trip;
        // The key band, in the kernel's own slots.
        EXPECT_EQ(restored->adapter()->getParameterEx(kGateInputFilterHP),
                  unit->getParameter(kGateInputFilterHP));
        EXPECT_EQ(restored->adapter()->getParameterEx(kGateInputFilterLP),
                  unit->getParameter(kGateInputFilterLP));

        // Every 10th trip: allocated at another rate first, then both at 48 kHz, reset, the same input.
        if (trip % 10 == 0)
        {
            StressHost other(restored, host.source.source(0), host.source.source(1));
            // The restored unit is first allocated at another rate: trip 0 → 44100, 10 → 88200, 20
            // → 96000, 30 → 22050. Then both units run at 48 kHz, so any rate-dependent leftover
            // would show in the sound.
            ASSERT_TRUE(other.configure(kRates[(trip / 10) % 4], 4096));
            ASSERT_TRUE(other.configure(48000.0, 4096));
            ASSERT_TRUE(host.configure(48000.0, 4096));
            // Both units are reset and read from frame 0, so their first 2048 frames must match
            // bit for bit.
            unit->reset();
            restored->reset();
            host.source.position = 0;
            other.source.position = 0;
            for (int block = 0; block < 4; ++block)
            {
                ASSERT_EQ(host.render(512), noErr);
                ASSERT_EQ(other.render(512), noErr);
                for (uint32_t c = 0; c < 2; ++c)
                    ASSERT_EQ(
                        std::memcmp(host.out.renderedData(c), other.out.renderedData(c), 512 * sizeof(float)),
                        0)
                        << "trip " << trip << " block " << block << " channel " << c;
            }
            restored->drainRenderLog();
        }
        // Counts only trips that got this far, since any ASSERT above ends the test.
        ++identical;
        if (trip % 50 == 0)
            drain();
    }
    std::printf("[ figures  ] %llu round trips, re-saved XML byte-identical in each\n",
                static_cast<unsigned long long>(identical));
}

// --- hostile dictionaries -------------------------------------------------------------------------

Dictionary param(PlistValue address, PlistValue value, PlistValue identifier = "kGateRatio")
{
    // One parameter entry. The identifier defaults to "kGateRatio", so rows can vary address and
    // value alone.
    return Dictionary{
        {"address", std::move(address)}, {"identifier", std::move(identifier)}, {"value", std::move(value)}};
}

Dictionary withGroup(Dictionary group, PlistValue count = 1)
{
    // A top-level state around one group. Each piece can be swapped by the rows below.
    return Dictionary{
        {"count", std::move(count)}, {"name", "x"}, {"type", 0x61756D66}, {"group 0", std::move(group)}};
}

Dictionary group(Dictionary entry, PlistValue count = 1)
{
    // A group named "kGlobalParameters" holding one entry; the count can be set wrong on purpose.
    return Dictionary{
        {"identifier", "kGlobalParameters"}, {"count", std::move(count)}, {"param 0", std::move(entry)}};
}

// Each level wraps the last under "group 0" with count 1. Depth 2000 gives 2000 nested
// dictionaries.
PlistValue nested(int depth)
{
    PlistValue value = Dictionary{};
    for (int i = 0; i < depth; ++i)
        value = Dictionary{{"group 0", value}, {"count", 1}};
    return value;
}

// One hostile input: its test name, how to build it, and what the reader still takes from it.
struct HostileState
{
    const char* name;
    std::function<Dictionary()> make;
    // What the reader takes all the same (it is lenient with counts and names, and an entry's
    // absent keys read as their defaults, address 0 and value 0): parameters changed by the row.
    std::vector<std::pair<AUParameterAddress, float>> changes = {};
};

const std::vector<HostileState>& hostileStates()
{
    // Captured by value in the lambdas below, as the table outlives this function call.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Static, so the same rows serve both the test body and the name generator of
    // INSTANTIATE_TEST_SUITE_P.
    static const std::vector<HostileState> cases = {
        {"empty", [] { return Dictionary{}; }},
        {"count without groups",
         [] {
             return Dictionary{{"count", 5}};
         }},
        {"count huge",
         [] {
             return Dictionary{{"count", std::numeric_limits<int64_t>::max()}};
         }},
        {"count negative",
         [] {
             return Dictionary{{"count", -1}};
         }},
        {"count minimum",
         [] {
             return Dictionary{{"count", std::numeric_limits<int64_t>::min()}};
         }},
        {"count a string",
         [] {
             return Dictionary{{"count", "12"}};
         }},
        {"count a real",
         [] {
             return Dictionary{{"count", 1e300}};
         }},
        {"count NaN",
         [nan] {
             return Dictionary{{"count", nan}};
         }},
        {"group a string",
         [] {
             return Dictionary{{"count", 1}, {"group 0", "x"}};
         }},
        {"group an array",
         [] {
             return Dictionary{{"count", 1}, {"group 0", PlistValue::Array{1, 2}}};
         }},
        {"group count huge",
         [] { return withGroup(group(param(3, 0.25), std::numeric_limits<int64_t>::max())); },
         {{3, 0.25f}}},
        {"group count negative", [] { return withGroup(group(param(3, 0.25), -7)); }, {{3, 0.25f}}},
        {"group count a date",
         [] { return withGroup(group(param(3, 0.25), PlistValue::Date{1.0})); },
         {{3, 0.25f}}},
        {"param a string",
         [] {
             return withGroup(Dictionary{{"count", 1}, {"param 0", "x"}});
         }},
        {"param without address",
         [] {
             // An absent address reads as 0, so address 0 takes the value.
             return withGroup(group(Dictionary{{"value", 0.25}}));
         },
         {{0, 0.25f}}},
        {"param without value",
         [] {
             // An absent value reads as 0, so address 3 becomes 0.
             return withGroup(group(Dictionary{{"address", 3}}));
         },
         {{3, 0.0f}}},
        {"address a string", [] { return withGroup(group(param("3", 0.25))); }},
        {"address negative", [] { return withGroup(group(param(-1, 0.25))); }},
        {"address 12", [] { return withGroup(group(param(12, 0.25))); }},
        {"address 15", [] { return withGroup(group(param(15, 0.25))); }},
        {"address huge", [] { return withGroup(group(param(std::numeric_limits<int64_t>::max(), 0.25))); }},
        {"address minimum",
         [] { return withGroup(group(param(std::numeric_limits<int64_t>::min(), 0.25))); }},
        {"address a real", [] { return withGroup(group(param(1e300, 0.25))); }},
        {"address NaN", [nan] { return withGroup(group(param(nan, 0.25))); }},
        {"value NaN", [nan] { return withGroup(group(param(3, nan))); }},
        {"value infinite", [inf] { return withGroup(group(param(3, inf))); }},
        {"value minus infinite", [inf] { return withGroup(group(param(3, -inf))); }},
        {"value beyond float", [] { return withGroup(group(param(3, 1e300))); }},
        {"value a string", [] { return withGroup(group(param(3, "0.25"))); }},
        {"value a boolean", [] { return withGroup(group(param(3, true))); }},
        {"value data",
         [] {
             return withGroup(group(param(3, PlistValue::Data{1, 2, 3})));
         }},
        {"value an integer beyond float",
         [] { return withGroup(group(param(3, std::numeric_limits<int64_t>::max()))); },
         {{3, 1.0f}}},
        {"identifier huge",
         [] { return withGroup(group(param(3, 0.25, std::string(1 << 20, 'k')))); },
         {{3, 0.25f}}},
        {"identifier an array", [] { return withGroup(group(param(3, 0.25, PlistValue::Array{}))); }},
        {"deep nesting", [] { return *nested(2000).dictionary(); }},
        {"a thousand groups",
         []
         {
             // A thousand group keys, each a string rather than a dictionary.
             Dictionary state{{"count", 1000}};
             for (int i = 0; i < 1000; ++i)
                 state["group " + std::to_string(i)] = "x";
             return state;
         }},
        {"name and type wrong",
         [] {
             return Dictionary{{"name", 5}, {"type", "aumf"}, {"count", 0}};
         }},
        {"keys with NUL",
         [] {
             // The keys carry an embedded NUL, 7 and 8 bytes long, so they match "count" and
             // "group 0" only up to their NUL.
             return Dictionary{{std::string("count\0x", 7), 1}, {std::string("group 0\0", 8), 1}};
         }},
    };
    return cases;
}

class HostileStates : public yoxtest::StressFixture, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(HostileStates, AreRefusedWithoutChangingAnything)
{
    // The suite is parameterized by row index into the table.
    const HostileState& row = hostileStates()[GetParam()];
    ASSERT_TRUE(host.configure(48000.0, 4096));
    // Taken after configure. The row's expected changes are then applied to this copy.
    auto before = valuesOf(*unit);
    unit->setFullState(row.make());
    for (const auto& [address, value] : row.changes)
        before[address] = value;
    EXPECT_EQ(valuesOf(*unit), before) << row.name;
    // The parameter tree must show the same values as the unit's own getter.
    for (const GateParameterInfo& info : kGateParameters)
        EXPECT_EQ(unit->parameterTree()->parameterWithAddress(info.address)->value(), before[info.address])
            << row.name;
    // The unit must still render a clean block after the hostile state.
    ASSERT_EQ(host.render(512), noErr);
    EXPECT_EQ(host.checkBlock(512, 1.0f), "") << row.name;
    // The unit saves its own state afterwards as before.
    EXPECT_EQ(unit->fullState().value().at("count"), PlistValue(1)) << row.name;
}

// Gives each row a readable test name. Characters that are not letters or digits become '_', so
// "count a string" becomes count_a_string.
INSTANTIATE_TEST_SUITE_P(Rows, HostileStates, ::testing::Range<size_t>(0, hostileStates().size()),
                         [](const ::testing::TestParamInfo<size_t>& info)
                         {
                             std::string name = hostileStates()[info.param].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// --- hostile preset files and names ----------------------------------------------------------------

class HostilePresets : public yoxtest::StressFixture
{
protected:
    HostilePresets()
    {
        // A fresh preset folder inside the temp folder, pointed at by the unit, so the test reads
        // only files it wrote.
        fs::create_directories(folder / "presets");
        unit->setFactoryPresetFolderForTesting(folder / "presets");
    }
    void write(const fs::path& path, const std::string& bytes)
    {
        // Binary mode writes the bytes unchanged, garbage and NULs included.
        std::ofstream file(path, std::ios::binary);
        file << bytes;
    }
    // Declared as a member, so it exists before the constructor body uses it.
    yoxtest::TempFolder folder;
};

TEST_F(HostilePresets, GarbageFilesAndNamesOutsideTheFolderAreRefused)
{
    const fs::path presets = folder / "presets";
    // A good preset outside the folder, with values a read would show.
    Dictionary outside = withGroup(group(param(3, 0.125)));
    const auto xml = toXML(outside);
    write(folder / "outside.plist", std::string(xml.begin(), xml.end()));
    // Files in the folder that are no presets.
    write(presets / "garbage.plist", "\x01\x02\x03 not a property list \xff");
    // The first half of valid XML.
    write(presets / "truncated.plist",
          std::string(xml.begin(), xml.begin() + static_cast<long>(xml.size() / 2)));
    write(presets / "binary.plist", "bplist00\xd1\x01\x02\x55\x63\x6f\x75\x6e\x74\x10");
    write(presets / "empty.plist", "");
    write(presets / "array.plist",
          "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>1</integer></array></plist>");
    // A link inside the folder that points at the file outside it.
    fs::create_symlink(folder / "outside.plist", presets / "escape.plist");
    fs::create_directory(presets / "folder.plist");
    // A reader that opened this FIFO would block waiting for a writer.
    ASSERT_EQ(mkfifo((presets / "fifo.plist").c_str(), 0600), 0);

    const auto listed = unit->factoryPresets().value();
    std::vector<std::string> names;
    for (const auto& preset : listed)
        names.push_back(preset->name());
    // The link, the directory and the FIFO must not show up as presets at all.
    for (const char* never : {"escape", "folder", "fifo"})
        EXPECT_EQ(std::find(names.begin(), names.end(), never), names.end()) << never;

    const auto before = valuesOf(*unit);
    // Names that climb out of the folder, are empty, carry a NUL or invalid bytes, are 4096
    // characters long, or repeat the extension.
    const std::vector<std::string> hostileNames = {"garbage",
                                                   "truncated",
                                                   "binary",
                                                   "empty",
                                                   "array",
                                                   "escape",
                                                   "folder",
                                                   "fifo",
                                                   "../outside",
                                                   "/etc/passwd",
                                                   "..",
                                                   ".",
                                                   "",
                                                   "a/b",
                                                   std::string("garbage\0x", 9),
                                                   std::string(4096, 'a'),
                                                   "outside",
                                                   "../presets/garbage",
                                                   "\xff\xfe",
                                                   "con",
                                                   "garbage.plist"};
    for (const std::string& name : hostileNames)
    {
        AudioUnitError error;
        // Asking for the state of each name must give nothing.
        EXPECT_FALSE(unit->presetStateFor(*AUAudioUnitPreset::make(-1, name), &error).has_value()) << name;
        // Both a user number (−1) and a factory number (0) are tried. Neither may change any
        // value.
        unit->setCurrentPreset(AUAudioUnitPreset::make(-1, name));
        unit->setCurrentPreset(AUAudioUnitPreset::make(0, name));
        EXPECT_EQ(valuesOf(*unit), before) << name;
    }
    // The ratio is still at its default, so the outside preset's 0.125 was never loaded.
    EXPECT_EQ(unit->getParameter(kGateRatio), kGateParameterDefaults[kGateRatio]);
}

} // namespace
