#pragma once
// The host's link to its own plug-in: finds it once in the component registry, has it made, names
// its context, hands it to the loop player and reports it to the screen.
//
// `make(delegate)` builds the manager and starts the search before it returns:
//   caller's thread   prints "NOTE: WE ARE IN AUDIO UNIT RELEASE MODE. ENSURE THE STORYBOARD
//                     CONNECTIONS ARE VALID!" and submits one task to the global queue
//   that task         asks the registry for `aumf` / `wmb7` / `QVRX` (flags 2, mask 0); with no
//                     match prints "ERROR: There were no audio units found." and stops for good;
//                     else logs the first match (its registered description: the process line
//                     and the "AUExtension (" block) and asks the platform to instantiate that
//                     registered description with empty options
//   result thread     on failure prints the description in one line and "Error: Could not
//                     instantiate audio unit." (the error itself is not shown; nobody is told);
//                     on success prints "AUExtensionManager: Audio unit was found, making
//                     connections now ...", names the unit's context "running in distribution
//                     host", has the player connect it (its completion runs on this thread before
//                     connect returns: "AUExtensionManager: Performed audio unit connection.",
//                     the delegate's onFoundComponent), then prints "WARNING: Audio unit is nil
//                     (yet?)." (the manager keeps no unit of its own) and reports
//                     onEngineInitialized.
// There is no retry: a new search needs a new manager.
//
// The delegate is held weakly (the screen owns the manager); reports to a delegate that is gone
// are skipped. The search holds the manager until it has finished.
//
// Threads: make, togglePlayback, cleanup, presets and currentPreset on the main thread; the
// reports as above. Lines go to the plain console on the thread that runs the step.

#include "AUEnginePlayer.h"
#include "AUExtensionManagerDelegate.h"
#include "Preset.h"

#include "platform/audio/AUAudioUnit.h"
#include "platform/audio/AVAudioUnitComponent.h"
#include "platform/audio/AudioComponentDescription.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AUExtensionManager : public std::enable_shared_from_this<AUExtensionManager>
{
public:
    // Builds the manager with a player made with `playerOptions` (the default output and the
    // program's own loops unless a test says otherwise) and starts the search (see the top).
    static std::shared_ptr<AUExtensionManager> make(std::weak_ptr<AUExtensionManagerDelegate> delegate,
                                                    AUEnginePlayer::Options playerOptions = {});

    AUExtensionManager(const AUExtensionManager&) = delete;
    AUExtensionManager& operator=(const AUExtensionManager&) = delete;

    // The loop player, made with the manager.
    const std::shared_ptr<AUEnginePlayer>& auEngine() const { return auEngine_; }

    // Toggles the player; true when it plays after the call.
    bool togglePlayback();
    // Stops the player and disconnects the plug-in from it.
    void cleanup();

    // Never assigned by the manager itself; the screen may read it.
    const std::shared_ptr<platform::ui::ViewController>& viewController() const { return viewController_; }
    void setViewController(std::shared_ptr<platform::ui::ViewController> controller);

    // The factory presets and current preset of the manager's own unit (which it never keeps, so:
    // empty, none, and writing changes nothing).
    std::vector<Preset> presets() const;
    std::optional<Preset> currentPreset() const;
    void setCurrentPreset(const std::optional<Preset>& preset);

    // Called by onFoundComponent; prints the warning while the manager keeps no unit.
    void connectParametersToControls();

    // The process line's text, and the "AUExtension (" block for a description.
    static std::string processEntry(const std::string& processName, int processIdentifier);
    static std::string descriptionEntry(const platform::AudioComponentDescription& description);

private:
    AUExtensionManager(std::weak_ptr<AUExtensionManagerDelegate> delegate,
                       AUEnginePlayer::Options playerOptions);

    void loadForRelease();
    void search();
    void selectfoundComponent(const std::optional<platform::AVAudioUnitComponent>& component,
                              std::function<void()> completionHandler);
    void log(const platform::AudioComponentDescription& description);
    void selectAudioUnitWithComponentDescription(
        const std::optional<platform::AudioComponentDescription>& description,
        std::function<void()> completionHandler);
    void onFoundComponent();

    const std::shared_ptr<AUEnginePlayer> auEngine_;
    std::weak_ptr<AUExtensionManagerDelegate> delegate_;
    std::shared_ptr<platform::AUAudioUnit> audioUnit_;
    std::shared_ptr<platform::ui::ViewController> viewController_;
    const std::string componentName_ = "QVRX: YOX Gate Extension";
    const platform::AudioComponentDescription componentDescription_;
    std::vector<platform::AVAudioUnitComponent> availableAudioUnits_;
};
