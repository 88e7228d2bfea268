/*
 * Exercises the host's main screen as MainStoryboard builds it, with a fake web view, an offline
 * sound device, temporary folders and captured console output. The fixture points the audio
 * component registry, file manager, main bundle and URL opener at test doubles before each test
 * and restores them afterwards, so each test starts from the same global state. Tests press
 * buttons with sendActions or call the screen's handlers directly. Where the screen reports from
 * other threads, they poll the main run loop until an expected console line or view state appears.
 * FaceUnit's static members decide how the plug-in answers a request for its interface.
 */
#include "MainStoryboard.h"

#include "platform/audio/AudioComponentRegistry.h"
#include "platform/engine/OfflineDevice.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"
#include "platform/web/FakeWebView.h"
#include "platform/web/UrlOpener.h"

#include "ConsoleCapture.h"
#include "PumpMain.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

using namespace platform;
namespace fs = std::filesystem;

namespace
{

// A stand-in for the plug-in: a stereo effect registered as aumf / wmb7 / QVRX whose interface is
// a plain view controller, delivered on the thread that asks for it (the manager's platform
// thread), or never, or none.
class FaceUnit : public AUAudioUnit
{
public:
    // Selects how requestViewController answers: hand over `face`, hand over null, or keep the
    // completion for the test to call.
    enum class Interface
    {
        delivered,
        none,
        held, // kept until the test delivers it
    };

    // Static, so every FaceUnit instance shares it; atomic because the request can come on another
    // thread while the test thread sets it. The fixture puts it back to delivered for each test.
    static inline std::atomic<Interface> interface {
        Interface::delivered
    };
    // The controller handed over in delivered mode, and the one the tests later compare the
    // embedded view against.
    static inline std::shared_ptr<ui::ViewController> face;
    // Guards heldCompletion, which the requesting thread writes and the test thread reads and
    // calls.
    static inline std::mutex heldMutex;
    static inline ViewControllerCompletion heldCompletion;

    // Factory given to the registry and used directly by one test; it returns null when initBase
    // reports failure.
    static std::shared_ptr<AUAudioUnit> create(const AudioComponentDescription& description,
                                               AudioComponentInstantiationOptions options,
                                               AudioUnitError* error)
    {
        // The constructor is private, so std::make_shared cannot reach it and the object is made
        // with new.
        auto unit = std::shared_ptr<FaceUnit>(new FaceUnit());
        return unit->initBase(description, options, error) ? unit : nullptr;
    }

    std::shared_ptr<AUAudioUnitBusArray> inputBusses() const override { return inputs_; }
    std::shared_ptr<AUAudioUnitBusArray> outputBusses() const override { return outputs_; }
    // Passes input straight through by pulling it into the output buffer; with no pull block it
    // reports success and leaves the output as it is.
    AUInternalRenderBlock internalRenderBlock() override
    {
        return [](AudioUnitRenderActionFlags*, const AudioTimeStamp* timestamp, AUAudioFrameCount frames,
                  NSInteger, AudioBufferList* output, const AURenderEvent*,
                  const AURenderPullInputBlock& pull) -> AUAudioUnitStatus
        { return pull ? pull(nullptr, timestamp, frames, 0, output) : noErr; };
    }

    void requestViewController(ViewControllerCompletion completion) override
    {
        switch (interface.load())
        {
        case Interface::delivered:
            completion(face);
            break;
        case Interface::none:
            completion(nullptr);
            break;
        // The completion is stored, not called, so a test can run it later, for example after the
        // screen is gone.
        case Interface::held:
        {
            std::lock_guard lock(heldMutex);
            heldCompletion = std::move(completion);
            break;
        }
        }
    }

private:
    // One stereo bus at 48 kHz on each side.
    FaceUnit()
        : inputs_(AUAudioUnitBusArray::make(AUAudioUnitBusType::input,
                                            {AUAudioUnitBus::make(AVAudioFormat(48000.0, 2))})),
          outputs_(AUAudioUnitBusArray::make(AUAudioUnitBusType::output,
                                             {AUAudioUnitBus::make(AVAudioFormat(48000.0, 2))}))
    {
    }

