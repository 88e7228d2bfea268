/*
 * Finds the host's own plug-in in the component registry and hands it to the loop player. make
 * builds the manager, then loadForRelease moves the search to the global queue. search takes the
 * first match, selectfoundComponent logs it, and selectAudioUnitWithComponentDescription
 * instantiates it, names its context and passes it to the player's connect. The connect completion
 * reports the unit to the delegate and then runs onFoundComponent. Each closure in this chain
 * holds the manager strongly, so it outlives a caller that drops it mid-search. The preset
 * accessors read audioUnit_ and give empty results while it is null.
 */
#include "AUExtensionManager.h"

#include "Common/FourCharCode.h"
#include "platform/audio/AVAudioUnit.h"
#include "platform/audio/AVAudioUnitComponentManager.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/ProcessInfo.h"

#include <cstdio>

using namespace platform;

std::shared_ptr<AUExtensionManager>
AUExtensionManager::make(std::weak_ptr<AUExtensionManagerDelegate> delegate,
                         AUEnginePlayer::Options playerOptions)
{
    // The constructor is private, so make_shared cannot call it. The object must be owned by a
    // shared_ptr before loadForRelease, because shared_from_this needs an owner.
    std::shared_ptr<AUExtensionManager> manager(
        new AUExtensionManager(std::move(delegate), std::move(playerOptions)));
    manager->loadForRelease();
    return manager;
}

AUExtensionManager::AUExtensionManager(std::weak_ptr<AUExtensionManagerDelegate> delegate,
                                       AUEnginePlayer::Options playerOptions)
    : auEngine_(AUEnginePlayer::make(std::move(playerOptions))),
      delegate_(std::move(delegate)), componentDescription_{fourcc("aumf"), fourcc("wmb7"), fourcc("QVRX"),
                                                            kAudioComponentFlag_SandboxSafe, 0}
{
}

void AUExtensionManager::loadForRelease()
{
    printLine("NOTE: WE ARE IN AUDIO UNIT RELEASE MODE. ENSURE THE STORYBOARD CONNECTIONS ARE VALID!");
    // The closure's strong reference keeps the manager alive until search returns. The caller's
    // thread only prints and submits the task.
    dispatchGlobalAsync([self = shared_from_this()] { self->search(); });
}

void AUExtensionManager::search()
{
    // Kept as a member, but only the first entry is ever used. An empty result ends the search for
    // good, with no retry.
    availableAudioUnits_ =
        AVAudioUnitComponentManager::shared().componentsMatchingDescription(componentDescription_);
    if (availableAudioUnits_.empty())
    {
        printLine("ERROR: There were no audio units found.");
        return;
    }
    // onFoundComponent is the completion, so it runs only after a successful instantiation and
    // connect, on the thread that delivered the unit.
    selectfoundComponent(availableAudioUnits_.front(),
                         [self = shared_from_this()] { self->onFoundComponent(); });
}

void AUExtensionManager::selectfoundComponent(const std::optional<AVAudioUnitComponent>& component,
                                              std::function<void()> completionHandler)
{
    if (!component)
    {
        printLine("ERROR: Component is nil.");
        return;
    }
    printLine("AUExtensionManager: Loaded component has following properties.");
    log(component->audioComponentDescription());
    selectAudioUnitWithComponentDescription(component->audioComponentDescription(),
                                            std::move(completionHandler));
}

std::string AUExtensionManager::processEntry(const std::string& processName, int processIdentifier)
{
    return "\nProcess Name: " + processName + " PID: " + std::to_string(processIdentifier) + "\n";
}

std::string AUExtensionManager::descriptionEntry(const AudioComponentDescription& description)
{
    char flags[16];
    // The '#' flag with width 10 prints "0x" plus eight zero-padded hex digits, so 2 becomes
    // 0x00000002. Those ten characters and the terminator fit in the 16-byte buffer.
    std::snprintf(flags, sizeof flags, "%#010x", description.componentFlags);
    return "AUExtension (\ntype: " + stringValue(description.componentType) +
           "\nsubtype: " + stringValue(description.componentSubType) +
           "\nmanufacturer: " + stringValue(description.componentManufacturer) + "\nflags: " + flags + "\n)";
}

