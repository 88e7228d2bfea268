#pragma once
// The real plug-in as a host finds it: its bundle copied into a temporary PlugIns folder that the
// component registry is pointed at, instantiated through the registry and reached only through
// the platform's audio-unit interface. The registry is restored when the scope ends. Needs
// YOX_PLUGIN_BUNDLE (the built bundle folder) defined by the suite.

#include "tests/support/TempFolder.h"

#include "platform/audio/AVAudioUnit.h"
#include "platform/audio/AVAudioUnitComponentManager.h"
#include "platform/audio/AudioComponentRegistry.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace yoxtest
{

class GatePlugIn
{
public:
    static constexpr platform::AUParameterAddress kBypass = 7;

    GatePlugIn()
    {
        namespace fs = std::filesystem;
        fs::create_directory(folder_ / "PlugIns");
        fs::copy(YOX_PLUGIN_BUNDLE, folder_ / "PlugIns" / "YOX_Gate_Extension.appex",
                 fs::copy_options::recursive);
        platform::AudioComponentRegistry::shared().resetForTesting();
        platform::AudioComponentRegistry::shared().setPlugInsFolderForTesting(folder_ / "PlugIns");
    }
    ~GatePlugIn()
    {
        platform::AudioComponentRegistry::shared().setPlugInsFolderForTesting(std::nullopt);
        platform::AudioComponentRegistry::shared().resetForTesting();
    }
    GatePlugIn(const GatePlugIn&) = delete;
    GatePlugIn& operator=(const GatePlugIn&) = delete;

    // The copied bundle, where the registry finds it.
    std::filesystem::path bundlePath() const { return folder_ / "PlugIns" / "YOX_Gate_Extension.appex"; }

    // The first component of the gate's description, instantiated; null when none (waits 10 s).
    std::shared_ptr<platform::AVAudioUnit> instantiate()
    {
        using namespace platform;
        constexpr AudioComponentDescription query{fourcc("aumf"), fourcc("wmb7"), fourcc("QVRX"), 0, 0};
        const auto found = AVAudioUnitComponentManager::shared().componentsMatchingDescription(query);
        if (found.empty())
            return nullptr;
        std::mutex mutex;
        std::condition_variable done;
        std::shared_ptr<AVAudioUnit> node;
        bool called = false;
        AVAudioUnit::instantiate(found.front().audioComponentDescription(), 0,
                                 [&](std::shared_ptr<AVAudioUnit> made, std::optional<AudioUnitError>)
                                 {
                                     std::lock_guard lock(mutex);
                                     node = std::move(made);
                                     called = true;
                                     done.notify_all();
                                 });
        std::unique_lock lock(mutex);
        done.wait_for(lock, std::chrono::seconds(10), [&] { return called; });
        return node;
    }

private:
    TempFolder folder_;
};

} // namespace yoxtest
