/*
 * Tests the shared AudioComponentRegistry and the wrappers built on it. They cover wildcard
 * matching, refusal of bad registrations, making units synchronously and on a worker thread,
 * AVAudioUnitEffect with and without a parameter handle, and AVAudioEngine node attachment. The
 * ComponentRegistry fixture resets the registry around each test, so only built-in components
 * remain. PlugInFolder also points the registry at a temporary folder and writes .appex bundles
 * there from manifests, each with its own copy of the fixture module. Listing reads manifests
 * only, and a module loads at the first instantiation, which moduleIsLoaded asks the loader about.
 * Plug-in errors gather in plugInErrors and reach the console only when the main run loop is
 * drained.
 */
#include "platform/audio/AVAudioEngine.h"
#include "platform/audio/AVAudioUnit.h"
#include "platform/audio/AVAudioUnitComponentManager.h"
#include "platform/audio/AVAudioUnitEffect.h"
#include "platform/audio/AudioComponentRegistry.h"
#include "platform/foundation/PropertyListSerialization.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

using namespace platform;
namespace fs = std::filesystem;

namespace
{

// Type, subtype and manufacturer codes, with componentFlags 2 and a zero mask.
constexpr AudioComponentDescription kGate{fourcc("aumf"), fourcc("wmb7"), fourcc("QVRX"), 2, 0};

// A statically registered effect: busses, and a parameter handle that accepts everything.
class StaticUnit : public AUAudioUnit, private AudioUnitParameterHandle
{
public:
    // Returns the base pointer type, so the function itself fits AudioUnitFactory and can be
    // registration's default factory.
    static std::shared_ptr<AUAudioUnit> create(const AudioComponentDescription& d,
                                               AudioComponentInstantiationOptions o, AudioUnitError* error)
    {
        auto unit = std::shared_ptr<StaticUnit>(new StaticUnit());
        if (!unit->initBase(d, o, error))
            return nullptr;
        return unit;
    }
    // Both parameter calls answer noErr for any id, scope and element, and getParameter never
    // writes its output.
    AudioUnitParameterHandle* parameterHandle() override { return this; }
    std::shared_ptr<AUAudioUnitBusArray> outputBusses() const override { return outputs_; }

private:
    StaticUnit() = default;
    OSStatus setParameter(AudioUnitParameterID, AudioUnitScope, AudioUnitElement, AudioUnitParameterValue,
                          uint32_t) override
    {
        return noErr;
    }
    OSStatus getParameter(AudioUnitParameterID, AudioUnitScope, AudioUnitElement,
                          AudioUnitParameterValue*) const override
    {
        return noErr;
    }
    // Two output busses, stereo 44.1 kHz then mono 48 kHz. The asynchronous test reads the second
    // one as bus 1 and finds no bus 2.
    std::shared_ptr<AUAudioUnitBusArray> outputs_ = AUAudioUnitBusArray::make(
        AUAudioUnitBusType::output,
        {AUAudioUnitBus::make(AVAudioFormat(44100.0, 2)), AUAudioUnitBus::make(AVAudioFormat(48000.0, 1))});
};

// Builds a registration with version 7, the value the tests read back as version and as
// componentVersion.
AudioComponentRegistration registration(AudioComponentDescription description, std::string name,
                                        AudioUnitFactory factory = StaticUnit::create)
{
    return AudioComponentRegistration{description, std::move(name), "", 7, {}, std::move(factory)};
}

// Keeps the registry's order, since the tests compare these lists exactly.
std::vector<std::string> names(const std::vector<AVAudioUnitComponent>& components)
{
    std::vector<std::string> result;
    for (const auto& component : components)
        result.push_back(component.name);
    return result;
}

// RTLD_NOLOAD makes dlopen return a handle only for a library already in the process, never
// loading one. The handle it returns adds a reference, which dlclose gives back.
bool moduleIsLoaded(const fs::path& module)
{
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

// Each test starts and ends with a registry of built-in components only.
class ComponentRegistry : public ::testing::Test
{
protected:
    // Reset on both sides, so registrations from one test, even one stopped by a failed ASSERT,
    // never reach the next.
    ComponentRegistry() { AudioComponentRegistry::shared().resetForTesting(); }
    ~ComponentRegistry() override { AudioComponentRegistry::shared().resetForTesting(); }

    AudioComponentRegistry& registry = AudioComponentRegistry::shared();
};

// A temporary plug-in folder holding bundles made from manifests, each with its own copy of the
// fixture module (a fresh path, so that whether it is loaded can be asked of the loader).
class PlugInFolder : public ComponentRegistry
{
protected:
    // Runs after the members are built, so temp already exists here; the PlugIns folder itself is
    // created by the first writeBundle.
    PlugInFolder() { registry.setPlugInsFolderForTesting(plugIns()); }

    fs::path plugIns() const { return temp / "PlugIns"; }

    // The name follows "<manufacturer>: Fixture <subtype>", e.g. QVRX and wmb7 give "QVRX: Fixture
    // wmb7". Version 65536 and sandboxSafe true are what the first plug-in test reads back.
    static PlistValue::Dictionary component(const char* type, const char* subtype, const char* manufacturer,
                                            const char* factory = "YoxFixturePlugInFactory")
    {
        return PlistValue::Dictionary{{"type", type},
                                      {"subtype", subtype},
                                      {"manufacturer", manufacturer},
                                      {"name", std::string(manufacturer) + ": Fixture " + subtype},
                                      {"version", int64_t{65536}},
                                      {"factoryFunction", factory},
                                      {"sandboxSafe", true}};
    }

    // The default module name matches the file that writeBundle copies beside the manifest.
    static PlistValue::Dictionary manifest(PlistValue::Array components, const char* module = "libfixture.so")
    {
        return PlistValue::Dictionary{{"CFBundleExecutable", module},
                                      {"CFBundleIdentifier", "test.fixture"},
                                      {"AudioComponents", std::move(components)}};
    }

    // Writes <name>.appex/Info.plist (raw bytes) and, unless told not to, the module beside it.
    fs::path writeBundle(const std::string& name, const std::string& manifestBytes, bool withModule = true)
    {
        const fs::path bundle = plugIns() / (name + ".appex");
        fs::create_directories(bundle);
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement.
        std::ofstream(bundle / "Info.plist", std::ios::binary) << manifestBytes;
        if (withModule)
            fs::copy_file(YOX_FIXTURE_PLUGIN, bundle / "libfixture.so");
        return bundle;
    }

    fs::path writeBundle(const std::string& name, const PlistValue& manifest, bool withModule = true)
    {
        const auto bytes = PropertyListSerialization::dataFromPropertyList(manifest);
        // A serialization failure fails the test here.
        EXPECT_TRUE(bytes.ok());
        return writeBundle(name, std::string(bytes.value().begin(), bytes.value().end()), withModule);
    }

    yoxtest::TempFolder temp;
};

} // namespace

TEST_F(ComponentRegistry, MatchesWithWildcardsAndAnswersInRegistrationOrder)
{
    // Registration order is Delay, Gate, Echo, Gate 2; answers keep that order after the built-in
    // component.
    ASSERT_TRUE(registry.registerComponent(
        registration({fourcc("aufx"), fourcc("dly1"), fourcc("Yoxa"), 0, 0}, "Yoxa: Delay")));
    ASSERT_TRUE(registry.registerComponent(
        registration({fourcc("aumf"), fourcc("wmb7"), fourcc("QVRX"), 2, 0}, "QVRX: Gate")));
    ASSERT_TRUE(registry.registerComponent(
        registration({fourcc("aufx"), fourcc("dly2"), fourcc("Yoxb"), 0, 0}, "Yoxb: Echo")));
    ASSERT_TRUE(registry.registerComponent(
        registration({fourcc("aumf"), fourcc("wmb8"), fourcc("QVRX"), 0, 0}, "QVRX: Gate 2")));

    struct Case
    {
        AudioComponentDescription query;
        std::vector<std::string> expected;
    };
    // A zero type, subtype or manufacturer matches anything, and componentFlags count only under
    // componentFlagsMask. With mask 2, flags 2 picks Gate (registered with flags 2) and flags 0
    // picks Gate 2 (flags 0). With mask 0 the flags are ignored, so flags 0 still finds Gate.
    const Case cases[] = {
        {kGate, {"QVRX: Gate"}},
        {{fourcc("aumf"), fourcc("wmb7"), fourcc("QVRX"), 0, 0}, {"QVRX: Gate"}},
        {{fourcc("aufx"), 0, 0, 0, 0},
         {"Platform: Peak Limiter", "Yoxa: Delay", "Yoxb: Echo"}}, // built-in first
        {{0, 0, fourcc("QVRX"), 0, 0}, {"QVRX: Gate", "QVRX: Gate 2"}},
        {{0, 0, fourcc("QVRX"), 2, 2}, {"QVRX: Gate"}},
        {{0, 0, fourcc("QVRX"), 0, 2}, {"QVRX: Gate 2"}},
        {{fourcc("aumu"), 0, 0, 0, 0}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(registry.componentsMatching(c.query)), c.expected) << c.query.description();

    // The empty description is all wildcards. Index 2 is Gate because the order is Peak Limiter,
    // Delay, Gate, Echo, Gate 2.
    const auto everything = AVAudioUnitComponentManager::shared().componentsMatchingDescription({});
    ASSERT_EQ(everything.size(), 5u); // the built-in peak limiter and the four above
    EXPECT_EQ(everything[2].audioComponentDescription(), kGate);
    EXPECT_EQ(everything[2].manufacturerName, "QVRX");
    EXPECT_EQ(everything[2].version, 7u);
}

TEST_F(ComponentRegistry, RefusesDuplicatesWildcardsAndMissingFactories)
{
    ASSERT_TRUE(registry.registerComponent(registration(kGate, "QVRX: Gate")));
    AudioUnitError error;
    // Same type, subtype and manufacturer as kGate but flags 0, and still a duplicate: flags play
    // no part in whether two registrations clash.
    EXPECT_FALSE(registry.registerComponent(
        registration({fourcc("aumf"), fourcc("wmb7"), fourcc("QVRX"), 0, 0}, "again"), &error));
    EXPECT_EQ(error.code, kAudioComponentErr_DuplicateDescription);
    // A zero subtype is a wildcard, and a wildcard cannot be registered.
    EXPECT_FALSE(
        registry.registerComponent(registration({fourcc("aumf"), 0, fourcc("QVRX"), 0, 0}, "any"), &error));
    EXPECT_EQ(error.code, kAudio_ParamError);
    // An empty factory is refused as well; of the four attempts only Gate was added.
    EXPECT_FALSE(registry.registerComponent(
        registration({fourcc("aumf"), fourcc("none"), fourcc("QVRX"), 0, 0}, "none", {}), &error));
    EXPECT_EQ(names(registry.componentsMatching({})),
              (std::vector<std::string>{"Platform: Peak Limiter", "QVRX: Gate"}));

    // The reset keeps the built-in Peak Limiter and drops the registration made above.
    registry.resetForTesting();
    EXPECT_TRUE(registry.componentsMatching(kGate).empty()) << "a reset forgets static registrations";
}

TEST_F(ComponentRegistry, InstantiatesTheFirstMatchAndNamesItAfterItsComponent)
{
    ASSERT_TRUE(registry.registerComponent(registration(kGate, "QVRX: YOX Gate Extension")));
    ASSERT_TRUE(registry.registerComponent(
        registration({fourcc("aumf"), fourcc("wmb8"), fourcc("QVRX"), 0, 0}, "QVRX: Other")));
    AudioUnitError error;
    // The wildcard query matches both QVRX entries, and the first registered, Gate, is the one
    // made.
    const auto unit = registry.instantiate({0, 0, fourcc("QVRX"), 0, 0}, 0, &error);
    ASSERT_NE(unit, nullptr) << error.message;
    EXPECT_EQ(unit->componentDescription(), kGate);
    EXPECT_EQ(unit->componentName(), "QVRX: YOX Gate Extension");
    // audioUnitName is componentName without its "QVRX: " manufacturer prefix.
    EXPECT_EQ(unit->audioUnitName(), "YOX Gate Extension");
    EXPECT_EQ(unit->manufacturerName(), "QVRX");
    EXPECT_EQ(unit->componentVersion(), 7u);
    EXPECT_NE(unit->component(), nullptr);
    // A null error pointer is accepted.
    EXPECT_NE(registry.instantiate(kGate, 0, nullptr), unit) << "a new instance each time";

    EXPECT_EQ(registry.instantiate({fourcc("aumu"), 0, 0, 0, 0}, 0, &error), nullptr);
    EXPECT_EQ(error.code, kAudioComponentErr_NotFound);

    const AudioComponentDescription failing{fourcc("aufx"), fourcc("fail"), fourcc("Yoxt"), 0, 0};
    // The factory's own code and message reach the caller unchanged.
    ASSERT_TRUE(registry.registerComponent(
        registration(failing, "Yoxt: Failing",
                     [](const AudioComponentDescription&, AudioComponentInstantiationOptions,
                        AudioUnitError* e) -> std::shared_ptr<AUAudioUnit>
                     {
                         *e = AudioUnitError{-10868, "no format"};
                         return nullptr;
                     })));
    EXPECT_EQ(registry.instantiate(failing, 0, &error), nullptr);
    EXPECT_EQ(error.code, -10868);
    EXPECT_EQ(error.message, "no format");
}

TEST_F(ComponentRegistry, AsynchronousInstantiationCompletesOnceOnAWorkerThread)
{
    ASSERT_TRUE(registry.registerComponent(registration(kGate, "QVRX: YOX Gate Extension")));
    // Owned by a shared_ptr the callback captures by value, so the state outlives this helper even
    // if the wait times out.
    struct Outcome
    {
        std::mutex mutex;
        std::condition_variable done;
        int calls = 0;
        std::thread::id thread;
        std::shared_ptr<AVAudioUnit> unit;
        std::optional<AudioUnitError> error;
    };
    const auto instantiate = [](const AudioComponentDescription& description)
    {
        auto outcome = std::make_shared<Outcome>();
        AVAudioUnit::instantiate(
            description, 0,
            [outcome](std::shared_ptr<AVAudioUnit> unit, std::optional<AudioUnitError> error)
            {
                std::lock_guard lock(outcome->mutex);
                ++outcome->calls;
                outcome->thread = std::this_thread::get_id();
                outcome->unit = std::move(unit);
                outcome->error = std::move(error);
                outcome->done.notify_all();
            });
        std::unique_lock lock(outcome->mutex);
        // The predicate covers a callback that finishes before the wait begins and spurious
        // wakeups; 30 s bounds a hang.
        EXPECT_TRUE(
            outcome->done.wait_for(lock, std::chrono::seconds(30), [&] { return outcome->calls > 0; }));
        return outcome;
    };

    const auto found = instantiate(kGate);
    EXPECT_EQ(found->calls, 1);
    // The callback ran on a thread other than the test's.
    EXPECT_NE(found->thread, std::this_thread::get_id());
    ASSERT_NE(found->unit, nullptr);
    EXPECT_FALSE(found->error);
    EXPECT_EQ(found->unit->auAudioUnit()->componentDescription(), kGate);
    EXPECT_EQ(found->unit->name(), "YOX Gate Extension");
    // Two outputs come from StaticUnit's busses: bus 1 is the mono 48 kHz one, and bus 2, past the
    // end, gives no format.
    EXPECT_EQ(found->unit->numberOfOutputs(), 2u);
    EXPECT_EQ(found->unit->outputFormatForBus(1), AVAudioFormat(48000.0, 1));
    EXPECT_FALSE(found->unit->outputFormatForBus(2));

    // A failed lookup still calls back exactly once, with no unit and a NotFound error.
    const auto missing = instantiate({fourcc("aumu"), 0, 0, 0, 0});
    EXPECT_EQ(missing->calls, 1);
    EXPECT_EQ(missing->unit, nullptr);
    ASSERT_TRUE(missing->error);
    EXPECT_EQ(missing->error->code, kAudioComponentErr_NotFound);
}

TEST_F(ComponentRegistry, AnEffectIsMadeInProcessWithItsParameterHandleOrWithoutOne)
{
    const AudioComponentDescription effect{fourcc("aufx"), fourcc("tst1"), fourcc("Yoxt"), 0, 0};
    ASSERT_TRUE(registry.registerComponent(registration(effect, "Yoxt: Test Effect")));

    const auto made = AVAudioUnitEffect::make(effect);
    ASSERT_NE(made->auAudioUnit(), nullptr);
    // With a handle, audioUnit() is the unit's own parameterHandle, so parameter calls reach
    // StaticUnit and answer noErr.
    EXPECT_EQ(made->audioUnit(), made->auAudioUnit()->parameterHandle());
    EXPECT_NE(made->audioUnit(), nullptr);
    EXPECT_EQ(AudioUnitSetParameter(made->audioUnit(), 0, kAudioUnitScope_Global, 0, 1.0f, 0), noErr);
    EXPECT_FALSE(made->instantiationError());
    // setBypass is passed through to the unit's shouldBypassEffect.
    made->setBypass(true);
    EXPECT_TRUE(made->auAudioUnit()->shouldBypassEffect());

    // WithoutHandle still makes the unit but leaves audioUnit() null, and AudioUnitSetParameter on
    // a null handle answers kAudio_ParamError.
    const auto bare = AVAudioUnitEffect::make(effect, AVAudioUnitEffect::WithoutHandle{});
    EXPECT_NE(bare->auAudioUnit(), nullptr);
    EXPECT_EQ(bare->audioUnit(), nullptr);
    EXPECT_EQ(AudioUnitSetParameter(bare->audioUnit(), 0, kAudioUnitScope_Global, 0, 1.0f, 0),
              kAudio_ParamError);
    {
        // Only while this scope lives does a plain construction lack a handle; the construction
        // after the block has one again.
        AVAudioUnitEffect::HandleAbsentScopeForTesting scope;
        EXPECT_EQ(AVAudioUnitEffect(effect).audioUnit(), nullptr);
    }
    EXPECT_NE(AVAudioUnitEffect(effect).audioUnit(), nullptr);

    // An unknown description leaves both pointers null and keeps the NotFound error for
    // instantiationError.
    const AVAudioUnitEffect unknown({fourcc("aufx"), fourcc("nope"), fourcc("Yoxt"), 0, 0});
    EXPECT_EQ(unknown.auAudioUnit(), nullptr);
    EXPECT_EQ(unknown.audioUnit(), nullptr);
    ASSERT_TRUE(unknown.instantiationError());
    EXPECT_EQ(unknown.instantiationError()->code, kAudioComponentErr_NotFound);
}

TEST_F(ComponentRegistry, ThePlugInFolderIsTheOneBesideTheRunningExecutable)
{
    // /proc/self/exe is the Linux link to the running binary; PlugIns inside its folder is the
    // expected default.
    const fs::path executable = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(AudioComponentRegistry::defaultPlugInsFolder(), executable.parent_path() / "PlugIns");
}

TEST_F(PlugInFolder, AManifestRegistersItsComponentsAndTheModuleLoadsAtTheFirstInstantiation)
{
    const fs::path bundle = writeBundle(
        "Fixture", manifest({component("aumf", "wmb7", "QVRX"),
                             component("aufx", "fail", "QVRX", "YoxFixturePlugInFailingFactory")}));
    const fs::path module = fs::canonical(bundle / "libfixture.so");

    // The second component has subtype fail, so kGate matches only the first. On failure the scan
    // errors are printed.
    const auto found = registry.componentsMatching(kGate);
    ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(registry.plugInErrors());
    EXPECT_EQ(found[0].name, "QVRX: Fixture wmb7");
    EXPECT_EQ(found[0].manufacturerName, "QVRX");
    EXPECT_EQ(found[0].version, 65536u);
    // sandboxSafe true becomes kAudioComponentFlag_SandboxSafe in componentFlags.
    EXPECT_EQ(found[0].description.componentFlags, kAudioComponentFlag_SandboxSafe);
    // bundlePath is reported in canonical form.
    EXPECT_EQ(found[0].bundlePath, fs::canonical(bundle));
    EXPECT_FALSE(moduleIsLoaded(module)) << "listing loads nothing";

    AudioUnitError error;
    // The first instantiation loads the module and calls the factory the manifest names.
    const auto unit = registry.instantiate(kGate, 0, &error);
    ASSERT_NE(unit, nullptr) << error.message;
    EXPECT_TRUE(moduleIsLoaded(module));
    EXPECT_EQ(unit->audioUnitName(), "Fixture wmb7");
    EXPECT_EQ(unit->inputBusses()->count(), 1u);
    EXPECT_EQ(AudioUnitSetParameter(unit->parameterHandle(), 0, kAudioUnitScope_Global, 0, 0.5f, 0), noErr);
    // The fixture unit knows only parameter 0.
    EXPECT_EQ(AudioUnitSetParameter(unit->parameterHandle(), 3, kAudioUnitScope_Global, 0, 0.5f, 0),
              kAudioUnitErr_InvalidParameter);

    // The failing factory's code and message come back as it wrote them. A factory failure is not
    // a plug-in error, so plugInErrors stays empty.
    EXPECT_EQ(registry.instantiate({fourcc("aufx"), fourcc("fail"), 0, 0, 0}, 0, &error), nullptr);
    EXPECT_EQ(error.code, kAudioUnitErr_FailedInitialization);
    EXPECT_EQ(error.message, "the fixture refuses");
    EXPECT_TRUE(registry.plugInErrors().empty());
}

TEST_F(PlugInFolder, ABadManifestOrAMissingModuleRegistersNothingOfItsBundleAndSaysWhy)
{
    // Takes aufx/takn/Yoxt first, so that case l collides with it.
    ASSERT_TRUE(registry.registerComponent(
        registration({fourcc("aufx"), fourcc("takn"), fourcc("Yoxt"), 0, 0}, "Yoxt: Taken")));
    // Each bad variant is a copy of a good component, so exactly one field is wrong in each.
    const auto good = component("aumf", "wmb7", "QVRX");
    auto withoutName = good;
    withoutName.erase("name");
    auto badVersion = good;
    badVersion["version"] = int64_t{-1};
    auto badFactory = good;
    badFactory["factoryFunction"] = "not a symbol";
    auto badSandbox = good;
    badSandbox["sandboxSafe"] = "yes";
    struct Case
    {
        const char* bundle;
        std::string manifestBytes; // used when not empty
        PlistValue manifest;
        bool withModule;
        const char* reason;
    };
    // The test reads errors[i] as the error for cases[i], which needs the bundles handled in name
    // order. The letter prefixes give that order, and n-linked-module sorts after them.
    const Case cases[] = {
        {"a-not-plist", "this is not a property list", {}, true, "not a property list"},
        {"b-array", "", PlistValue(PlistValue::Array{}), true, "not a dictionary"},
        {"c-no-executable", "", PlistValue::Dictionary{{"AudioComponents", PlistValue::Array{good}}}, true,
         "CFBundleExecutable"},
        {"d-path-executable", "", manifest({good}, "../libfixture.so"), true, "CFBundleExecutable"},
        {"e-missing-module", "", manifest({good}), false, "is missing"},
        {"f-no-components", "", manifest({}), true, "AudioComponents"},
        {"g-long-code", "", manifest({component("aumfx", "wmb7", "QVRX")}), true,
         "\"type\" is not four printable characters"},
        {"h-no-name", "", manifest({withoutName}), true, "\"name\""},
        {"i-bad-version", "", manifest({badVersion}), true, "\"version\""},
        {"j-bad-factory", "", manifest({badFactory}), true, "\"factoryFunction\""},
        {"k-bad-sandbox", "", manifest({badSandbox}), true, "\"sandboxSafe\""},
        {"l-taken", "", manifest({good, component("aufx", "takn", "Yoxt")}), true, "registered already"},
        {"m-twice", "", manifest({good, good}), true, "registered already"},
    };
    for (const Case& c : cases)
    {
        if (c.manifestBytes.empty())
            writeBundle(c.bundle, c.manifest, c.withModule);
        else
            writeBundle(c.bundle, c.manifestBytes, c.withModule);
    }
    // A module that is a link to a file outside its bundle counts as missing.
    const fs::path linked = writeBundle("n-linked-module", manifest({good}), false);
    fs::create_symlink(YOX_FIXTURE_PLUGIN, linked / "libfixture.so");
    // A folder without the .appex suffix adds no error.
    fs::create_directories(plugIns() / "not-a-bundle");

    yoxtest::ConsoleCapture console;
    // The good wmb7 component is in most bundles, yet nothing matches: one bad entry keeps its
    // whole bundle out. Instantiating fails the same way.
    EXPECT_TRUE(registry.componentsMatching(kGate).empty());
    EXPECT_EQ(registry.instantiate(kGate, 0, nullptr), nullptr);
    const auto errors = registry.plugInErrors();
    // 13 cases plus n-linked-module make 14 errors.
    ASSERT_EQ(errors.size(), std::size(cases) + 1) << ::testing::PrintToString(errors);
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        EXPECT_NE(errors[i].find(std::string(cases[i].bundle) + ".appex/Info.plist: "), std::string::npos)
            << errors[i];
        EXPECT_NE(errors[i].find(cases[i].reason), std::string::npos) << errors[i];
        // No failing bundle had its module loaded.
        EXPECT_FALSE(moduleIsLoaded(plugIns() / (std::string(cases[i].bundle) + ".appex") / "libfixture.so"));
    }
    EXPECT_NE(errors.back().find("is missing"), std::string::npos) << errors.back();

    // Until the main run loop is drained, nothing is printed. Then each error prints as a line
    // beginning "AudioComponentRegistry: ERROR: " and the manifest path.
    EXPECT_EQ(console.text(), "") << "printed by the main thread";
    RunLoop::main().drain();
    EXPECT_NE(console.text().find(
                  "AudioComponentRegistry: ERROR: " + (plugIns() / "a-not-plist.appex/Info.plist").string() +
                  ": not a property list"),
              std::string::npos)
        << console.text();
}

TEST_F(PlugInFolder, AModuleWithoutItsFactoryOrThatCannotLoadGivesAnErrorAndNoUnit)
{
    // The manifest names a factory the module does not export. Listing accepts it; only
    // instantiation finds out.
    writeBundle("a-no-symbol", manifest({component("aumf", "wmb7", "QVRX", "YoxNoSuchFactory")}));
    const fs::path broken = writeBundle("b-broken", manifest({component("aumf", "wmb8", "QVRX")}), false);
    // A module file that is not a loadable library.
    std::ofstream(broken / "libfixture.so") << "not an ELF file";

    yoxtest::ConsoleCapture console;
    AudioUnitError error;
    EXPECT_EQ(registry.instantiate(kGate, 0, &error), nullptr);
    EXPECT_EQ(error.code, kAudioComponentErr_ModuleNotLoaded);
    EXPECT_NE(error.message.find("exports no factory \"YoxNoSuchFactory\""), std::string::npos)
        << error.message;
    // Subtype wmb8 selects the broken bundle.
    EXPECT_EQ(registry.instantiate({0, fourcc("wmb8"), 0, 0, 0}, 0, &error), nullptr);
    EXPECT_EQ(error.code, kAudioComponentErr_ModuleNotLoaded);
    EXPECT_NE(error.message.find("could not be loaded"), std::string::npos) << error.message;
    // The missing-factory error is printed too, once the main run loop is drained.
    RunLoop::main().drain();
    EXPECT_NE(console.text().find("exports no factory"), std::string::npos) << console.text();
}

TEST_F(PlugInFolder, AManifestThatCannotBeReadIsRefusedAndQuotedTextCannotForgeALine)
{
    // Opened fine, but every read of it fails.
    const fs::path unreadable = writeBundle("a-unreadable", std::string("placeholder"));
    fs::remove(unreadable / "Info.plist");
    fs::create_symlink("/proc/self/mem", unreadable / "Info.plist");
    // Manifest text and a bundle name that would print a second line of their own.
    writeBundle("b-newline-code", manifest({component("a\nb", "wmb7", "QVRX")}));
    writeBundle("c-forged\nAudioComponentRegistry: ERROR: forged", std::string("not a property list"));
    writeBundle("d-escape-code", manifest({component("\x1b[2J", "wmb7", "QVRX")}));

    yoxtest::ConsoleCapture console;
    EXPECT_TRUE(registry.componentsMatching(kGate).empty());
    const auto errors = registry.plugInErrors();
    ASSERT_EQ(errors.size(), 4u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("a-unreadable.appex/Info.plist: unreadable"), std::string::npos) << errors[0];
    // Control characters in a code or bundle name are escaped in the error text, a newline as \n
    // and ESC as \x1B, so each error stays on one line.
    EXPECT_NE(errors[1].find("\"type\" is not four printable characters: \"a\\nb\""), std::string::npos)
        << errors[1];
    EXPECT_NE(errors[2].find("c-forged\\nAudioComponentRegistry: ERROR: forged.appex/Info.plist: "),
              std::string::npos)
        << errors[2];
    EXPECT_NE(errors[3].find("\"\\x1B[2J\""), std::string::npos) << errors[3];
    // No byte below 0x20 remains in any error. The c >= 0 term keeps bytes above 0x7F, negative
    // where char is signed, out of the count.
    for (const std::string& line : errors)
        EXPECT_EQ(std::count_if(line.begin(), line.end(), [](char c) { return c < 0x20 && c >= 0; }), 0)
            << line;
    RunLoop::main().drain();
    const std::string printed = console.text();
    // Four errors print exactly four lines, so the forged bundle name added none.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 4) << printed;
}

TEST_F(PlugInFolder, AFactoryThatThrowsOrMakesNoUnitFailsWithALineNamingItsComponent)
{
    // Both components come from one module; only the factory each names differs.
    writeBundle("Fixture", manifest({component("aumf", "thrw", "QVRX", "YoxFixturePlugInThrowingFactory"),
                                     component("aumf", "empt", "QVRX", "YoxFixturePlugInEmptyFactory")}));
    const AudioComponentDescription throwing{fourcc("aumf"), fourcc("thrw"), fourcc("QVRX"), 0, 0};
    const AudioComponentDescription empty{fourcc("aumf"), fourcc("empt"), fourcc("QVRX"), 0, 0};
    const AudioComponentDescription throwingStatic{fourcc("aufx"), fourcc("thrw"), fourcc("Yoxt"), 0, 0};
    ASSERT_TRUE(registry.registerComponent(
        registration(throwingStatic, "Yoxt: Thrower",
                     [](const AudioComponentDescription&, AudioComponentInstantiationOptions,
                        AudioUnitError*) -> std::shared_ptr<AUAudioUnit> { throw 42; })));

    yoxtest::ConsoleCapture console;
    struct Case
    {
        AudioComponentDescription description;
        OSStatus code;
        std::string message;
    };
    // A throw reports ModuleNotLoaded with the exception's what() text, or a fixed phrase when the
    // thrown value is not a std::exception. A success without a unit reports FailedInitialization.
    // The two throw messages carry the "AudioComponentRegistry: ERROR: " prefix; the empty-unit
    // message does not.
    const Case cases[] = {
        {throwing, kAudioComponentErr_ModuleNotLoaded,
         "AudioComponentRegistry: ERROR: the factory of QVRX: Fixture thrw threw: the fixture throws"},
        {throwingStatic, kAudioComponentErr_ModuleNotLoaded,
         "AudioComponentRegistry: ERROR: the factory of Yoxt: Thrower threw: an exception that is not a "
         "std::exception"},
        {empty, kAudioUnitErr_FailedInitialization, "the factory of QVRX: Fixture empt made no unit"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        AudioUnitError error;
        EXPECT_EQ(registry.instantiate(c.description, 0, &error), nullptr);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.message, c.message);

        // Asynchronously: the worker thread reports the same failure.
        std::mutex mutex;
        std::condition_variable done;
        std::optional<AudioUnitError> reported;
        bool called = false;
        // The asynchronous path must report the same code and message, with a null unit.
        AVAudioUnit::instantiate(c.description, 0,
                                 [&](std::shared_ptr<AVAudioUnit> unit, std::optional<AudioUnitError> e)
                                 {
                                     std::lock_guard lock(mutex);
                                     EXPECT_EQ(unit, nullptr);
                                     reported = std::move(e);
                                     called = true;
                                     done.notify_all();
                                 });
        std::unique_lock lock(mutex);
        // An ASSERT inside the loop ends the whole test on a timeout.
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return called; }));
        ASSERT_TRUE(reported);
        EXPECT_EQ(reported->code, c.code);
        EXPECT_EQ(reported->message, c.message);
    }
    RunLoop::main().drain();
    // The plug-in's throw is also printed as a line of its own.
    EXPECT_NE(console.text().find("the factory of QVRX: Fixture thrw threw: the fixture throws\n"),
              std::string::npos)
        << console.text();
}

