/*
 * Checks the GTK window host's drawing: which region a root view is asked to redraw and at what
 * device scale, that a resize reaches the view tree as new bounds and a layout pass, and that
 * writeScreenshot saves the window's pixels to a PNG. On each draw, ClipRecordingView reads the
 * cairo clip and the surface's device scale out of the current GraphicsContext. pixelAt reads RGB
 * values out of a loaded GdkPixbuf so that screenshots can be checked pixel by pixel. Each test
 * opens its root view through GtkWindowFixture, which returns only once the first drawing is done.
 */
#include "interface/PluginFrameEx.h"
#include "interface/YOXGateViewBase.h"
#include "platform/ui/CairoContext.h"
#include "platform/ui/GraphicsContext.h"
#include "tests/platform/gtk/GtkTestWindow.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <vector>

using namespace platform::ui;

namespace
{

// A root view that notes, at every drawing, the region the drawing is clipped to (in its own
// coordinates, which are the window's) and the device scale of the surface it draws on; and
// counts its layout passes.
class ClipRecordingView : public View
{
public:
    using View::View;
    void draw(const Rect&) override
    {
        // On this back end drawing goes through a CairoContext; the cast fails the test if any
        // other context is current.
        auto* cairo = dynamic_cast<CairoContext*>(GraphicsContext::current());
        ASSERT_NE(cairo, nullptr);
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        // Extents are in user space, the window's points rather than device pixels, and give the
        // smallest rectangle that encloses the clip.
        cairo_clip_extents(cairo->cairo(), &x1, &y1, &x2, &y2);
        clips.push_back(Rect{x1, y1, x2 - x1, y2 - y1});
        double sx = 0, sy = 0;
        // The target surface's device scale, compared with the host's scaleFactor; only the x
        // scale is kept.
        cairo_surface_get_device_scale(cairo_get_target(cairo->cairo()), &sx, &sy);
        deviceScale = sx;
    }
    void layoutSubviews() override
    {
        View::layoutSubviews();
        // Counted after the base pass so that a test can see that a resize caused at least one
        // layout.
        ++layouts;
    }
    std::vector<Rect> clips;
    double deviceScale = 0.0;
    int layouts = 0;
};

// The gate face drawn by its painter into the whole view.
class FaceView : public View
{
public:
    using View::View;
    void draw(const Rect& rect) override { painter.drawMain(rect); }
    YOXGateViewBase painter;
};

// Packs the first three channels at device pixel (x, y) as 0xRRGGBB and ignores alpha; the row
// stride is used because rows may be padded. Pure red reads 0xff0000.
guint32 pixelAt(GdkPixbuf* pixbuf, int x, int y)
{
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                      x * gdk_pixbuf_get_n_channels(pixbuf);
    return (guint32(p[0]) << 16) | (guint32(p[1]) << 8) | guint32(p[2]);
}

std::filesystem::path outputFile(const char* name)
{
    // Screenshots go to the gtk subdirectory of the build-defined YOX_TEST_OUTPUT_DIR.
    return std::filesystem::path(YOX_TEST_OUTPUT_DIR) / "gtk" / name;
}

using GtkDrawingTest = yoxtest::GtkWindowFixture;

TEST_F(GtkDrawingTest, OnlyTheDamagedRegionIsDrawnAtTheScreensScale)
{
    auto root = View::create<ClipRecordingView>(Rect{0, 0, 400, 300});
    // The fractional origin forces the damaged box to be rounded outward.
    auto small = View::create<View>(Rect{120.5, 40.25, 30, 20});
    root->addSubview(small);
    open(root);
    ASSERT_FALSE(root->clips.empty());
    EXPECT_EQ(root->clips.back(), (Rect{0, 0, 400, 300})) << "the first drawing covers the window";
    EXPECT_EQ(root->deviceScale, host->scaleFactor());

    // The window's first focus (GTK repaints the whole window when its focus state changes).
    waitFor([&] { return host->isActive(); });
    // Lets the focus repaint finish, so it is not mistaken for the draw waited for below.
    settle(0.1);
    // The snapshot makes the wait below accept only a draw that comes after setNeedsDisplay.
    const auto drawsBefore = host->drawCount();
    small->setNeedsDisplay();
    ASSERT_TRUE(waitFor([&] { return host->drawCount() > drawsBefore && !host->hasPendingDrawing(); }));
    // x 120.5 to 150.5 widens to 120 to 151, giving width 31; y 40.25 to 60.25 widens to 40 to 61,
    // giving height 21.
    EXPECT_EQ(root->clips.back(), (Rect{120, 40, 31, 21})) << "the view's box, widened to whole points";
}

TEST_F(GtkDrawingTest, ResizingTheWindowGivesNewBoundsAndALayoutPass)
{
    auto root = View::create<ClipRecordingView>(Rect{0, 0, 400, 300});
    auto pinned = View::create<View>(Rect{0, 0, 400, 300});
    // Flexible width and height keep pinned the same size as root, so after the resize it should
    // be 640 by 250 as well.
    pinned->setAutoresizingMask(flexibleWidth | flexibleHeight);
    root->addSubview(pinned);
    open(root);
    const int layoutsBefore = root->layouts;

    GtkWidget* toplevel = GTK_WIDGET(host->gtkWindow());
    // The width grows and the height shrinks, so both axes must follow.
    yoxtest::x11::resize(toplevel, 640, 250);
    ASSERT_TRUE(waitFor(
        [&] {
            return window->bounds() == Rect{0, 0, 640, 250} && !host->hasPendingDrawing();
        }));
    EXPECT_EQ(root->frame(), (Rect{0, 0, 640, 250}));
    EXPECT_EQ(pinned->frame(), (Rect{0, 0, 640, 250}));
    EXPECT_GT(root->layouts, layoutsBefore);
    // The last clip can trail the bounds change, which is why there is a second wait.
    ASSERT_TRUE(waitFor(
        [&] {
            return root->clips.back() == Rect{0, 0, 640, 250};
        }))
        << "drawn at its new size";
}

TEST_F(GtkDrawingTest, AScreenshotHoldsTheWindowsPixels)
{
    auto root = View::create<View>(Rect{0, 0, 300, 200});
    root->setBackgroundColor(Color::rgba(1, 0, 0, 1));
    auto inner = View::create<View>(Rect{100, 50, 60, 40});
    inner->setBackgroundColor(Color::rgba(0, 0, 1, 1));
    root->addSubview(inner);
    open(root, {300, 200});
    // The screenshot must show this green at (130, 70), not the blue drawn at open.
    inner->setBackgroundColor(Color::rgba(0, 1, 0, 1)); // pending drawing is done first

    const auto file = outputFile("screenshot-colours.png");
    // Removed first, so a file left by an earlier run cannot pass the pixel checks.
    std::filesystem::remove(file);
    // Success gives an empty result; failure gives a result carrying a description.
    const auto failure = application->writeScreenshot(*window, file);
    ASSERT_FALSE(failure) << failure->description;
    GError* error = nullptr;
    GdkPixbuf* shot = gdk_pixbuf_new_from_file(file.c_str(), &error);
    ASSERT_NE(shot, nullptr) << error->message;
    // The shot is in device pixels, so sizes and sample points are scaled: at scale 1 it is 300 by
    // 200, and (130, 70) lies inside inner, which spans 100 to 160 by 50 to 90.
    const int scale = host->scaleFactor();
    EXPECT_EQ(gdk_pixbuf_get_width(shot), 300 * scale);
    EXPECT_EQ(gdk_pixbuf_get_height(shot), 200 * scale);
    EXPECT_EQ(pixelAt(shot, 10 * scale, 10 * scale), 0xff0000u);
    EXPECT_EQ(pixelAt(shot, 130 * scale, 70 * scale), 0x00ff00u);
    g_object_unref(shot);

    // Although the window is marked not hidden, once closed it is off screen, and writeScreenshot
    // must fail with that description.
    window->setHidden(false);
    application->closeWindow(*window);
    const auto closed = application->writeScreenshot(*window, outputFile("never.png"));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->description, "screenshot: the window is not on screen");
}

