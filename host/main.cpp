// YOX_Gate: the host application. Hands the process to the application with AppDelegate and the
// main storyboard's first screen in the main window; the help pages show in WebKit web views, whose
// library is loaded when the first page screen shows (WebKitViewModule.h).

#include "AppDelegate.h"
#include "MainStoryboard.h"

#include "platform/gtk/Application.h"
#include "platform/web/WebKitViewModule.h"

#include <csignal>

int main(int argc, char** argv)
{
    // A write to a peer that has gone (the sound-output program, a web process) fails with EPIPE
    // where it is made, rather than ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    const MainStoryboard storyboard([] { return platform::web::makeWebKitWebView(); });
    const platform::ui::MainInterface mainInterface{
        "YOX Gate", MainStoryboard::kWindowSize,
        [storyboard] { return storyboard.instantiateInitialViewController(); },
        [](platform::ui::ViewController& root)
        {
            auto* screen = dynamic_cast<ViewController*>(&root);
            return screen != nullptr ? MainStoryboard::minimumWindowSize(*screen) : platform::ui::Size{};
        }};
    // 0 after a normal run; 1 when there is no display to show the window on.
    return platform::ui::applicationMain(argc, argv, std::make_shared<AppDelegate>(), mainInterface);
}