TEST_F(PlugInFolder, AModuleReplacedByALinkOutOfItsBundleAfterTheScanIsNotLoaded)
{
    const fs::path bundle = writeBundle("Fixture", manifest({component("aumf", "wmb7", "QVRX")}));
    // The scan accepted the bundle while the module was a plain file.
    ASSERT_EQ(registry.componentsMatching(kGate).size(), 1u)
        << ::testing::PrintToString(registry.plugInErrors());
    // A fresh copy outside the bundle, so that whether it was loaded can be asked.
    const fs::path outside = temp / "elsewhere" / "libfixture.so";
    fs::create_directories(outside.parent_path());
    fs::copy_file(YOX_FIXTURE_PLUGIN, outside);
    fs::remove(bundle / "libfixture.so");
    // After the scan, the module becomes a link to a copy outside the bundle.
    fs::create_symlink(outside, bundle / "libfixture.so");

    yoxtest::ConsoleCapture console;
    AudioUnitError error;
    // The module is checked again at instantiation, not only when scanning: the link is refused
    // and the outside copy is never loaded.
    EXPECT_EQ(registry.instantiate(kGate, 0, &error), nullptr);
    EXPECT_EQ(error.code, kAudioComponentErr_ModuleNotLoaded);
    EXPECT_NE(error.message.find("no longer a file inside its bundle"), std::string::npos) << error.message;
    EXPECT_FALSE(moduleIsLoaded(outside));

    // Put back, it loads.
    fs::remove(bundle / "libfixture.so");
    fs::copy_file(YOX_FIXTURE_PLUGIN, bundle / "libfixture.so");
    // The refusal is not remembered: with a real file back in place the unit is made, and the
    // outside copy is still not touched.
    EXPECT_NE(registry.instantiate(kGate, 0, &error), nullptr) << error.message;
    EXPECT_FALSE(moduleIsLoaded(outside));
}

TEST(AVAudioEngine, AttachesNodesOnceAndDetachesThem)
{
    const auto engine = AVAudioEngine::make();
    // A node with no unit is enough for attachment.
    const auto node = std::make_shared<AVAudioUnit>(nullptr);
    EXPECT_TRUE(engine->attachNode(node));
    EXPECT_EQ(node->engine(), engine);
    // A second attach to the same engine is refused. So are attaching to another engine while
    // attached and detaching from an engine that does not hold the node.
    EXPECT_FALSE(engine->attachNode(node));
    const auto other = AVAudioEngine::make();
    EXPECT_FALSE(other->attachNode(node)) << "attached elsewhere";
    EXPECT_FALSE(other->detachNode(node));
    EXPECT_EQ(engine->attachedNodes().size(), 1u);
    EXPECT_TRUE(engine->detachNode(node));
    // Detaching clears the node's engine, after which another engine may take it.
    EXPECT_EQ(node->engine(), nullptr);
    EXPECT_TRUE(engine->attachedNodes().empty());
    EXPECT_TRUE(other->attachNode(node));
    // A null node is refused.
    EXPECT_FALSE(engine->attachNode(nullptr));
}
