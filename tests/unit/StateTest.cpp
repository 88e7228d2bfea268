// Saved state and factory presets: the state dictionary, the factory listing, selecting presets,
// preset states, and host-supplied names that must not reach outside the factory folder.

#include "UnitFixture.h"

#include "FactoryPresetTable.h"
#include "tests/support/PlistPrinting.h"
#include "tests/support/TempFolder.h"
#include "unit/PresetPatch.h"

#include "kernel/GateParameters.h"
#include "platform/foundation/PrintableText.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace platform;
using Dictionary = PlistValue::Dictionary;
namespace fs = std::filesystem;

// Folder of the shipped factory presets, taken from a build-time macro.
const fs::path kShippedPresets = YOX_FACTORY_PRESETS_SOURCE;

// A preset file with one group holding the given (address, value) entries.
void writePreset(const fs::path& path, const std::vector<std::pair<uint64_t, float>>& entries)
{
    PresetPatch patch;
    auto group = std::make_unique<PresetGroup>();
    group->identifier = "kGlobalParameters";
    for (const auto& [address, value] : entries)
    {
        PresetParam param;
        param.address = address;
        param.value = value;
        group->params.push_back(param);
    }
    patch.groups.push_back(std::move(group));
    // A failed ASSERT here leaves only this helper. The calling test continues, with the failure
    // recorded.
    ASSERT_TRUE(patch.saveToFile(Url::fileURL(path.string())));
}

class State : public yoxtest::UnitFixture
{
protected:
    // Every test lists presets from its own empty temporary folder unless it points the unit
    // elsewhere.
    State() { unit->setFactoryPresetFolderForTesting(folder.path()); }

    // Number and name pairs from the unit's listing. A missing listing fails the EXPECT and yields
    // an empty vector.
    std::vector<std::pair<NSInteger, std::string>> listed()
    {
        std::vector<std::pair<NSInteger, std::string>> result;
        const auto presets = unit->factoryPresets();
        EXPECT_TRUE(presets.has_value());
        const std::vector<std::shared_ptr<AUAudioUnitPreset>> list =
            presets.value_or(std::vector<std::shared_ptr<AUAudioUnitPreset>>{});
        for (const auto& preset : list)
            result.emplace_back(preset->number(), preset->name());
        return result;
    }
    static std::shared_ptr<AUAudioUnitPreset> preset(NSInteger number, const std::string& name)
    {
        return AUAudioUnitPreset::make(number, name);
    }

    yoxtest::TempFolder folder;
};

TEST_F(State, AFreshStateHoldsTheTwelveDefaultsInOneGroup)
{
    const Dictionary state = unit->fullState().value();
    EXPECT_EQ(state.at("count"), PlistValue(1));
    EXPECT_EQ(state.at("name"), PlistValue("YOX Gate Preset"));
    EXPECT_EQ(state.at("type"), PlistValue(0x61756D66));
    const Dictionary& group = *state.at("group 0").dictionary();
    EXPECT_EQ(group.at("identifier"), PlistValue("kGlobalParameters"));
    EXPECT_EQ(group.at("count"), PlistValue(12));
    // Each parameter entry holds its address, its identifier from kGateParameters and its default
    // value.
    for (uint64_t address = 0; address < kGateParameterCount; ++address)
    {
        const Dictionary expected{{"address", static_cast<int64_t>(address)},
                                  {"identifier", std::string(kGateParameters[address].identifier)},
                                  {"value", kGateParameterDefaults[address]}};
        EXPECT_EQ(group.at("param " + std::to_string(address)), PlistValue(expected));
    }
    EXPECT_EQ(lines(), "");
}

TEST_F(State, RestoringAStateSetsTheParametersItHoldsAndNothingElse)
{
    unit->setParameter(kGateThreshold, 0.3f);
    const Dictionary saved = unit->fullState().value();
    // Restoring a saved state and saving again gives an identical dictionary.
    unit->setFullState(saved);
    EXPECT_EQ(unit->fullState().value(), saved);

    // A minimal state: no name, count or identifiers. Address 3 is the ratio. Address 12 is
    // outside the tree and must be ignored.
    const Dictionary partial{
        {"group 0", Dictionary{{"param 0", Dictionary{{"address", 3}, {"value", 0.25}}},
                               {"param 1", Dictionary{{"address", 12}, {"value", 0.75}}}}},
    };
    unit->setFullState(partial);
    EXPECT_EQ(slot(kGateRatio), 0.25f);
    // The threshold is absent from the partial state and keeps the 0.3 set above.
    EXPECT_EQ(slot(kGateThreshold), 0.3f);
    EXPECT_EQ(slot(12), 0.0f) << "no parameter 12 in the tree";

    // An empty state changes nothing.
    unit->setFullState(std::nullopt);
    EXPECT_EQ(slot(kGateRatio), 0.25f);
}

