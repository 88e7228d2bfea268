/*
 * Shows the plug-in's view around a real audio unit in a fixture window and drives it with events
 * faked on the X server. SetUp creates the unit, opens a 900 x 510 window and waits until the face
 * connects before any test runs. The helpers turn face design points into window points and let
 * GTK handle each faked event before the next one is sent. The tests check the layout, a knob drag
 * reaching the kernel, panning and refitting, and the aspect kept on resize, and they write
 * screenshots under the output folder's gtk directory.
 */
#include "interface/AudioUnitViewController.h"
#include "platform/foundation/FileManager.h"
#include "tests/platform/gtk/GtkTestWindow.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempFolder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>
#include <filesystem>

using namespace platform::ui;

// The plug-in's whole view (frame, face, display) around the real audio unit, in a window on the
// X server, driven by synthetic input through the X test extension.

namespace
{

class PluginWindowTest : public yoxtest::GtkWindowFixture
{
protected:
    void SetUp() override
    {
        GtkWindowFixture::SetUp();
        // The documents folder is redirected to a temporary one before the controller exists;
        // TearDown puts it back with nullopt.
        platform::FileManager::defaultManager().setDocumentDirectoryForTesting(documents.path());
        controller = std::make_shared<AudioUnitViewController>();
        ASSERT_NE(controller->createAudioUnit(YOX_Gate_Extension_AudioUnit::kComponentDescription), nullptr);
        // 512 x 1.5 = 768 and 340 x 1.5 = 510, so 768 + 2 x 66 = 900 wide and 510 high.
        open(controller, {900, 510}); // the face (512 x 340 scaled by 1.5) with 66 points either side
        ASSERT_TRUE(waitFor([&] { return controller->isConnected(); })) << "the face never connected";
    }

    void TearDown() override
    {
        GtkWindowFixture::TearDown();
        controller.reset();
        platform::FileManager::defaultManager().setDocumentDirectoryForTesting(std::nullopt);
    }

    float kernel(int32_t address) const
    {
        // Reads the value the kernel actually holds, not the parameter tree's copy, so a test can
        // tell whether a change reached the audio side.
        return controller->audioUnit()->adapter()->getParameterEx(address);
    }

    // A design point of the face as a window point.
    Point onFace(Point design) const
    {
        const YOXGateView& face = *controller->mainView;
        // Design units are scaled by the view's scale and offset by the fitted origin; with scale
        // 1.5 and origin (0, 0), design (84, 93) becomes (126, 139.5) in the face, then it is
        // converted to window coordinates.
        const Point inFace{face.fitOrigin().x + design.x * face.baseClass().viewScale.width,
                           face.fitOrigin().y + design.y * face.baseClass().viewScale.height};
        return face.convertPointTo(inFace, nullptr);
    }

