#include "interface/AudioUnitViewController.h"
#include "platform/foundation/FileManager.h"
#include "tests/platform/gtk/GtkTestWindow.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempFolder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace platform::ui;

// The plug-in's view in a window on a screen of scale 1 and of scale 2: the face drawn directly,
// then, after the window is hidden and shown again (a whole redraw with nothing changed), drawn
// from its cached layers; the screen shows the same pixels both times, as sharp at scale 2 as at
// scale 1. The screen's scale is read once, when the toolkit starts, so each scale runs in a child
// process of its own (a re-run of this program) and reports through its exit status and standard
// error. The screenshots go to test-output/gtk/.

namespace
{

// The window's size in points: the face fitted to its height with a little room at either side,
// and at scale 2 still inside the virtual screen (xvfb-run's 1280 x 1024) so that every pixel of
// it can be read back.
constexpr double kWidth = 620.0;
constexpr double kHeight = 400.0;
// Translucent pixels composited in one step instead of several round a level apart: a pixel
// differs when a channel is more than that apart. Fewer than kNoise pixels of the window may.
constexpr int kLevels = 1;
constexpr long kNoise = 500;

[[noreturn]] void finish(const std::string& failure)
{
    if (!failure.empty())
    {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::_Exit(1);
    }
    std::_Exit(0);
}

std::filesystem::path outputFile(const std::string& name)
{
    return std::filesystem::path(YOX_TEST_OUTPUT_DIR) / "gtk" / name;
}

struct Difference
{
    long pixels = -1;  // differing by more than kLevels; -1 when they cannot be compared
    long anyLevel = 0; // differing at all
    int largest = 0;   // the largest difference of a channel
};

// How far two screenshots of one size are apart.
Difference compare(const std::filesystem::path& a, const std::filesystem::path& b)
{
    GdkPixbuf* first = gdk_pixbuf_new_from_file(a.c_str(), nullptr);
    GdkPixbuf* second = gdk_pixbuf_new_from_file(b.c_str(), nullptr);
    Difference d;
    if (first != nullptr && second != nullptr &&
        gdk_pixbuf_get_width(first) == gdk_pixbuf_get_width(second) &&
        gdk_pixbuf_get_height(first) == gdk_pixbuf_get_height(second) &&
        gdk_pixbuf_get_n_channels(first) == gdk_pixbuf_get_n_channels(second))
    {
        d.pixels = 0;
        const int channels = gdk_pixbuf_get_n_channels(first);
        for (int y = 0; y < gdk_pixbuf_get_height(first); ++y)
        {
            const guchar* p = gdk_pixbuf_get_pixels(first) + y * gdk_pixbuf_get_rowstride(first);
            const guchar* q = gdk_pixbuf_get_pixels(second) + y * gdk_pixbuf_get_rowstride(second);
            for (int x = 0; x < gdk_pixbuf_get_width(first) * channels; x += channels)
            {
                int most = 0;
                for (int c = 0; c < channels; ++c)
                    most = std::max(most, std::abs(int(p[x + c]) - int(q[x + c])));
                d.largest = std::max(d.largest, most);
                d.anyLevel += most > 0;
                d.pixels += most > kLevels;
            }
        }
    }
    for (GdkPixbuf* pixbuf : {first, second})
        if (pixbuf != nullptr)
            g_object_unref(pixbuf);
    return d;
}

[[noreturn]] void cachedFaceEqualsTheDirectOne(int scale)
{
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GDK_SCALE", std::to_string(scale).c_str(), 1);
    yoxtest::ConsoleCapture console;
    yoxtest::TempFolder documents;
    platform::FileManager::defaultManager().setDocumentDirectoryForTesting(documents.path());
    Application application(nullptr);
    if (const auto failure = application.start())
        finish(failure->description + " (needs a display: run under xvfb-run -a)");

    auto controller = std::make_shared<AudioUnitViewController>();
    if (controller->createAudioUnit(YOX_Gate_Extension_AudioUnit::kComponentDescription) == nullptr)
        finish("no audio unit");
    auto window = View::create<Window>(Rect{0.0, 0.0, kWidth, kHeight});
    window->setRootViewController(controller);
    application.showWindow(window, "face");
    platform::gtk::WindowHost* host = application.hostOf(*window);
    const auto drawnAfter = [&](unsigned long draws)
    {
        return application.runUntil([&] { return host->drawCount() > draws && !host->hasPendingDrawing(); },
                                    yoxtest::kEventTimeout);
    };
    if (!drawnAfter(0) ||
        !application.runUntil([&] { return controller->isConnected(); }, yoxtest::kEventTimeout))
        finish("the face was never drawn and connected");
    if (host->scaleFactor() != scale)
        finish("scale factor " + std::to_string(host->scaleFactor()));

    // Drawn directly.
    YOXGateView& face = *controller->mainView;
    face.setDrawsFromLayers(false);
    face.setNeedsDisplay();
    if (!drawnAfter(host->drawCount()))
        finish("the direct drawing never came");
    const std::string name = "face-scale-" + std::to_string(scale);
    const auto direct = outputFile(name + "-direct.png");
    if (const auto failure = application.writeScreenshot(*window, direct))
        finish(failure->description);

    // The layers built over three frames (the first at a new place is drawn directly), then the
    // window hidden and shown again: a whole redraw from the whole face's image.
    face.setDrawsFromLayers(true);
    for (int frame = 0; frame < 3; ++frame)
    {
        face.setNeedsDisplay();
        if (!drawnAfter(host->drawCount()))
            finish("a redraw never came");
    }
    if (face.layerCache().fixedBuilds() == 0 || face.layerCache().wholeBuilds() == 0)
        finish("the layers were not built");
    const auto wholeBuilds = face.layerCache().wholeBuilds();
    GtkWidget* toplevel = GTK_WIDGET(host->gtkWindow());
    gtk_widget_hide(toplevel);
    application.runUntil([&] { return gtk_widget_get_mapped(toplevel) == FALSE; }, yoxtest::kEventTimeout);
    const auto drawsHidden = host->drawCount();
    gtk_widget_show(toplevel);
    if (!drawnAfter(drawsHidden))
        finish("never drawn again after being shown");
    if (face.layerCache().wholeBuilds() != wholeBuilds)
        finish("the whole face was built again: not a redraw from the cache");
    const auto cached = outputFile(name + "-cached.png");
    if (const auto failure = application.writeScreenshot(*window, cached))
        finish(failure->description);

    const Difference d = compare(direct, cached);
    if (d.pixels < 0)
        finish("the screenshots cannot be compared");
    finish(d.pixels < kNoise
               ? std::string()
               : std::to_string(d.pixels) + " pixels differ by more than " + std::to_string(kLevels) +
                     " level between the direct and the cached face (" + std::to_string(d.anyLevel) +
                     " at all, by at most " + std::to_string(d.largest) + ")");
}

TEST(FaceRedraw, TheCachedFaceShowsTheDirectDrawingsPixelsOnAScreenOfScaleOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(cachedFaceEqualsTheDirectOne(1), ::testing::ExitedWithCode(0), "");
}

TEST(FaceRedraw, TheCachedFaceShowsTheDirectDrawingsPixelsOnAScreenOfScaleTwo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(cachedFaceEqualsTheDirectOne(2), ::testing::ExitedWithCode(0), "");
}

} // namespace