TEST_F(State, TheListingNumbersPlistFilesInNameOrder)
{
    // Only A and B are listed, numbered in name order with the extension stripped. The upper-case
    // extension counts, while names that would be empty, a text file and a directory do not.
    writePreset(folder / "B.PLIST", {{3, 0.2f}});
    writePreset(folder / "A.plist", {{3, 0.1f}});
    writePreset(folder / ".plist", {{3, 0.3f}});
    writePreset(folder / "..plist", {{3, 0.3f}}); // "." could not be selected
    std::ofstream(folder / "c.txt") << "text";
    fs::create_directory(folder / "D.plist");
    const std::vector<std::pair<NSInteger, std::string>> expected{{0, "A"}, {1, "B"}};
    EXPECT_EQ(listed(), expected);
    // Listing twice gives the same numbers, so the order does not depend on earlier reads.
    EXPECT_EQ(listed(), expected) << "a second read gives the same list";
    EXPECT_EQ(lines(), "");
}

TEST_F(State, AMissingFolderGivesNoPresetsAndALine)
{
    unit->setFactoryPresetFolderForTesting(folder / "absent");
    EXPECT_TRUE(listed().empty());
    // rfind(prefix, 0) == 0 checks that the output starts with the prefix.
    EXPECT_EQ(lines().rfind("Creating factory presets failed: ", 0), 0u);
}

TEST_F(State, SelectingFactoryPresets)
{
    writePreset(folder / "A.plist", {{kGateRatio, 0.125f}});
    writePreset(folder / "B.PLIST", {{kGateRatio, 0.375f}});

    // Before any listing, no number is valid, so selecting fails and leaves no current preset.
    unit->setCurrentPreset(preset(0, "A"));
    EXPECT_EQ(lines(), "AUExtension::ERROR: The preset number 0 is invalid.\n") << "nothing listed yet";
    EXPECT_EQ(unit->currentPreset(), nullptr);

    ASSERT_EQ(listed().size(), 2u);
    const auto a = preset(0, "A");
    unit->setCurrentPreset(a);
    EXPECT_EQ(slot(kGateRatio), 0.125f);
    EXPECT_EQ(unit->currentPreset(), a);

    // The upper-case extension is found on a file system that tells case apart.
    const auto b = preset(1, "B");
    unit->setCurrentPreset(b);
    EXPECT_EQ(slot(kGateRatio), 0.375f);
    EXPECT_EQ(unit->currentPreset(), b);
    lines();

    fs::remove(folder / "A.plist");
    // A number that was listed but whose file is gone fails, and the current preset stays b.
    unit->setCurrentPreset(preset(0, "A"));
    EXPECT_EQ(lines(), "AUExtension::ERROR: The preset file 'A.plist' does not exist.\n");
    EXPECT_EQ(unit->currentPreset(), b);

    unit->setCurrentPreset(preset(2, "B"));
    EXPECT_EQ(lines(), "AUExtension::ERROR: The preset number 2 is invalid.\n");

    // Passing nullptr clears the current preset.
    unit->setCurrentPreset(nullptr);
    EXPECT_EQ(unit->currentPreset(), nullptr);
}

TEST_F(State, APresetWithANegativeNumberIsAppliedAsState)
{
    writePreset(folder / "A.plist", {{kGateRatio, 0.125f}});
    const auto a = preset(-1, "A");
    // A negative number skips the listing check and loads the file by name.
    unit->setCurrentPreset(a);
    EXPECT_EQ(slot(kGateRatio), 0.125f);
    EXPECT_EQ(unit->currentPreset(), a);
    lines();

    unit->setCurrentPreset(preset(-1, "Z"));
    // A missing file logs the missing-file line, then the restore failure. The current preset
    // stays a.
    EXPECT_EQ(lines(), "AUExtension::ERROR: The preset file 'Z.plist' does not exist.\n"
                       "AUExtension::ERROR: Unable to restore set for preset Z\n");
    EXPECT_EQ(unit->currentPreset(), a);
}

TEST_F(State, APresetStateIsTheFileRewrittenAndAppliesNothing)
{
    writePreset(folder / "A.plist", {{kGateRatio, 0.125f}});
    AudioUnitError error;
    // The number is ignored here: only the name picks the file.
    const auto state = unit->presetStateFor(*preset(5, "A"), &error);
    ASSERT_TRUE(state);
    const Dictionary& group = *state->at("group 0").dictionary();
    EXPECT_EQ(group.at("param 0"),
              PlistValue(Dictionary{{"address", 3}, {"identifier", "parameter"}, {"value", 0.125f}}));
    // 0.5 is the ratio's default: asking for a preset's state applies nothing.
    EXPECT_EQ(slot(kGateRatio), 0.5f) << "a question changes no unit";
    EXPECT_EQ(lines(), "");

    const auto missing = unit->presetStateFor(*preset(0, "Z"), &error);
    EXPECT_FALSE(missing);
    EXPECT_EQ(error.code, -66742);
    EXPECT_EQ(error.domain, "NSOSStatusErrorDomain");
    EXPECT_EQ(lines(), "AUExtension::ERROR: The preset file 'Z.plist' does not exist.\n");
}

