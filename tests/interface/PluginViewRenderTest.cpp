// The whole plug-in view (frame, face, display and controls) drawn by the display pass at three
// window sizes, meters at mid-scale and one knob selected; the pictures go to test-output/.

#include "tests/interface/ControllerFixture.h"

namespace
{

class PluginViewRender : public yoxtest::ControllerFixture
{
};

TEST_F(PluginViewRender, ThreeSizes)
{
    for (const auto& [width, height] : {std::pair{512, 340}, std::pair{1024, 680}, std::pair{900, 900}})
    {
        controller = std::make_shared<AudioUnitViewController>();
        makeUnit();
        show(width, height);
        lines();
        controller->displayView->setCompressionValues(0.5f, 0.45f);
        controller->displayView->setOutputValues(0.5f, 0.55f);
        controller->mainView->baseClass().isRatioSelected = true;
        controller->mainView->setNeedsDisplay();
        const auto surface = render();
        const std::string name =
            "plugin-view-" + std::to_string(width) + "x" + std::to_string(height) + ".png";
        EXPECT_TRUE(surface->writePng(outputPath(name)));

        // The first needle points straight up from the pivot (256.5, 233.5) of the fitted canvas.
        const auto face = controller->pluginView->frame();
        const double scale = face.width / 512.0;
        const auto needle = surface->pixel(static_cast<int>(face.x + 256.5 * scale),
                                           static_cast<int>(face.y + (233.5 - 60.0) * scale));
        EXPECT_GT(needle.r, needle.b) << name; // red over the dial
        // The frame's grey panel shows at its edge, inside its 2-unit inset.
        const auto panel =
            surface->pixel(static_cast<int>(face.x + 6.0), static_cast<int>(face.y + face.height / 2));
        EXPECT_GT(panel.r, 20) << name;
    }
}

} // namespace