void AUExtensionManager::log(const AudioComponentDescription& description)
{
    ProcessInfo& process = ProcessInfo::processInfo();
    printLine(processEntry(process.processName(), process.processIdentifier()));
    printLine(descriptionEntry(description));
}

void AUExtensionManager::selectAudioUnitWithComponentDescription(
    const std::optional<AudioComponentDescription>& description, std::function<void()> completionHandler)
{
    if (!description)
    {
        printLine("Error: Component description is nil.");
        return;
    }
    // Options are 0. The error argument is ignored: failure is judged only by a null unit, and on
    // failure no completion or delegate call happens.
    AVAudioUnit::instantiate(
        *description, 0,
        [self = shared_from_this(), description = *description,
         completionHandler = std::move(completionHandler)](std::shared_ptr<AVAudioUnit> unit,
                                                           std::optional<AudioUnitError>)
        {
            if (!unit)
            {
                printLine(description.description());
                printLine("Error: Could not instantiate audio unit.");
                return;
            }
            printLine("AUExtensionManager: Audio unit was found, making connections now ...");
            if (const auto au = unit->auAudioUnit())
            {
                au->setContextName("running in distribution host");
            }
            // The player runs this completion on the calling thread once the graph is rewired. So
            // the delegate sees the unit before completionHandler (onFoundComponent) runs.
            self->auEngine_->connect(unit,
                                     [self, unit, completionHandler]
                                     {
                                         printLine("AUExtensionManager: Performed audio unit connection.");
                                         // The delegate is weak, so the report is skipped if the
                                         // screen is gone. completionHandler still runs.
                                         if (const auto delegate = self->delegate_.lock())
                                         {
                                             delegate->onFoundComponent(unit);
                                         }
                                         completionHandler();
                                     });
        });
}

void AUExtensionManager::onFoundComponent()
{
    connectParametersToControls();
    if (const auto delegate = delegate_.lock())
    {
        delegate->onEngineInitialized();
    }
}

void AUExtensionManager::connectParametersToControls()
{
    // This only warns while audioUnit_ is null; otherwise it does nothing.
    if (!audioUnit_)
    {
        printLine("WARNING: Audio unit is nil (yet?).");
    }
}

bool AUExtensionManager::togglePlayback()
{
    return auEngine_->toggle();
}

void AUExtensionManager::cleanup()
{
    auEngine_->finalize();
}

void AUExtensionManager::setViewController(std::shared_ptr<ui::ViewController> controller)
{
    viewController_ = std::move(controller);
}

std::vector<Preset> AUExtensionManager::presets() const
{
    std::vector<Preset> result;
    if (!audioUnit_)
    {
        return result;
    }
    // factoryPresets may return null, which gives an empty list. Each entry is wrapped in a Preset
    // in registry order.
    if (const auto factory = audioUnit_->factoryPresets())
    {
        for (const auto& preset : *factory)
        {
            result.emplace_back(preset);
        }
    }
    return result;
}

std::optional<Preset> AUExtensionManager::currentPreset() const
{
    // A null current preset maps to nullopt instead of a Preset wrapping null.
    if (!audioUnit_ || !audioUnit_->currentPreset())
    {
        return std::nullopt;
    }
    return Preset(audioUnit_->currentPreset());
}

void AUExtensionManager::setCurrentPreset(const std::optional<Preset>& preset)
{
    if (!audioUnit_)
    {
        return;
    }
    // Passing nullopt sets the unit's current preset to null.
    audioUnit_->setCurrentPreset(preset ? preset->audioUnitPreset() : nullptr);
}
