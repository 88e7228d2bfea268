#pragma once
// The host's storyboard, built in code: the main screen and the help screen with their views,
// outlets, actions and segues.
//
// Main screen (ViewController), in a window of kWindowSize points:
//   a bar along the top with the buttons "Unit" (action onButtonUnit), "Play" and "Stop" at one
//   place (onPlayButton, onStopButton; one of them is shown at a time), and at the right "Info"
//   (segue "ShowInfo") and "Help" (action showHelp);
//   below it the container pluginView, which follows the window's size. The window can be shrunk
//   down to minimumWindowSize, where the bar's buttons still stand apart.
//   Segues "ShowHelp" and "ShowInfo" lead to a fresh help screen each time they are performed.
// Help screen (HelpViewController): a bar with the exit button "Close" (onButtonExit) and the web
// view below it, made by the storyboard's web view maker.
//
// The outlets are filled and the actions bound when each screen's view is loaded, so before its
// viewDidLoad. Actions reach their screen by plain pointer: the screen owns the buttons through
// its view. Main thread only.

#include "HelpViewController.h"
#include "HostSettings.h"
#include "ViewController.h"

#include "platform/ui/Geometry.h"
#include "platform/web/WebView.h"

#include <functional>
#include <memory>

class MainStoryboard
{
public:
    using WebViewMaker = std::function<std::shared_ptr<platform::web::WebView>()>;

    static constexpr platform::ui::Size kWindowSize{760.0, 560.0};
    static constexpr double kBarHeight = 44.0;

    // `playerOptions` go to the main screen's loop player (tests: an offline device).
    explicit MainStoryboard(WebViewMaker makeWebView, HostSettings settings = HostSettings::standard(),
                            AUEnginePlayer::Options playerOptions = {});

    std::shared_ptr<ViewController> instantiateInitialViewController() const;
    // The smallest window in which the main screen's bar buttons stay apart: the buttons held to
    // the bar's left edge keep their frames, those held to its right edge keep their distance
    // from it, and at least the margin between buttons separates the two groups; as tall as the
    // bar. Derived from the screen's button frames (its view is loaded first when it is not).
    static platform::ui::Size minimumWindowSize(ViewController& screen);
    std::shared_ptr<HelpViewController> instantiateHelpViewController() const;

private:
    WebViewMaker makeWebView_;
    HostSettings settings_;
    AUEnginePlayer::Options playerOptions_;
};