TEST_F(State, AnUnreadableFileIsAFailureAndKeepsTheCurrentPreset)
{
    writePreset(folder / "A.plist", {{kGateRatio, 0.125f}});
    std::ofstream(folder / "Broken.plist") << "not a property list";
    // Broken.plist is listed as number 1: listing goes by file name, not content.
    ASSERT_EQ(listed().size(), 2u);
    const auto a = preset(0, "A");
    unit->setCurrentPreset(a);
    lines();

    unit->setCurrentPreset(preset(1, "Broken"));
    EXPECT_EQ(unit->currentPreset(), a);
    const std::string printed = lines();
    EXPECT_EQ(printed.rfind("AUPresetFile::FEHLER: Die Datei konnte nicht eingelesen werden: ", 0), 0u)
        << printed;
    // The only newline is the last character, so the failure prints exactly one line.
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;

    AudioUnitError error;
    EXPECT_FALSE(unit->presetStateFor(*preset(1, "Broken"), &error));
    EXPECT_EQ(error.code, -66742);
}

TEST_F(State, NamesThatLeaveTheFolderAreMissingFiles)
{
    // A good preset outside the folder, reachable by a path or a link.
    yoxtest::TempFolder outside;
    writePreset(outside / "x.plist", {{kGateRatio, 0.875f}});
    fs::create_directory(folder / "sub");
    writePreset(folder / "sub" / "y.plist", {{kGateRatio, 0.875f}});
    fs::create_symlink(outside / "x.plist", folder / "link.plist");
    fs::create_symlink("/dev/zero", folder / "zero.plist");
    // A relative path from the preset folder to the outside preset, without extension.
    const std::string relative = fs::relative(outside / "x", folder.path()).string();

    // Covers paths out of the folder, a subfolder, empty and dot names, an embedded NUL, links
    // leading outside or to a device, and an absolute path.
    const std::vector<std::string> names{
        relative,         "sub/y",       "", ".", "..", std::string("x\0y", 3), "link", "zero",
        "../" + relative, "/etc/passwd",
    };
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        AudioUnitError error;
        EXPECT_FALSE(unit->presetStateFor(*preset(0, name), &error));
        EXPECT_EQ(error.code, -66742);
        unit->setCurrentPreset(preset(-1, name));
        const std::string quoted = platform::printableText(name);
        // The first line comes from presetStateFor. setCurrentPreset then adds its own
        // missing-file line and the restore failure.
        EXPECT_EQ(lines(), "AUExtension::ERROR: The preset file '" + quoted + ".plist' does not exist.\n" +
                               "AUExtension::ERROR: The preset file '" + quoted +
                               ".plist' does not exist.\n" +
                               "AUExtension::ERROR: Unable to restore set for preset " + quoted + "\n");
        EXPECT_EQ(slot(kGateRatio), 0.5f);
    }
    // The subfolder's preset and both links are not listed either.
    EXPECT_TRUE(listed().empty()) << "links out of the folder and folders are not listed";
}

TEST_F(State, ANameIsQuotedWithItsControlCharactersEscaped)
{
    const std::string name = "x\nAUExtension::ERROR: forged\x1b[2J";
    unit->setCurrentPreset(preset(-1, name));
    // The newline and the escape character are escaped, so the name cannot start a log line of its
    // own or send a terminal control sequence.
    const std::string quoted = "x\\nAUExtension::ERROR: forged\\x1B[2J";
    EXPECT_EQ(lines(), "AUExtension::ERROR: The preset file '" + quoted + ".plist' does not exist.\n" +
                           "AUExtension::ERROR: Unable to restore set for preset " + quoted + "\n");
}