    std::shared_ptr<AUAudioUnitBusArray> inputs_;
    std::shared_ptr<AUAudioUnitBusArray> outputs_;
};

// Records each address it is asked to open and always reports success, so tests can check what
// Help opens outside the app.
class RecordingOpener : public web::UrlOpener
{
public:
    std::vector<std::string> opened;
    bool open(const Url& url) override
    {
        opened.push_back(url.absoluteString());
        return true;
    }
};

// Each test: a registry with or without the stand-in plug-in, an empty plug-in folder, documents
// and resources in a temporary folder, a recording URL opener, and the main screen in a window.
class MainScreenTest : public ::testing::Test
{
protected:
    // Binds the main thread first, so main run loop work made during setup belongs to this thread.
    // Only the Documents path is set here; the folder itself is not created.
    MainScreenTest()
    {
        RunLoop::bindMainThread();
        AudioComponentRegistry::shared().resetForTesting();
        fs::create_directories(temp_ / "PlugIns");
        fs::create_directories(temp_ / "Resources");
        AudioComponentRegistry::shared().setPlugInsFolderForTesting(temp_ / "PlugIns");
        FileManager::defaultManager().setDocumentDirectoryForTesting(temp_ / "Documents");
        Bundle::setMainForTesting(Bundle(temp_.path(), "test.host"));
        web::UrlOpener::setSharedForTesting(&opener_);
        FaceUnit::interface = FaceUnit::Interface::delivered;
        FaceUnit::face = std::make_shared<ui::ViewController>();
    }

    // Window and screen go first, then a 0.05 s pump whose predicate never holds drains work they
    // posted. Only after that are the global doubles cleared, so late reports still see them.
    ~MainScreenTest() override
    {
        window_.reset();
        screen_.reset();
        yoxtest::pumpMainUntil([] { return false; }, 0.05); // lets the last reports run out
        web::UrlOpener::setSharedForTesting(nullptr);
        Bundle::setMainForTesting(std::nullopt);
        FileManager::defaultManager().setDocumentDirectoryForTesting(std::nullopt);
        AudioComponentRegistry::shared().resetForTesting();
        FaceUnit::face.reset();
        std::lock_guard lock(FaceUnit::heldMutex);
        FaceUnit::heldCompletion = {};
    }

    // ASSERT_TRUE in a void helper leaves only the helper on failure; the test continues without
    // the plug-in registered.
    void registerPlugIn()
    {
        ASSERT_TRUE(AudioComponentRegistry::shared().registerComponent(
            AudioComponentRegistration{{fourcc("aumf"), fourcc("wmb7"), fourcc("QVRX"), 2, 0},
                                       "QVRX: YOX Gate Extension",
                                       "",
                                       1,
                                       {},
                                       FaceUnit::create}));
    }

    // Attaching the screen as the root of a 760 × 560 window triggers the launch-time work the
    // tests then wait for.
    void launch()
    {
        AUEnginePlayer::Options options;
        options.device = std::make_shared<OfflineDevice>();
        options.bundle = Bundle(temp_.path(), "test.host");
        const MainStoryboard storyboard([] { return ui::View::create<web::FakeWebView>(); }, kSettings,
                                        options);
        screen_ = storyboard.instantiateInitialViewController();
        window_ = ui::View::create<ui::Window>(ui::Rect{0, 0, 760, 560});
        window_->setRootViewController(screen_);
    }

    // Bounded at 10 seconds; returns false rather than hanging when the condition never holds.
    bool waitFor(const std::function<bool()>& done) { return yoxtest::pumpMainUntil(done, 10.0); }
    // Looks for the text followed by a newline, so it also matches a longer line that ends with
    // this text.
    bool waitForLine(const std::string& line)
    {
        return waitFor([&] { return console_.text().find(line + "\n") != std::string::npos; });
    }

    // The dynamic_cast to a reference throws std::bad_cast if the help screen's web view is not a
    // FakeWebView.
    web::FakeWebView& presentedWebView()
    {
        auto* help = dynamic_cast<HelpViewController*>(screen_->presentedViewController());
        EXPECT_NE(help, nullptr);
        return dynamic_cast<web::FakeWebView&>(*help->webView());
    }

    // Info loads the second address, and Help opens it outside the app while loading the first, as
    // the Info and Help test checks.
    const HostSettings kSettings{"https://www.example.com/DYNAMICS/", "https://www.example.com/"};
    yoxtest::TempFolder temp_;
    yoxtest::ConsoleCapture console_;
    RecordingOpener opener_;
    std::shared_ptr<ViewController> screen_;
    std::shared_ptr<ui::Window> window_;
};

} // namespace

