/*
 * Drives AUExtensionManager against the shared component registry, pointed at a temporary PlugIns
 * folder where each test writes a bundle manifest and a copy of a fixture module. The manager is
 * created by make, searches off the main thread and reports to a recording delegate. Tests pump
 * the main thread until an expected console line or delegate call count appears, then check the
 * exact lines, their order and the delegate calls. Covered cases are a matching plug-in, one whose
 * subtype does not match, a factory that fails or is missing, and a plug-in registered without the
 * sandbox flag.
 */
#include "Audio Engine/AUExtensionManager.h"

#include "platform/audio/AudioComponentRegistry.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/PropertyListSerialization.h"
#include "platform/foundation/RunLoop.h"

#include "ConsoleCapture.h"
#include "PumpMain.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace platform;
namespace fs = std::filesystem;

namespace
{

// The manager calls this from its own thread while the test reads it on the main thread, so one
// mutex guards every member and the getters return copies.
class RecordingDelegate : public AUExtensionManagerDelegate
{
public:
    void onFoundComponent(std::shared_ptr<AVAudioUnit> unit) override
    {
        std::lock_guard lock(mutex_);
        calls_.push_back("onFoundComponent");
        unit_ = std::move(unit);
        // Records the calling thread so a test can check that the report came from a thread other
        // than the main one.
        thread_ = std::this_thread::get_id();
    }
    void onEngineInitialized() override
    {
        std::lock_guard lock(mutex_);
        calls_.push_back("onEngineInitialized");
    }
    std::vector<std::string> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::shared_ptr<AVAudioUnit> unit() const
    {
        std::lock_guard lock(mutex_);
        return unit_;
    }
    std::thread::id thread() const
    {
        std::lock_guard lock(mutex_);
        return thread_;
    }

private:
    // mutable so the const getters can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::shared_ptr<AVAudioUnit> unit_;
    std::thread::id thread_;
};

// A temporary PlugIns/ folder for the registry, holding copies of the fixture plug-in module.
class AUExtensionManagerTest : public ::testing::Test
{
protected:
    AUExtensionManagerTest()
    {
        // Resets before redirecting, so no component registered by an earlier test survives; the
        // destructor resets again.
        AudioComponentRegistry::shared().resetForTesting();
        AudioComponentRegistry::shared().setPlugInsFolderForTesting(plugIns());
        fs::create_directories(plugIns());
    }
    ~AUExtensionManagerTest() override { AudioComponentRegistry::shared().resetForTesting(); }

    fs::path plugIns() const { return temp_ / "PlugIns"; }

    // Writes name.appex/Info.plist as a property list with a single component entry, then copies
    // the fixture module under the executable name the manifest gives.
    void writeBundle(const std::string& name, const char* subtype, const char* factory,
                     bool sandboxSafe = true)
    {
        // sandboxSafe false registers the component without that flag, which the flags test reads
        // back in the log.
        const PlistValue::Dictionary component{{"type", "aumf"},
                                               {"subtype", subtype},
                                               {"manufacturer", "QVRX"},
                                               {"name", "QVRX: YOX Gate Extension"},
                                               {"version", int64_t{65536}},
                                               {"factoryFunction", factory},
                                               {"sandboxSafe", sandboxSafe}};
        const PlistValue manifest(PlistValue::Dictionary{{"CFBundleExecutable", "libfixture.so"},
                                                         {"CFBundleIdentifier", "test.fixture"},
                                                         {"AudioComponents", PlistValue::Array{component}}});
        const fs::path bundle = plugIns() / (name + ".appex");
        fs::create_directories(bundle);
        const auto bytes = PropertyListSerialization::dataFromPropertyList(manifest);
        // An ASSERT inside a void helper returns only from the helper; the test itself goes on.
        ASSERT_TRUE(bytes.ok());
        std::ofstream(bundle / "Info.plist", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.value().data()),
                   static_cast<std::streamsize>(bytes.value().size()));
        // copy_file fails if the target exists, so a bundle name can be written only once per
        // folder, hence the folder removal before rewriting it below.
        fs::copy_file(YOX_FIXTURE_PLUGIN, bundle / "libfixture.so");
    }