TEST_F(State, AStateNestedDeeperThanAnyFileIsRefusedAndChangesNothing)
{
    // A state setting the ratio, with a chain of dictionaries beside its group that makes it
    // `levels` deep.
    const auto nested = [](std::size_t levels, double ratio)
    {
        Dictionary state{{"group 0", Dictionary{{"param 0", Dictionary{{"address", int64_t{kGateRatio}},
                                                                       {"value", ratio}}}}}};
        Dictionary chain;
        for (std::size_t level = 2; level < levels; ++level)
        {
            Dictionary outer;
            outer.emplace("deeper", PlistValue(std::move(chain)));
            chain = std::move(outer);
        }
        state.emplace("nest", PlistValue(std::move(chain)));
        return state;
    };

    // At exactly the maximum depth the state is restored.
    unit->setFullState(nested(PlistValue::kMaximumDepth, 0.25));
    EXPECT_EQ(slot(kGateRatio), 0.25f) << "as deep as a file may be: restored";
    EXPECT_EQ(lines().find("ERROR"), std::string::npos);
    // Kept, so the refused restores below can be shown to leave the state unchanged.
    const auto stored = unit->fullState();

    // One level too deep and a very deep chain are refused in the same way, with the ratio and
    // full state kept.
    for (const std::size_t levels : {PlistValue::kMaximumDepth + 1, std::size_t{200000}})
    {
        SCOPED_TRACE(levels);
        unit->setFullState(nested(levels, 0.75));
        EXPECT_EQ(slot(kGateRatio), 0.25f);
        EXPECT_EQ(unit->fullState(), stored);
        EXPECT_EQ(lines(),
                  "AUExtension::ERROR: The state nests deeper than 256 levels and is not restored.\n");
    }
}

TEST_F(State, APresetFileSwappedWhileItIsReadIsRefusedWithoutWaitingOrCrashing)
{
    // While presets are read, another thread keeps replacing the file, each time in one step, by
    // the preset, a link to a FIFO no one writes, and a link to a special file whose reads fail.
    writePreset(folder / "S.keep", {{kGateRatio, 0.125f}});
    yoxtest::TempFolder aside;
    const fs::path fifo = aside / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> stop{false};
    std::thread swapper(
        [&]
        {
            std::error_code error;
            // Each turn builds S.next and renames it over S.plist in one step, so a read finds one
            // of the three targets whole. Errors are ignored and the loop just goes on.
            for (unsigned turn = 0; !stop.load(); ++turn)
            {
                const fs::path next = folder / "S.next";
                fs::remove(next, error);
                // Turn 0 of each three is a hard link to the preset, turn 1 a link to the FIFO,
                // turn 2 a link to /proc/self/mem.
                if (turn % 3 == 0)
                    fs::create_hard_link(folder / "S.keep", next, error);
                else
                    fs::create_symlink(turn % 3 == 1 ? fifo : fs::path("/proc/self/mem"), next, error);
                fs::rename(next, folder / "S.plist", error);
            }
        });

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int restored = 0;
    std::thread reader(
        [&]
        {
            int found = 0;
            for (int i = 0; i < 1000; ++i)
                found += unit->presetStateFor(*preset(-1, "S"), nullptr) ? 1 : 0;
            std::lock_guard lock(mutex);
            restored = found;
            done = true;
            finished.notify_all();
        });
    bool inTime = false;
    {
        std::unique_lock lock(mutex);
        // Waits at most 30 seconds for the 1000 reads, so a read blocked on the FIFO fails the
        // test instead of hanging it.
        inTime = finished.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
    }
    // The swapper stops before any unblocking, so the FIFO path is no longer swapped in.
    stop = true;
    swapper.join();
    if (!inTime)
    {
        // A reader stuck on the FIFO: give it a writer so that it can end.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    reader.join();
    EXPECT_TRUE(inTime) << "a read waited on the FIFO";
    // At least one read must have caught the real preset.
    EXPECT_GT(restored, 0);
    lines();
}

TEST_F(State, TheShippedFactoryPresetsAreListedAndApplyTheirValues)
{
    unit->setFactoryPresetFolderForTesting(kShippedPresets);
    const auto& table = yoxtest::factoryPresetTable();
    const auto list = listed();
    // The shipped folder must hold exactly the presets in the table, in the same order.
    ASSERT_EQ(list.size(), table.size());
    for (size_t n = 0; n < table.size(); ++n)
    {
        SCOPED_TRACE(table[n].name);
        EXPECT_EQ(list[n], (std::pair<NSInteger, std::string>{static_cast<NSInteger>(n), table[n].name}));
        unit->setCurrentPreset(preset(static_cast<NSInteger>(n), table[n].name));
        // Selecting each preset must set every parameter to the table's value.
        for (int32_t address = 0; address < static_cast<int32_t>(kGateParameterCount); ++address)
            EXPECT_EQ(slot(address), table[n].values[static_cast<size_t>(address)]) << address;
        ASSERT_NE(unit->currentPreset(), nullptr);
        EXPECT_EQ(unit->currentPreset()->name(), table[n].name);
    }
    const std::string printed = lines();
    // No English or German error line may appear for any shipped preset.
    EXPECT_EQ(printed.find("ERROR"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("FEHLER"), std::string::npos) << printed;
}

} // namespace
