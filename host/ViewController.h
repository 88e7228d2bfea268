#pragma once
// The main screen: the plug-in's face in a container, the unit, information, help, play and stop
// buttons, and the plug-in manager behind them.
//
// viewDidLoad, in order: base; "Info: Main view controller loaded."; play shown, stop hidden; the
// manager made (its search starts); this screen set as the player's delegate; the container
// hidden; the two folders looked up and printed.
//
// When the manager reports the plug-in (on its platform thread) the screen prints
// "ViewController: Loading the audio unit's interface..." and asks the unit for its view
// controller; the embedding then runs on the main thread: the controller becomes a child, its view
// fills the container (pinned to its edges) and is marked for display. The container stays hidden
// until the unit button is pressed. Failures print one line each and embed nothing.
//
// Buttons: the unit button toggles the container; play and stop only toggle the player, and the
// buttons follow when the player reports its state (play first, then stop = !play). The help button
// opens the information page outside the application and performs the segue "ShowHelp"; the
// information button performs "ShowInfo". Segue preparation prints the identifier and hands it to
// the help screen.
//
// The outlets are filled by the storyboard (setSceneBuilder) before viewDidLoad; an action that
// finds an outlet or the manager missing does nothing. Main thread only, except the two manager
// reports. Made with std::make_shared.

#include "Audio Engine/AUEnginePlayerDelegate.h"
#include "Audio Engine/AUExtensionManager.h"
#include "Audio Engine/AUExtensionManagerDelegate.h"
#include "HostSettings.h"

#include "platform/ui/Button.h"
#include "platform/ui/DocumentPickerViewController.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ViewController : public platform::ui::ViewController,
                       public AUEnginePlayerDelegate,
                       public AUExtensionManagerDelegate,
                       public platform::ui::DocumentPickerDelegate
{
public:
    // `playerOptions`: where the loop player sends its sound (tests give an offline device).
    explicit ViewController(HostSettings settings = HostSettings::standard(),
                            AUEnginePlayer::Options playerOptions = {});

    // Outlets.
    std::shared_ptr<platform::ui::View> pluginView;
    std::shared_ptr<platform::ui::Button> buttonUnit;
    std::shared_ptr<platform::ui::Button> buttonInfo;
    std::shared_ptr<platform::ui::Button> buttonHelp;
    std::shared_ptr<platform::ui::Button> playButton;
    std::shared_ptr<platform::ui::Button> stopButton;

    // Builds the scene's views, fills the outlets and binds the actions when the view is loaded.
    void setSceneBuilder(std::function<void(ViewController&)> builder) { sceneBuilder_ = std::move(builder); }

    const std::shared_ptr<AUExtensionManager>& audioUnitManager() const { return audioUnitManager_; }
    const std::string& documentsPath() const { return documentsPath_; }
    const std::string& sharedPath() const { return sharedPath_; }
    const std::string& resourcesPath() const { return resourcesPath_; }

    void loadView() override;
    void viewDidLoad() override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue, const void* sender) override;

    // Actions.
    void onButtonUnit();
    void onPlayButton();
    void onStopButton();
    void showHelp();

    // AUExtensionManagerDelegate (the manager's platform thread).
    void onFoundComponent(std::shared_ptr<platform::AVAudioUnit> unit) override;
    void onEngineInitialized() override;

    // AUEnginePlayerDelegate (main thread).
    void onPlayerStateChanged(bool playing) override;
    void onFileSelect(const std::string& file) override;
    void onLoop(int64_t count) override;

    // Operations nothing in the application calls.
    void embedPlugInView();
    void centerPluginView();
    void openFilePicker();
    void alertMessage(const std::string& title, const std::string& message);
    void documentPickerDidPickDocumentAt(platform::ui::DocumentPickerViewController& picker,
                                         const platform::Url& url) override;
    void documentPickerDidPickDocumentsAt(platform::ui::DocumentPickerViewController& picker,
                                          const std::vector<platform::Url>& urls) override;
    void documentPickerWasCancelled(platform::ui::DocumentPickerViewController& picker) override;

protected:
    // Fits the container and the plug-in view to 4:3 within w x h (see centerPluginView).
    void resetPluginView(double w, double h);
    // Never assigned by the screen; tests set it to see the 4:3 fit.
    std::shared_ptr<platform::ui::ViewController> audioUnitViewController;

private:
    void getDirectories();
    // Steps 3 to 7 of the embedding.
    void embed(const std::shared_ptr<platform::ui::ViewController>& controller);

    HostSettings settings_;
    AUEnginePlayer::Options playerOptions_;
    std::shared_ptr<AUExtensionManager> audioUnitManager_;
    std::string documentsPath_;
    std::string sharedPath_;
    std::string resourcesPath_;
    std::shared_ptr<platform::AVAudioUnit> avAudioUnit_; // never assigned nor read
    std::function<void(ViewController&)> sceneBuilder_;
};