    // Waits (at most 10 s) until the console holds `line`.
    bool waitForLine(const std::string& line)
    {
        // Appending the newline matches the whole line, so a longer line that only starts the same
        // way does not count.
        return yoxtest::pumpMainUntil([&] { return console_.text().find(line + "\n") != std::string::npos; },
                                      10.0);
    }

    yoxtest::TempFolder temp_;
    yoxtest::ConsoleCapture console_;
    // Shared by pointer because the manager is given it at make; its calls are read back after
    // pumping.
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

// A missing line fails the test and returns npos, which sorts last and so also breaks the order
// check.
std::size_t positionOf(const std::string& text, const std::string& line)
{
    const std::size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << "missing: " << line;
    return at;
}

} // namespace

TEST_F(AUExtensionManagerTest, FindsTheRegisteredPlugInNamesItAndReportsItOffTheMainThread)
{
    writeBundle("YOX_Gate_Extension", "wmb7", "YoxFixturePlugInFactory");
    const auto manager = AUExtensionManager::make(delegate_);
    const std::string note =
        "NOTE: WE ARE IN AUDIO UNIT RELEASE MODE. ENSURE THE STORYBOARD CONNECTIONS ARE VALID!\n";
    // The release-mode note is already first in the console when make returns, before any output
    // from the search.
    EXPECT_EQ(console_.text().substr(0, note.size()), note); // printed before make returns
    ASSERT_TRUE(waitForLine("WARNING: Audio unit is nil (yet?)."));
    // The delegate calls are awaited separately from the console line, since they come from
    // another thread.
    ASSERT_TRUE(yoxtest::pumpMainUntil([&] { return delegate_->calls().size() == 2; }, 10.0));

    EXPECT_EQ(delegate_->calls(), (std::vector<std::string>{"onFoundComponent", "onEngineInitialized"}));
    ASSERT_TRUE(delegate_->unit());
    // This context name shows the unit was instantiated by the manager's host.
    EXPECT_EQ(delegate_->unit()->auAudioUnit()->contextName(), "running in distribution host");
    EXPECT_NE(delegate_->thread(), std::this_thread::get_id());

    const std::string text = console_.text();
    const std::string process = "\n\nProcess Name: " + ProcessInfo::processInfo().processName() +
                                " PID: " + std::to_string(ProcessInfo::processInfo().processIdentifier()) +
                                "\n\n";
    // Each entry is where its line first appears; is_sorted then proves that the lines were
    // printed in this sequence.
    const std::size_t order[] = {
        positionOf(text, note),
        positionOf(text, "AUExtensionManager: Loaded component has following properties.\n"),
        positionOf(text, process),
        positionOf(text,
                   "AUExtension (\ntype: aumf\nsubtype: wmb7\nmanufacturer: QVRX\nflags: 0x00000002\n)\n"),
        positionOf(text, "AUExtensionManager: Audio unit was found, making connections now ...\n"),
        positionOf(text, "AUExtensionManager: Performed audio unit connection.\n"),
        positionOf(text, "WARNING: Audio unit is nil (yet?).\n"),
    };
    EXPECT_TRUE(std::is_sorted(std::begin(order), std::end(order))) << text;
    EXPECT_EQ(text.find("Error: "), std::string::npos) << text;
    // Neither the instantiation error path nor the not-found path may have run.
    EXPECT_EQ(text.find("ERROR: There were no"), std::string::npos) << text;
}

TEST_F(AUExtensionManagerTest, WithoutAMatchingPlugInItSaysSoOnceAndReportsNothing)
{
    // Only the subtype differs from the plug-in the first test finds, and nothing is found.
    writeBundle("Other", "wmb8", "YoxFixturePlugInFactory");
    const auto manager = AUExtensionManager::make(delegate_);
    ASSERT_TRUE(waitForLine("ERROR: There were no audio units found."));
    // The whole console is the note plus one error line, so the not-found message is printed once
    // and nothing else follows.
    EXPECT_EQ(console_.text(),
              "NOTE: WE ARE IN AUDIO UNIT RELEASE MODE. ENSURE THE STORYBOARD CONNECTIONS ARE VALID!\n"
              "ERROR: There were no audio units found.\n");
    EXPECT_TRUE(delegate_->calls().empty());
}

