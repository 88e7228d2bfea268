/*
 * Builds the two screens in code. Each factory makes a controller and gives it a scene builder
 * that, when the view loads, lays out a top bar and a content area, fills the outlets and binds
 * the buttons. The main screen's segues make fresh help screens through a copy of this storyboard,
 * and minimumWindowSize measures the laid-out buttons afterwards. Frames start at the fixed window
 * size and follow later resizes through autoresizing masks.
 */
#include "MainStoryboard.h"

#include "platform/ui/Color.h"

#include <algorithm>

using namespace platform;
using namespace platform::ui;

namespace
{

constexpr double kMargin = 8.0;
constexpr double kButtonWidth = 72.0;
const Color kScreenColor = Color::rgba(0.12, 0.12, 0.13);
const Color kBarColor = Color::rgba(0.2, 0.2, 0.22);
const Color kTitleColor = Color::rgba(0.9, 0.9, 0.92);

std::shared_ptr<Button> makeButton(View& bar, const std::string& title, double x, uint32_t mask)
{
    // Buttons sit 4 points down and are 8 shorter than the bar, 36 of 44 points, so they are
    // centred vertically.
    auto button = View::create<Button>(Rect{x, 4.0, kButtonWidth, MainStoryboard::kBarHeight - 8.0});
    button->setTitle(title);
    button->setTitleColor(kTitleColor);
    button->setAutoresizingMask(mask);
    bar.addSubview(button);
    return button;
}

std::shared_ptr<View> makeBar(View& root)
{
    auto bar = View::create<View>(Rect{0.0, 0.0, root.bounds().width, MainStoryboard::kBarHeight});
    bar->setBackgroundColor(kBarColor);
    // A flexible width and bottom margin keep the bar full-width and at the top as the window
    // changes.
    bar->setAutoresizingMask(flexibleWidth | flexibleBottomMargin);
    root.addSubview(bar);
    return bar;
}

Rect belowBar(const View& root)
{
    const Rect bounds = root.bounds();
    // Clamped at zero: a root 30 points tall gives a content area of height 0 rather than a
    // negative one.
    return Rect{0.0, MainStoryboard::kBarHeight, bounds.width,
                std::max(0.0, bounds.height - MainStoryboard::kBarHeight)};
}

} // namespace

MainStoryboard::MainStoryboard(WebViewMaker makeWebView, HostSettings settings,
                               AUEnginePlayer::Options playerOptions)
    : makeWebView_(std::move(makeWebView)), settings_(std::move(settings)),
      playerOptions_(std::move(playerOptions))
{
}

std::shared_ptr<::ViewController> MainStoryboard::instantiateInitialViewController() const
{
    auto screen = std::make_shared<::ViewController>(settings_, playerOptions_);
    // The storyboard is copied into each segue factory, so help screens can still be made after
    // this storyboard is gone.
    const MainStoryboard storyboard = *this;
    screen->registerSegue("ShowHelp", [storyboard] { return storyboard.instantiateHelpViewController(); });
    screen->registerSegue("ShowInfo", [storyboard] { return storyboard.instantiateHelpViewController(); });
    screen->setSceneBuilder(
        [](::ViewController& controller)
        {
            View& root = *controller.view();
            root.setFrame(Rect{0.0, 0.0, kWindowSize.width, kWindowSize.height});
            root.setBackgroundColor(kScreenColor);
            const std::shared_ptr<View> bar = makeBar(root);
            // With the 760-point window, right is 680: Help sits at x 680 and Info at 600, while
            // Unit is at 8 and Play and Stop share x 88.
            const double right = kWindowSize.width - kMargin - kButtonWidth;
            controller.buttonUnit = makeButton(*bar, "Unit", kMargin, flexibleRightMargin);
            controller.playButton = makeButton(*bar, "Play", kMargin * 2 + kButtonWidth, flexibleRightMargin);
            controller.stopButton = makeButton(*bar, "Stop", kMargin * 2 + kButtonWidth, flexibleRightMargin);
            controller.buttonInfo =
                makeButton(*bar, "Info", right - kButtonWidth - kMargin, flexibleLeftMargin);
            controller.buttonHelp = makeButton(*bar, "Help", right, flexibleLeftMargin);

            controller.pluginView = View::create<View>(belowBar(root));
            controller.pluginView->setAutoresizingMask(flexibleWidth | flexibleHeight);
            controller.pluginView->setClipsToBounds(true);
            root.addSubview(controller.pluginView);

            ::ViewController* const screen = &controller;
            controller.buttonUnit->addTarget([screen](Control&) { screen->onButtonUnit(); }, touchUpInside);
            controller.playButton->addTarget([screen](Control&) { screen->onPlayButton(); }, touchUpInside);
            controller.stopButton->addTarget([screen](Control&) { screen->onStopButton(); }, touchUpInside);
            controller.buttonHelp->addTarget([screen](Control&) { screen->showHelp(); }, touchUpInside);
            controller.buttonInfo->addTarget(
                [screen](Control& sender) { screen->performSegue("ShowInfo", &sender); }, touchUpInside);
        });
    return screen;
}

Size MainStoryboard::minimumWindowSize(::ViewController& screen)
{
    screen.view();      // fills the outlets
    double left = 0.0;  // where the buttons held to the left end
    double right = 0.0; // how far from the right edge those held to the right begin
    double height = kBarHeight;
    // On the default layout, the left group ends at 160 (Play and Stop) and the right group begins
    // 160 from the right edge (Info at 600 of 760), so the size is 160 + 8 + 160 = 328 by 44.
    for (const auto& button :
         {screen.buttonUnit, screen.playButton, screen.stopButton, screen.buttonInfo, screen.buttonHelp})
    {
        // Missing buttons, and buttons not yet in a bar, are skipped.
        const View* bar = button ? button->superview() : nullptr;
        if (bar == nullptr)
        {
            continue;
        }
        const Rect frame = button->frame();
        if ((button->autoresizingMask() & flexibleLeftMargin) != 0)
        {
            right = std::max(right, bar->bounds().width - frame.minX());
        }
        else
        {
            left = std::max(left, frame.maxX());
        }
        // Height is at least the bar height, and more only if a bar reaches lower.
        height = std::max(height, bar->frame().maxY());
    }
    return Size{left + kMargin + right, height};
}

std::shared_ptr<HelpViewController> MainStoryboard::instantiateHelpViewController() const
{
    // Help screens get the default resource folder, the main bundle's.
    auto help = std::make_shared<HelpViewController>(settings_);
    help->setSceneBuilder(
        [makeWebView = makeWebView_](HelpViewController& controller)
        {
            View& root = *controller.view();
            root.setFrame(Rect{0.0, 0.0, kWindowSize.width, kWindowSize.height});
            root.setBackgroundColor(Color::rgba(1.0, 1.0, 1.0));
            const std::shared_ptr<View> bar = makeBar(root);
            auto exit = makeButton(*bar, "Close", kMargin, flexibleRightMargin);
            HelpViewController* const screen = &controller;
            exit->addTarget([screen](Control&) { screen->onButtonExit(); }, touchUpInside);
            controller.setButtonExit(exit);
            // When the maker is empty or returns no view, no web view outlet is set and the help
            // screen loads nothing.
            if (std::shared_ptr<web::WebView> web = makeWebView ? makeWebView() : nullptr)
            {
                web->setFrame(belowBar(root));
                web->setAutoresizingMask(flexibleWidth | flexibleHeight);
                root.addSubview(web);
                controller.setWebView(web);
            }
        });
    return help;
}
