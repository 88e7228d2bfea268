/*
 * Runs the host's main screen. viewDidLoad creates the plug-in manager with this screen as its
 * delegate and as the delegate of its engine player. When the manager reports a found unit, the
 * unit's own view controller is requested and embedded into pluginView on the main thread. Play
 * and Stop both toggle playback through the manager, and the player's state callback decides which
 * of the two is shown. The help action opens the info page outside the application and performs
 * the help segue, and prepareForSegue tells each help screen which page to load. File-picker
 * callbacks and alerts only log or show.
 */
#include "ViewController.h"

#include "HelpViewController.h"

#include "Common/ViewPinning.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/web/UrlOpener.h"

using namespace platform;

ViewController::ViewController(HostSettings settings, AUEnginePlayer::Options playerOptions)
    : settings_(std::move(settings)), playerOptions_(std::move(playerOptions))
{
}

void ViewController::loadView()
{
    ui::ViewController::loadView();
    if (sceneBuilder_)
    {
        sceneBuilder_(*this);
    }
}

void ViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    printLine("Info: Main view controller loaded.");
    // Play starts visible and Stop hidden; the two share one place in the bar.
    if (playButton)
    {
        playButton->setHidden(false);
    }
    if (stopButton)
    {
        stopButton->setHidden(true);
    }
    // Delegates are handed over as weak pointers built from shared_from_this, so the screen must
    // already be owned by a shared_ptr and is not kept alive by the manager or the player.
    const auto self = std::dynamic_pointer_cast<ViewController>(shared_from_this());
    audioUnitManager_ =
        AUExtensionManager::make(std::weak_ptr<AUExtensionManagerDelegate>(self), playerOptions_);
    audioUnitManager_->auEngine()->setDelegate(std::weak_ptr<AUEnginePlayerDelegate>(self));
    if (pluginView)
    {
        // The plug-in area starts hidden; the Unit button toggles it.
        pluginView->setHidden(true);
    }
    getDirectories();
}

void ViewController::onFoundComponent(std::shared_ptr<AVAudioUnit> unit)
{
    printLine("ViewController: Loading the audio unit's interface...");
    const std::shared_ptr<AUAudioUnit> audioUnit = unit ? unit->auAudioUnit() : nullptr;
    if (!audioUnit)
    {
        printLine("ERROR: The audio unit is not initialized to load the user interface.");
        return;
    }
    // The reply may come after the screen has gone, so only a weak pointer is captured and it is
    // checked before use.
    const std::weak_ptr<ViewController> weakSelf =
        std::dynamic_pointer_cast<ViewController>(shared_from_this());
    audioUnit->requestViewController(
        [weakSelf](std::shared_ptr<ui::ViewController> controller)
        {
            auto work = [weakSelf, controller]
            {
                const std::shared_ptr<ViewController> self = weakSelf.lock();
                if (!self)
                {
                    printLine("ERROR: Self is nil !?");
                    return;
                }
                if (!controller || !controller->view())
                {
                    printLine(
                        "ERROR: Something is wrong with the view controller and view of the audio unit.");
                    return;
                }
                self->embed(controller);
                controller->view()->setNeedsDisplay();
            };
            // Delegate calls arrive off the main thread, so the view work is posted to the main
            // queue unless it is already there.
            if (RunLoop::isMainThread())
            {
                work();
            }
            else
            {
                dispatchMainAsync(std::move(work));
            }
        });
}

void ViewController::embed(const std::shared_ptr<ui::ViewController>& controller)
{
    if (!pluginView)
    {
        return;
    }
    // Containment order: the child is added, its view is sized to the container, added and pinned
    // to its edges, and only then is the child told it moved to this parent.
    const std::shared_ptr<ui::View>& view = controller->view();
    addChildViewController(controller);
    view->setFrame(pluginView->bounds());
    pluginView->addSubview(view);
    pinToSuperviewEdges(*view);
    controller->didMoveToParentViewController(this);
}

void ViewController::onEngineInitialized() {}

void ViewController::onPlayerStateChanged(bool playing)
{
    if (!playButton || !stopButton)
    {
        return;
    }
    // Stop's visibility is derived from Play's, so exactly one shows: playing true hides Play and
    // shows Stop.
    playButton->setHidden(playing);
    stopButton->setHidden(!playButton->isHidden());
}

void ViewController::onFileSelect(const std::string&) {}

void ViewController::onLoop(int64_t) {}

void ViewController::onButtonUnit()
{
    if (pluginView)
    {
        pluginView->setHidden(!pluginView->isHidden());
    }
}

void ViewController::onPlayButton()
{
    // Both buttons send the same toggle; which one is visible depends on the state the player
    // reports back.
    if (audioUnitManager_)
    {
        audioUnitManager_->togglePlayback();
    }
}

void ViewController::onStopButton()
{
    if (audioUnitManager_)
    {
        audioUnitManager_->togglePlayback();
    }
}

void ViewController::showHelp()
{
    // The info page opens outside only when its address parses and has a scheme; the help segue
    // runs either way.
    if (const std::optional<Url> url = Url::fromString(settings_.infoPageAddress);
        url && !url->scheme().empty())
    {
        web::UrlOpener::shared().open(*url);
    }
    performSegue("ShowHelp", this);
}