TEST_F(AUExtensionManagerTest, AFailedInstantiationPrintsTheDescriptionAndTheErrorAndReportsNothing)
{
    writeBundle("YOX_Gate_Extension", "wmb7", "YoxFixturePlugInFailingFactory");
    const auto manager = AUExtensionManager::make(delegate_);
    ASSERT_TRUE(waitForLine("Error: Could not instantiate audio unit."));
    const std::string text = console_.text();
    // On failure the numeric description of the searched component is printed directly before the
    // error line.
    const std::size_t description =
        positionOf(text, "AudioComponentDescription(componentType: 1635085670, componentSubType: 2003657271, "
                         "componentManufacturer: 1364611672, componentFlags: 2, componentFlagsMask: 0)\n"
                         "Error: Could not instantiate audio unit.\n");
    EXPECT_GT(description, positionOf(text, "AUExtension (\n"));
    // The factory's own error text is not forwarded to the console.
    EXPECT_EQ(text.find("refuses"), std::string::npos); // the error itself is not shown
    EXPECT_TRUE(delegate_->calls().empty());

    // A module without the factory its manifest names fails the same way.
    console_.clear();
    // Resetting, re-pointing and emptying the folder lets the same bundle name be written again
    // with a different factory.
    AudioComponentRegistry::shared().resetForTesting();
    AudioComponentRegistry::shared().setPlugInsFolderForTesting(plugIns());
    fs::remove_all(plugIns());
    writeBundle("YOX_Gate_Extension", "wmb7", "YoxNoSuchFactory");
    const auto second = AUExtensionManager::make(delegate_);
    ASSERT_TRUE(waitForLine("Error: Could not instantiate audio unit.")) << console_.text();
    EXPECT_TRUE(delegate_->calls().empty());
}

TEST_F(AUExtensionManagerTest, TheLoggedFlagsAreTheRegisteredOnesInTenCharacters)
{
    // Non-zero flags print as 0x and eight hex digits; zero prints as ten zeros with no 0x, ten
    // characters either way.
    EXPECT_EQ(AUExtensionManager::descriptionEntry({fourcc("aumf"), fourcc("wmb7"), fourcc("QVRX"), 2, 0}),
              "AUExtension (\ntype: aumf\nsubtype: wmb7\nmanufacturer: QVRX\nflags: 0x00000002\n)");
    EXPECT_EQ(AUExtensionManager::descriptionEntry({fourcc("aumf"), fourcc("wmb7"), fourcc("QVRX"), 0, 0}),
              "AUExtension (\ntype: aumf\nsubtype: wmb7\nmanufacturer: QVRX\nflags: 0000000000\n)");
    // Single newlines here; in the live log the same entry sits between blank lines, as the first
    // test expects.
    EXPECT_EQ(AUExtensionManager::processEntry("YOX_Gate", 42), "\nProcess Name: YOX_Gate PID: 42\n");

    // A plug-in registered without the sandbox flag is found by the query (mask 0) and logged with 0.
    writeBundle("YOX_Gate_Extension", "wmb7", "YoxFixturePlugInFactory", false);
    const auto manager = AUExtensionManager::make(delegate_);
    ASSERT_TRUE(waitForLine("WARNING: Audio unit is nil (yet?)."));
    EXPECT_NE(console_.text().find("flags: 0000000000\n)"), std::string::npos);
}

TEST_F(AUExtensionManagerTest, PresetsAreEmptyAndWritingTheCurrentOneChangesNothing)
{
    // No bundle is written, so the search finds nothing and the manager holds no unit.
    const auto manager = AUExtensionManager::make(delegate_);
    ASSERT_TRUE(waitForLine("ERROR: There were no audio units found."));
    EXPECT_TRUE(manager->presets().empty());
    EXPECT_FALSE(manager->currentPreset());
    // Setting a preset is ignored: the current preset stays empty afterwards.
    manager->setCurrentPreset(Preset(AUAudioUnitPreset::make(1, "Tight Drums")));
    EXPECT_FALSE(manager->currentPreset());
    // No view controller exists without a found plug-in.
    EXPECT_EQ(manager->viewController(), nullptr);
}