TEST_F(MainScreenTest, LoadingShowsPlayHidesStopAndTheContainerAndPrintsTheFolders)
{
    launch();
    EXPECT_FALSE(screen_->playButton->isHidden());
    EXPECT_TRUE(screen_->stopButton->isHidden());
    EXPECT_TRUE(screen_->pluginView->isHidden());
    ASSERT_TRUE(screen_->audioUnitManager());
    EXPECT_EQ(screen_->audioUnitManager()->auEngine()->delegate(), screen_);
    const std::string text = console_.text();
    const std::string expected =
        "Info: Main view controller loaded.\n"
        "NOTE: WE ARE IN AUDIO UNIT RELEASE MODE. ENSURE THE STORYBOARD CONNECTIONS ARE VALID!\n";
    // Only the first two lines are compared exactly; the folder lines and the search result arrive
    // later in varying order.
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_NE(
        text.find("ViewController: The app's documents path is: " + (temp_ / "Documents").string() + "\n"),
        std::string::npos);
    EXPECT_NE(
        text.find("ViewController: The app's resources path is: " + (temp_ / "Resources").string() + "\n"),
        std::string::npos);
    EXPECT_EQ(screen_->documentsPath(), (temp_ / "Documents").string());
    // No shared path is set in this setup, so it stays empty.
    EXPECT_EQ(screen_->sharedPath(), "");

    // No plug-in: the container can still be shown, and nothing tries to embed.
    ASSERT_TRUE(waitForLine("ERROR: There were no audio units found."));
    // With no plug-in the Unit button still toggles the container: the first press shows it, the
    // second hides it.
    screen_->buttonUnit->sendActions(ui::touchUpInside);
    EXPECT_FALSE(screen_->pluginView->isHidden());
    screen_->buttonUnit->sendActions(ui::touchUpInside);
    EXPECT_TRUE(screen_->pluginView->isHidden());
    EXPECT_TRUE(screen_->pluginView->subviews().empty());
    // With no component found, the interface-loading step never begins.
    EXPECT_EQ(console_.text().find("ViewController: Loading"), std::string::npos);
}

TEST_F(MainScreenTest, WithoutADocumentsFolderNeitherPathIsSet)
{
    // An empty path makes the documents directory nil.
    FileManager::defaultManager().setDocumentDirectoryForTesting(fs::path());
    launch();
    EXPECT_NE(console_.text().find("ViewController: Documents directory is nil.\n"), std::string::npos);
    EXPECT_EQ(console_.text().find("resources path"), std::string::npos);
    // The resources path depends on the documents check and stays empty when that check fails.
    EXPECT_EQ(screen_->resourcesPath(), "");
}

TEST_F(MainScreenTest, ThePlugInsFaceIsEmbeddedOnTheMainThreadPinnedAndStaysHidden)
{
    registerPlugIn();
    launch();
    // Embedding happens asynchronously after the component is found, so the test polls until the
    // container has a subview.
    ASSERT_TRUE(waitFor([&] { return !screen_->pluginView->subviews().empty(); }));
    const auto& face = FaceUnit::face;
    EXPECT_EQ(face->parentViewController(), screen_.get());
    EXPECT_EQ(screen_->pluginView->subviews().front(), face->view());
    // The face's view fills the container exactly; the four constraints checked next pin it to the
    // container's edges.
    EXPECT_EQ(face->view()->frame(), screen_->pluginView->bounds());
    EXPECT_EQ(screen_->pluginView->constraints().size(), 4u);
    // Embedding does not reveal the container; it stays hidden until the Unit button is pressed.
    EXPECT_TRUE(screen_->pluginView->isHidden());
    ASSERT_TRUE(waitForLine("WARNING: Audio unit is nil (yet?)."));
    const std::string text = console_.text();
    // The connection must be reported before the interface starts loading.
    EXPECT_LT(text.find("AUExtensionManager: Performed audio unit connection.\n"),
              text.find("ViewController: Loading the audio unit's interface...\n"));
    EXPECT_EQ(text.find("ERROR: The audio unit"), std::string::npos) << text;
    EXPECT_EQ(text.find("ERROR: Something"), std::string::npos) << text;

    // The face follows the container's size.
    window_->setFrame(ui::Rect{0, 0, 1000, 700});
    window_->layoutIfNeeded();
    EXPECT_EQ(face->view()->frame().width, screen_->pluginView->bounds().width);
    EXPECT_EQ(face->view()->frame().height, screen_->pluginView->bounds().height);

    screen_->buttonUnit->sendActions(ui::touchUpInside);
    EXPECT_FALSE(screen_->pluginView->isHidden());
}