TEST_F(GtkDrawingTest, TheGateFaceInItsFrameOnScreen)
{
    auto frame = View::create<PluginFrameEx>(Rect{0, 0, 512, 340});
    auto face = View::create<FaceView>(Rect{0, 0, 512, 340});
    face->setAutoresizingMask(flexibleWidth | flexibleHeight);
    frame->addSubview(face);
    open(frame, {512, 340});
    face->painter.valueAttack = 0.8;
    face->painter.isBypassSelected = true;
    face->setNeedsDisplay();

    const auto file = outputFile("gate-face-window.png");
    const auto failure = application->writeScreenshot(*window, file);
    ASSERT_FALSE(failure) << failure->description;
    GdkPixbuf* shot = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    ASSERT_NE(shot, nullptr);
    // Not one flat colour: the face is there.
    const guint32 corner = pixelAt(shot, 2, 2);
    bool varied = false;
    // Samples every seventh pixel on both axes and stops at the first one that differs from the
    // colour near the top-left corner.
    for (int y = 0; y < gdk_pixbuf_get_height(shot) && !varied; y += 7)
    {
        for (int x = 0; x < gdk_pixbuf_get_width(shot) && !varied; x += 7)
        {
            varied = pixelAt(shot, x, y) != corner;
        }
    }
    EXPECT_TRUE(varied);
    g_object_unref(shot);
}

} // namespace