    // A left-button drag through XTest, in whole window points, `steps` moves long.
    void drag(Point from, Point to, int steps = 6)
    {
        pointerTo(from);
        settle();
        button(1, true);
        settle(0.02);
        for (int i = 1; i <= steps; ++i)
        {
            // f runs from 1/steps to 1, so the last move lands exactly on `to`; from (0, 0) to
            // (12, -45) in 6 steps the first move is (2, -7.5).
            const double f = static_cast<double>(i) / steps;
            pointerTo({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
            settle(0.02);
        }
        button(1, false);
        settle();
    }

    void doubleClick(Point at)
    {
        pointerTo(at);
        settle();
        // Both press and release pairs are sent without settling in between, so they arrive close
        // together as one double click.
        for (int click = 0; click < 2; ++click)
        {
            button(1, true);
            button(1, false);
        }
        settle();
    }

    void resizeTo(int width, int height)
    {
        yoxtest::x11::resize(GTK_WIDGET(host->gtkWindow()), width, height);
        // Waits for the new bounds and then for drawing to finish, so a frame read afterwards
        // reflects the new layout.
        ASSERT_TRUE(waitFor([&] { return window->bounds().size() == Size{double(width), double(height)}; }));
        ASSERT_TRUE(waitFor([&] { return !host->hasPendingDrawing(); }));
    }

    static std::filesystem::path outputFile(const char* name)
    {
        return std::filesystem::path(YOX_TEST_OUTPUT_DIR) / "gtk" / name;
    }

    yoxtest::ConsoleCapture console;
    yoxtest::TempFolder documents;
    std::shared_ptr<AudioUnitViewController> controller;
};

TEST_F(PluginWindowTest, TheWholePlugInViewIsOnScreenAroundTheRealUnit)
{
    for (const std::shared_ptr<View>& part :
         {std::shared_ptr<View>(controller->pluginFrame), std::shared_ptr<View>(controller->mainView),
          std::shared_ptr<View>(controller->displayView)})
    {
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->window(), window.get());
    }
    // 66 to 834 across: the fitted face centred in the 900-point window.
    EXPECT_EQ(controller->pluginView->frame(), (Rect{66, 0, 768, 510}));
    const auto file = outputFile("plugin-window.png");
    const auto failure = application->writeScreenshot(*window, file);
    ASSERT_FALSE(failure) << failure->description;
    GdkPixbuf* shot = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    ASSERT_NE(shot, nullptr);
    // The screenshot is in device pixels, so its width is 900 points times the scale factor.
    EXPECT_EQ(gdk_pixbuf_get_width(shot), 900 * host->scaleFactor());
    g_object_unref(shot);
}

TEST_F(PluginWindowTest, DraggingTheAttackKnobChangesParameterZeroInTheKernelByTheDragTablesAmount)
{
    const double before = kernel(0);
    const Point knob = onFace({84, 93}); // the attack knob
    // Rounded down to whole points; the target is 12 points right and 45 points up.
    const Point from{std::floor(knob.x), std::floor(knob.y)};
    const Point to{from.x + 12, from.y - 45};
    drag(from, to);
    // Waits until the controller no longer reports touches locked before reading the kernel.
    ASSERT_TRUE(waitFor([&] { return !controller->touchesLocked; }));

    const Size scale = controller->mainView->baseClass().viewScale;
    // The travel is divided by the view scale into design units, and the view's own drag mapping
    // gives the value the kernel should now hold.
    const auto expected = YOXGateView::dragValue(before, (to.x - from.x) / scale.width,
                                                 (to.y - from.y) / scale.height, scale.width, scale.height);
    ASSERT_TRUE(expected);
    EXPECT_NEAR(kernel(0), *expected, 1e-6);
    EXPECT_NE(kernel(0), before);
    // For the other parameters the kernel still matches the tree, so only the attack knob moved.
    for (int32_t address = 1; address <= 5; ++address)
    {
        EXPECT_EQ(controller->audioUnit()->adapter()->getParameterEx(address),
                  controller->audioUnit()->parameterTree()->parameterWithAddress(address)->value())
            << "only the attack moved: " << address;
    }
}

TEST_F(PluginWindowTest, ADoubleClickReFitsTheFaceAfterItWasMoved)
{
    const Rect fitted = controller->pluginView->frame();
    // x = 30 lies in the 66-point margin left of the face, so the drag pans instead of hitting a
    // control.
    drag({30, 250}, {30 + 40, 250 + 25}); // the margin beside the face: a pan moves it
    ASSERT_TRUE(waitFor([&] { return !(controller->pluginView->frame() == fitted); }))
        << "the pan moved nothing";
    // Moved right and down (by the travel after the pan's slop), its size kept.
    const Rect moved = controller->pluginView->frame();
    EXPECT_GT(moved.x, fitted.x);
    EXPECT_GT(moved.y, fitted.y);
    EXPECT_EQ(moved.size(), fitted.size());

    // A double click in the margin, below where the pan ended, restores the original fit.
    doubleClick({30, 400});
    ASSERT_TRUE(waitFor([&] { return controller->pluginView->frame() == fitted; }));
}

TEST_F(PluginWindowTest, ResizingTheWindowKeepsTheFacesAspect)
{
    // About 1.506; at 1000 x 400 the height limits the face to about 602 x 400, and at 600 x 700
    // the width limits it to 600 x about 398.
    const double aspect = 512.0 / 340.0;
    for (const auto& [width, height] : {std::pair{1000, 400}, std::pair{600, 700}, std::pair{700, 300}})
    {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        resizeTo(width, height);
        const Rect frame = controller->pluginView->frame();
        EXPECT_NEAR(frame.width / frame.height, aspect, 1e-9);
        // Centred horizontally: the midpoint is half the window's width.
        EXPECT_NEAR(frame.midX(), width / 2.0, 1e-9);
        // One side of the face always fills the window; the other is smaller.
        EXPECT_TRUE(std::abs(frame.width - width) < 1e-9 || std::abs(frame.height - height) < 1e-9)
            << "fitted to one side";
    }
    const auto failure = application->writeScreenshot(*window, outputFile("plugin-window-resized.png"));
    EXPECT_FALSE(failure);
}

} // namespace