TEST_F(MainScreenTest, EmbeddingFailuresPrintOneLineAndEmbedNothing)
{
    launch();
    ASSERT_TRUE(waitForLine("ERROR: There were no audio units found."));
    console_.clear();
    // A null component fails at once, on this thread, with exactly these two lines.
    screen_->onFoundComponent(nullptr);
    EXPECT_EQ(console_.text(), "ViewController: Loading the audio unit's interface...\n"
                               "ERROR: The audio unit is not initialized to load the user interface.\n");

    // The unit is made directly, without the registry, and wrapped so it can be passed to
    // onFoundComponent.
    FaceUnit::interface = FaceUnit::Interface::none;
    AudioUnitError error;
    const auto unit = std::make_shared<AVAudioUnit>(
        FaceUnit::create({fourcc("aumf"), fourcc("wmb7"), fourcc("QVRX"), 2, 0}, 0, &error));
    console_.clear();
    screen_->onFoundComponent(unit);
    ASSERT_TRUE(
        waitForLine("ERROR: Something is wrong with the view controller and view of the audio unit."));

    // The request is held, and the screen and window are destroyed before it is answered. The late
    // completion must notice that the screen is gone, print only that line and leave the face
    // without a parent.
    FaceUnit::interface = FaceUnit::Interface::held;
    screen_->onFoundComponent(unit);
    window_.reset();
    screen_.reset();
    console_.clear();
    std::lock_guard lock(FaceUnit::heldMutex);
    ASSERT_TRUE(FaceUnit::heldCompletion);
    FaceUnit::heldCompletion(FaceUnit::face);
    EXPECT_EQ(console_.text(), "ERROR: Self is nil !?\n");
    EXPECT_EQ(FaceUnit::face->parentViewController(), nullptr);
}

TEST_F(MainScreenTest, PlayAndStopFollowThePlayersReports)
{
    launch();
    // Repeated true reports check that a report with no change leaves the buttons as they are; the
    // container stays hidden throughout.
    const struct
    {
        bool playing;
        bool playHidden;
        bool stopHidden;
    } cases[] = {{true, true, false}, {false, false, true}, {true, true, false}, {true, true, false}};
    for (const auto& c : cases)
    {
        screen_->onPlayerStateChanged(c.playing);
        EXPECT_EQ(screen_->playButton->isHidden(), c.playHidden);
        EXPECT_EQ(screen_->stopButton->isHidden(), c.stopHidden);
        EXPECT_TRUE(screen_->pluginView->isHidden());
    }
}

TEST_F(MainScreenTest, PlayWithoutThePlugInStillTogglesThePlayerAndTheButtonsFollow)
{
    launch();
    ASSERT_TRUE(waitForLine("ERROR: There were no audio units found."));
    // The engine toggles at once on the press, but the buttons change only once the player's
    // report arrives through the main run loop.
    screen_->playButton->sendActions(ui::touchUpInside);
    EXPECT_TRUE(screen_->audioUnitManager()->auEngine()->isPlaying());
    EXPECT_FALSE(screen_->playButton->isHidden()); // not until the player reports
    ASSERT_TRUE(waitFor([&] { return screen_->playButton->isHidden(); }));
    EXPECT_FALSE(screen_->stopButton->isHidden());
    screen_->stopButton->sendActions(ui::touchUpInside);
    EXPECT_FALSE(screen_->audioUnitManager()->auEngine()->isPlaying());
    ASSERT_TRUE(waitFor([&] { return !screen_->playButton->isHidden(); }));
    EXPECT_TRUE(screen_->stopButton->isHidden());
}

