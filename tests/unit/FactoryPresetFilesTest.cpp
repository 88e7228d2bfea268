// The factory presets shipped in the plug-in's resources: one file per preset, each a preset
// dictionary of twelve in-range values, holding what the table says.

#include "unit/PresetPatch.h"

#include "kernel/GateParameters.h"

#include "FactoryPresetTable.h"
#include "RecordingPresetReceiver.h"
#include "tests/support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// The folder comes from a macro given at build time, and it is the same folder the plug-in's
// resources are taken from.
const std::filesystem::path kFolder = YOX_FACTORY_PRESETS_SOURCE;

TEST(FactoryPresetFiles, TheFolderHoldsExactlyTheTablesPresetsUnderSafeNames)
{
    std::vector<std::string> names;
    // Every entry must be a regular .plist file. Its stem is collected and compared below.
    for (const auto& item : std::filesystem::directory_iterator(kFolder))
    {
        EXPECT_TRUE(item.is_regular_file()) << item.path();
        EXPECT_EQ(item.path().extension(), ".plist") << item.path();
        names.push_back(item.path().stem().string());
    }
    // Sorting byte-wise puts the stems in the same order the table keeps. For example "Linked
    // Stereo Bus" comes before "Low Bleed Key" because 'i' < 'o', so the two lists compare equal
    // only if they have the same names in the same order.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (const auto& row : yoxtest::factoryPresetTable())
        expected.push_back(row.name);
    EXPECT_EQ(names, expected);
    for (const std::string& name : names)
    {
        EXPECT_FALSE(name.empty());
        // Only ASCII letters, digits, space, underscore and hyphen may appear. npos means no
        // character outside that set was found.
        EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 _-"),
                  std::string::npos)
            << name;
    }
}

TEST(FactoryPresetFiles, EachLoadsTwelveInRangeValuesMatchingTheTable)
{
    const auto& table = yoxtest::factoryPresetTable();
    for (size_t n = 0; n < table.size(); ++n)
    {
        const auto& row = table[n];
        SCOPED_TRACE(row.name);
        // The capture is made anew for each preset, so any text printed while loading this file
        // fails this preset alone.
        yoxtest::ConsoleCapture console;
        PresetPatch patch;
        yoxtest::RecordingPresetReceiver receiver;
        ASSERT_TRUE(patch.loadFromFile(platform::Url::fileURL((kFolder / (row.name + ".plist")).string()),
                                       &receiver));
        EXPECT_EQ(console.text(), "");
        EXPECT_EQ(patch.name, row.name);
        // The table's index is the preset number, so reordering the table or renaming a file
        // changes the expected numbers.
        EXPECT_EQ(patch.number, static_cast<int64_t>(n));
        EXPECT_EQ(patch.type, PresetPatch::kTypeMusicEffect);
        EXPECT_EQ(patch.manufacturer, PresetPatch::kManufacturerQVRX);
        EXPECT_EQ(patch.subtype, PresetPatch::kSubtypeGate);
        ASSERT_EQ(patch.groups.size(), 1u);
        EXPECT_EQ(patch.groups[0]->identifier, "kGlobalParameters");

        // The receiver gets one entry per parameter, and found[address] must hold that address, so
        // the file lists the entries in address order.
        ASSERT_EQ(receiver.found.size(), kGateParameterCount);
        for (uint64_t address = 0; address < kGateParameterCount; ++address)
        {
            const yoxtest::FoundParameter& found = receiver.found[address];
            EXPECT_EQ(found.address, address);
            const GateParameterInfo& info = kGateParameters[address];
            EXPECT_EQ(found.identifier, info.identifier);
            EXPECT_EQ(found.value, row.values[address]) << "address " << address;
            EXPECT_GE(found.value, info.minimum);
            EXPECT_LE(found.value, info.maximum);
        }
        EXPECT_EQ(receiver.found[kGateMode].value, std::floor(receiver.found[kGateMode].value))
            << "mode is whole";
        EXPECT_EQ(receiver.found[kGateFinalLimiter].value, 1.0f) << "final limiter on";
    }
}

} // namespace