void ViewController::prepareForSegue(ui::StoryboardSegue& segue, const void*)
{
    if (!segue.identifier())
    {
        return;
    }
    const std::string& identifier = *segue.identifier();
    printLine(identifier);
    // Every identifier is logged, but only the two help segues configure the destination, and only
    // when it is a HelpViewController.
    if (identifier != "ShowInfo" && identifier != "ShowHelp")
    {
        return;
    }
    if (const auto help = std::dynamic_pointer_cast<HelpViewController>(segue.destinationViewController()))
    {
        help->prepareInfo(identifier);
    }
}

void ViewController::getDirectories()
{
    // The documents path comes from the first user documents URL; when there is none, the
    // resources path is not looked up either.
    const std::vector<Url> documents = FileManager::defaultManager().urlsForDirectory(
        SearchPathDirectory::documentDirectory, SearchPathDomainMask::userDomainMask);
    if (documents.empty())
    {
        printLine("ViewController: Documents directory is nil.");
        return;
    }
    documentsPath_ = documents.front().path();
    printLine("ViewController: The app's documents path is: " + documentsPath_);
    const std::optional<Url> resources = Bundle::main().resourceURL();
    if (!resources)
    {
        printLine("ViewController: Resources folder is nil.");
        return;
    }
    resourcesPath_ = resources->path();
    printLine("ViewController: The app's resources path is: " + resourcesPath_);
}

void ViewController::embedPlugInView()
{
    const std::shared_ptr<ui::ViewController> controller =
        audioUnitManager_ ? audioUnitManager_->viewController() : nullptr;
    if (!controller)
    {
        printLine("ERROR: Could not load audio unit's view controller.");
        return;
    }
    // A controller without a view is left unembedded, with nothing logged.
    if (controller->view())
    {
        embed(controller);
    }
}

void ViewController::centerPluginView()
{
    const ui::Rect bounds = view()->bounds();
    resetPluginView(bounds.width, bounds.height);
}

void ViewController::resetPluginView(double w, double h)
{
    if (!audioUnitViewController)
    {
        printLine("WARNING: Cannot reset the pluginview (yet).");
        return;
    }
    if (!pluginView)
    {
        return;
    }
    const ui::Rect screen = view()->bounds();
    const std::shared_ptr<ui::View>& face = audioUnitViewController->view();
    // Keeps a 4:3 shape. For 760 by 560, the height is 570 and the area is centred vertically at y
    // -5 in a 560-tall screen. For 400 by 600, the width is 800 and the area is centred
    // horizontally on the screen's width.
    if (w >= h)
    {
        const double height = w * 0.75;
        pluginView->setFrame(ui::Rect{0.0, screen.height / 2.0 - height / 2.0, w, height});
        face->setFrame(ui::Rect{0.0, 0.0, w, height});
    }
    else
    {
        const double width = h / 0.75;
        pluginView->setFrame(ui::Rect{screen.width / 2.0 - width / 2.0, 0.0, width, h});
        face->setFrame(ui::Rect{0.0, 0.0, width, h});
    }
    pluginView->setNeedsDisplay();
}

void ViewController::openFilePicker()
{
    auto picker = std::make_shared<ui::DocumentPickerViewController>(
        std::vector<std::string>{"public.folder"}, ui::DocumentPickerMode::open);
    picker->setDelegate(std::weak_ptr<ui::DocumentPickerDelegate>(
        std::dynamic_pointer_cast<ViewController>(shared_from_this())));
    picker->setAllowsMultipleSelection(false);
    present(picker, true, [] {});
}

void ViewController::documentPickerDidPickDocumentAt(ui::DocumentPickerViewController&, const Url& url)
{
    printLine("documentPicker (didPickDocumentAt): " + url.path());
}

void ViewController::documentPickerDidPickDocumentsAt(ui::DocumentPickerViewController&,
                                                      const std::vector<Url>& urls)
{
    // Builds a bracketed, comma-separated list; for example, two URLs give "[a, b]". An empty
    // selection prints "[]" and skips the second line.
    std::string list = "[";
    for (std::size_t i = 0; i < urls.size(); ++i)
    {
        list += (i == 0 ? "" : ", ") + urls[i].absoluteString();
    }
    printLine("documentPicker: " + list + "]");
    if (!urls.empty())
    {
        printLine("documentPicker (didPickDocumentsAt): " + urls.front().path());
    }
}

void ViewController::documentPickerWasCancelled(ui::DocumentPickerViewController&)
{
    printLine("The document picker was canceled.");
}

void ViewController::alertMessage(const std::string& title, const std::string& message)
{
    printLine(title + ": " + message);
    auto alert = std::make_shared<ui::AlertController>(title, message, ui::AlertControllerStyle::alert);
    // Both alert actions only log; the alert itself changes nothing.
    alert->addAction(ui::AlertAction::create("OK", ui::AlertActionStyle::defaultStyle,
                                             [](ui::AlertAction&) { printLine("Alert was confirmed."); }));
    alert->addAction(ui::AlertAction::create("Cancel", ui::AlertActionStyle::cancel,
                                             [](ui::AlertAction&) { printLine("Alert was canceled."); }));
    present(alert, true);
}