TEST_F(MainScreenTest, InfoAndHelpShowAFreshPageScreenAndHelpAlsoOpensTheSiteOutside)
{
    launch();
    ASSERT_TRUE(waitForLine("ERROR: There were no audio units found."));
    console_.clear();
    screen_->buttonInfo->sendActions(ui::touchUpInside);
    auto* first = screen_->presentedViewController();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(dynamic_cast<HelpViewController*>(first)->identifier(), "ShowInfo");
    ASSERT_EQ(presentedWebView().loads().size(), 1u);
    EXPECT_EQ(presentedWebView().loads()[0].request->url.absoluteString(), "https://www.example.com/");
    EXPECT_TRUE(opener_.opened.empty());
    // Holding a reference keeps the first screen alive after dismissal, so the next comparison
    // cannot be fooled by a new screen reusing its address.
    const auto keep = first->shared_from_this();
    dynamic_cast<HelpViewController*>(first)->buttonExit()->sendActions(ui::touchUpInside);
    EXPECT_EQ(screen_->presentedViewController(), nullptr);

    screen_->buttonHelp->sendActions(ui::touchUpInside);
    ASSERT_NE(screen_->presentedViewController(), nullptr);
    EXPECT_NE(screen_->presentedViewController(), first);
    EXPECT_EQ(opener_.opened, std::vector<std::string>{"https://www.example.com/"});
    EXPECT_EQ(presentedWebView().loads()[0].request->url.absoluteString(),
              "https://www.example.com/DYNAMICS/");
    // Each named segue prints its identifier, one line per segue.
    EXPECT_EQ(console_.text(), "ShowInfo\nShowHelp\n");

    // A segue without an identifier: nothing, not even a line.
    console_.clear();
    // A segue with no identifier prints nothing, and the destination still ends up with the
    // ShowHelp identifier.
    auto other = std::make_shared<HelpViewController>(kSettings);
    ui::StoryboardSegue unnamed(std::nullopt, *screen_, other);
    screen_->prepareForSegue(unnamed, nullptr);
    EXPECT_EQ(console_.text(), "");
    EXPECT_EQ(other->identifier(), "ShowHelp");
}

TEST_F(MainScreenTest, AnInformationAddressThatIsNoURLOpensNothingButHelpStillShows)
{
    // Built without launch() and without a window or bundle; view() loads the view, and showHelp
    // is called directly.
    AUEnginePlayer::Options options;
    options.device = std::make_shared<OfflineDevice>();
    const MainStoryboard storyboard([] { return ui::View::create<web::FakeWebView>(); },
                                    HostSettings{"https://www.example.com/DYNAMICS/", "not an address"},
                                    options);
    screen_ = storyboard.instantiateInitialViewController();
    screen_->view();
    screen_->showHelp();
    EXPECT_TRUE(opener_.opened.empty());
    EXPECT_NE(screen_->presentedViewController(), nullptr);
}

namespace
{
// Exposes the protected interface controller and inherits the constructors, so the test can set
// the controller itself.
class FittingScreen : public ViewController
{
public:
    using ViewController::audioUnitViewController;
    using ViewController::ViewController;
};
} // namespace

TEST_F(MainScreenTest, TheUncalledFourToThreeFitWarnsWithoutAControllerAndFitsWithOne)
{
    AUEnginePlayer::Options options;
    options.device = std::make_shared<OfflineDevice>();
    auto screen = std::make_shared<FittingScreen>(kSettings, options);
    // Replaces the scene with a bare view and a container, so no buttons exist and only the
    // fitting code runs.
    screen->setSceneBuilder(
        [](ViewController& controller)
        {
            controller.view()->setFrame(ui::Rect{0, 0, 1000, 700});
            controller.pluginView = ui::View::create<ui::View>();
            controller.view()->addSubview(controller.pluginView);
        });
    screen->view();
    ASSERT_TRUE(waitForLine("ERROR: There were no audio units found."));
    console_.clear();
    // Without a controller, both calls report the problem and change nothing.
    screen->centerPluginView();
    screen->embedPlugInView();
    EXPECT_EQ(console_.text(), "WARNING: Cannot reset the pluginview (yet).\n"
                               "ERROR: Could not load audio unit's view controller.\n");

    screen->audioUnitViewController = std::make_shared<ui::ViewController>();
    // The screen's own view is the area: a wide one gives full width and 3/4 of it as height,
    // centred vertically; a tall one full height and height / 0.75 as width, centred horizontally.
    const struct
    {
        double w, h;
        ui::Rect container;
    } cases[] = {
        {800, 600, {0, 0, 800, 600}},
        {1000, 700, {0, -25, 1000, 750}},
        {600, 900, {-300, 0, 1200, 900}},
    };
    for (const auto& c : cases)
    {
        screen->view()->setFrame(ui::Rect{0, 0, c.w, c.h});
        screen->centerPluginView();
        EXPECT_EQ(screen->pluginView->frame(), c.container) << c.w << " x " << c.h;
        // The interface view fills the container from its own origin.
        EXPECT_EQ(screen->audioUnitViewController->view()->frame(),
                  (ui::Rect{0, 0, c.container.width, c.container.height}));
    }
}
