/*
 * Starts the GTK application under environment settings that must be in place before the toolkit
 * starts, and judges each body by how its gtest death-test child exits. finish ends that child:
 * status 0 on success, or status 1 with the message printed to standard error. One body checks
 * that number formatting keeps a decimal point even when LC_ALL names a comma-decimal locale. The
 * other checks that a one-point line drawn with GDK_SCALE at 2 covers exactly two device pixels in
 * a screenshot.
 */
#include "platform/ui/GraphicsContext.h"
#include "tests/platform/gtk/GtkTestWindow.h"
#include "tests/support/CommaLocale.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace platform::ui;

// Each test here starts the toolkit under a setting of its own, so each runs its body in a fresh
// child process (a re-run of this program) and reports through its exit status and standard error.

namespace
{

[[noreturn]] void finish(const std::string& failure)
{
    if (!failure.empty())
    {
        std::fprintf(stderr, "%s\n", failure.c_str());
        // _Exit skips atexit handlers and static destructors, so the child ends without tearing
        // down the toolkit or gtest state.
        std::_Exit(1);
    }
    std::_Exit(0);
}

std::string startApplication(std::unique_ptr<Application>& application)
{
    setenv("GDK_BACKEND", "x11", 1);
    application = std::make_unique<Application>(nullptr);
    const auto failure = application->start();
    // An empty string means the application started.
    return failure ? failure->description : std::string();
}

[[noreturn]] void numbersStayInTheCLocale(const std::string& commaLocale)
{
    setenv("LC_ALL", commaLocale.c_str(), 1);
    std::unique_ptr<Application> application;
    const std::string failure = startApplication(application);
    char text[16];
    // Formatted after start, since starting the toolkit is what could change the numeric locale;
    // "1.5" shows the decimal point is still a dot.
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    if (!failure.empty())
    {
        finish(failure);
    }
    finish(std::string(text) == "1.5" ? "" : std::string("printed as ") + text);
}

// A 1-point line drawn on a screen of scale 2 must cover exactly two device pixels.
class HairlineView : public View
{
public:
    using View::View;
    void draw(const Rect&) override
    {
        GraphicsContext* context = GraphicsContext::current();
        context->fillRect(Rect{0, 0, 40, 20}, Color::rgba(1, 1, 1, 1));
        // A black column one point wide at x 10, over a 40 by 20 white background.
        context->fillRect(Rect{10, 0, 1, 20}, Color::rgba(0, 0, 0, 1));
    }
};

[[noreturn]] void drawingIsSharpOnADoubleDensityScreen(const std::string& file)
{
    // Set before start, so the display reports a scale of 2.
    setenv("GDK_SCALE", "2", 1);
    std::unique_ptr<Application> application;
    if (const std::string failure = startApplication(application); !failure.empty())
    {
        finish(failure);
    }
    auto window = View::create<Window>(Rect{0, 0, 40, 20});
    window->setRootViewController(
        std::make_shared<yoxtest::FixedViewController>(View::create<HairlineView>()));
    application->showWindow(window);
    platform::gtk::WindowHost* host = application->hostOf(*window);
    if (!application->runUntil([&] { return host->drawCount() > 0; }, yoxtest::kEventTimeout))
    {
        finish("never drawn");
    }
    if (host->scaleFactor() != 2)
    {
        finish("scale factor " + std::to_string(host->scaleFactor()));
    }
    if (const auto failure = application->writeScreenshot(*window, file))
    {
        finish(failure->description);
    }
    GdkPixbuf* shot = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    // 40 by 20 points at scale 2 is 80 by 40 device pixels.
    if (shot == nullptr || gdk_pixbuf_get_width(shot) != 80 || gdk_pixbuf_get_height(shot) != 40)
    {
        finish("the screenshot is not 80 x 40 device pixels");
    }
    std::string row;
    // Device row 10, halfway down the 40-pixel height.
    const guchar* pixels = gdk_pixbuf_get_pixels(shot) + 10 * gdk_pixbuf_get_rowstride(shot);
    // Point column 10 covers device pixels 20 and 21; reading 18 to 23 must give "..##..", so any
    // spread into 19 or 22 shows up as blur.
    for (int x = 18; x < 24; ++x)
    {
        // Only the red channel is tested, and a value below 128 counts as dark.
        row += pixels[x * gdk_pixbuf_get_n_channels(shot)] < 128 ? '#' : '.';
    }
    finish(row == "..##.." ? "" : "device pixels 18 to 23 of the line: " + row);
}

TEST(GtkStartupTest, NumbersStayInTheCLocaleWhateverTheEnvironmentSays)
{
    const std::string& comma = yoxtest::CommaLocale::name();
    // Empty when no comma-decimal locale is available, in which case the test is skipped.
    if (comma.empty())
    {
        GTEST_SKIP() << yoxtest::CommaLocale::failure();
    }
    // The threadsafe style runs the child as a fresh execution of this program, so the toolkit
    // starts anew under the child's settings.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern asks nothing of standard error; exit code 0 is the whole check.
    EXPECT_EXIT(numbersStayInTheCLocale(comma), ::testing::ExitedWithCode(0), "");
}

TEST(GtkStartupTest, DrawingIsSharpOnADoubleDensityScreen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto file = std::filesystem::path(YOX_TEST_OUTPUT_DIR) / "gtk" / "double-density.png";
    EXPECT_EXIT(drawingIsSharpOnADoubleDensityScreen(file), ::testing::ExitedWithCode(0), "");
}

} // namespace
