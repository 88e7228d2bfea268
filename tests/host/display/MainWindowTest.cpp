// The host's main window on screen, launched as `main` launches it (with a fake web view, an
// offline sound device, an empty plug-in folder and a temporary home). Needs an X display:
//   xvfb-run -a ctest --test-dir build -L display

#include "AppDelegate.h"
#include "MainStoryboard.h"

#include "platform/audio/AudioComponentRegistry.h"
#include "platform/engine/OfflineDevice.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/gtk/Application.h"
#include "platform/gtk/WindowHost.h"
#include "platform/ui/Window.h"
#include "platform/web/FakeWebView.h"

#include "ConsoleCapture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace platform;
namespace fs = std::filesystem;

namespace
{

struct Placed
{
    std::string title;
    ui::Rect frame; // in the window
};

// The bar's buttons on show, in window coordinates.
std::vector<Placed> shownButtons(ViewController& screen)
{
    std::vector<Placed> placed;
    for (const auto& button :
         {screen.buttonUnit, screen.playButton, screen.stopButton, screen.buttonInfo, screen.buttonHelp})
    {
        if (button && !button->isHidden())
        {
            const ui::Rect frame = button->frame();
            const ui::Point origin =
                button->superview()->convertPointTo(ui::Point{frame.x, frame.y}, nullptr);
            placed.push_back({button->title(), ui::Rect{origin.x, origin.y, frame.width, frame.height}});
        }
    }
    return placed;
}

bool overlap(const ui::Rect& a, const ui::Rect& b)
{
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

} // namespace

TEST(MainWindow, AskedForATinySizeItStopsWhereTheBarButtonsStillStandApart)
{
    setenv("GDK_BACKEND", "x11", 1);
    yoxtest::TempFolder temp;
    yoxtest::ConsoleCapture console;
    fs::create_directories(temp / "PlugIns");
    AudioComponentRegistry::shared().resetForTesting();
    AudioComponentRegistry::shared().setPlugInsFolderForTesting(temp / "PlugIns");
    FileManager::defaultManager().setDocumentDirectoryForTesting(temp / "Documents");
    Bundle::setMainForTesting(Bundle(temp.path(), "test.host"));
    {
        auto delegate = std::make_shared<AppDelegate>();
        ui::Application application(delegate);
        ASSERT_FALSE(application.start()) << "needs an X display: xvfb-run -a";
        AUEnginePlayer::Options options;
        options.device = std::make_shared<OfflineDevice>();
        const MainStoryboard storyboard([] { return ui::View::create<web::FakeWebView>(); },
                                        HostSettings::standard(), options);
        application.launch(ui::MainInterface{
            "YOX Gate", MainStoryboard::kWindowSize,
            [&] { return storyboard.instantiateInitialViewController(); },
            [](ui::ViewController& root)
            { return MainStoryboard::minimumWindowSize(dynamic_cast<ViewController&>(root)); }});
        const std::shared_ptr<ui::Window> window = delegate->window();
        ASSERT_NE(window, nullptr);
        auto& screen = dynamic_cast<ViewController&>(*window->rootViewController());
        gtk::WindowHost* host = application.hostOf(*window);
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(application.runUntil([&] { return host->drawCount() > 0; }, 10.0));

        // The smallest size follows from the buttons' frames (read at the design size): Unit and
        // Play/Stop stay on the left, Info and Help keep their distance from the right edge, and
        // at the smallest width the two groups stand one button gap apart.
        ASSERT_EQ(window->frame().width, MainStoryboard::kWindowSize.width);
        const ui::Size smallest = MainStoryboard::minimumWindowSize(screen);
        const ui::Rect unit = screen.buttonUnit->frame();
        const ui::Rect play = screen.playButton->frame();
        const ui::Rect info = screen.buttonInfo->frame();
        const double infoAtSmallest = info.minX() - (MainStoryboard::kWindowSize.width - smallest.width);
        EXPECT_DOUBLE_EQ(infoAtSmallest - play.maxX(), play.minX() - unit.maxX());
        EXPECT_LT(smallest.width, MainStoryboard::kWindowSize.width);
        EXPECT_DOUBLE_EQ(smallest.height, MainStoryboard::kBarHeight);

        gtk_window_resize(host->gtkWindow(), 10, 10);
        ASSERT_TRUE(application.runUntil(
            [&] { return window->frame().width < MainStoryboard::kWindowSize.width; }, 10.0))
            << "the window was never made smaller";
        application.runUntil([] { return false; }, 0.3); // lets the resize settle
        EXPECT_EQ(window->frame().width, std::ceil(smallest.width));
        EXPECT_EQ(window->frame().height, std::ceil(smallest.height));

        const std::vector<Placed> buttons = shownButtons(screen);
        ASSERT_EQ(buttons.size(), 4u); // Unit, Play, Info, Help (Stop is hidden)
        for (std::size_t i = 0; i < buttons.size(); ++i)
        {
            EXPECT_GE(buttons[i].frame.minX(), 0.0) << buttons[i].title;
            EXPECT_LE(buttons[i].frame.maxX(), window->frame().width) << buttons[i].title;
            for (std::size_t j = i + 1; j < buttons.size(); ++j)
            {
                EXPECT_FALSE(overlap(buttons[i].frame, buttons[j].frame))
                    << buttons[i].title << " and " << buttons[j].title;
            }
        }
        application.terminate();
        application.runUntil([&] { return application.windows().empty(); }, 5.0);
    }
    FileManager::defaultManager().setDocumentDirectoryForTesting(std::nullopt);
    Bundle::setMainForTesting(std::nullopt);
    AudioComponentRegistry::shared().resetForTesting();
}
