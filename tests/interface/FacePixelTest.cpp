// The face rendered by Cairo, probed at points computed from the design geometry. The pictures are
// written to test-output/ in the build folder so that a person can look at them.

#include "interface/PluginFrameBaseEx.h"
#include "interface/YOXGateViewBase.h"
#include "platform/ui/CairoContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

namespace
{

using platform::ui::CairoContext;
using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::ImageSurface;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Rgba8;

constexpr Rgba8 grey{192, 192, 192, 255}; // 0.753
constexpr Rgba8 red{194, 74, 74, 255};    // 0.76, 0.29, 0.29
constexpr Rgba8 black{0, 0, 0, 255};

std::string outputPath(const std::string& name)
{
    std::filesystem::create_directories(YOX_TEST_OUTPUT_DIR);
    return (std::filesystem::path(YOX_TEST_OUTPUT_DIR) / name).string();
}

// The pixel shows the colour over black at a coverage of at least 80 %: its channels are the
// colour's scaled by one common factor (within a few levels).
bool shows(Rgba8 pixel, Rgba8 colour)
{
    const double coverage =
        double(std::max({pixel.r, pixel.g, pixel.b})) / std::max({colour.r, colour.g, colour.b});
    if (coverage < 0.8 || coverage > 1.02)
        return false;
    const auto close = [coverage](int got, int want) { return std::abs(got - coverage * want) <= 6; };
    return close(pixel.r, colour.r) && close(pixel.g, colour.g) && close(pixel.b, colour.b);
}

// True when a pixel within one pixel of the device point has the colour: strokes are antialiased,
// so the probe allows for where the pixel grid cuts them, not for a misplaced stroke.
::testing::AssertionResult hasColourNear(const ImageSurface& image, Point device, Rgba8 expected)
{
    const int cx = static_cast<int>(std::floor(device.x));
    const int cy = static_cast<int>(std::floor(device.y));
    Rgba8 centre = image.pixel(cx, cy);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (shows(image.pixel(cx + dx, cy + dy), expected))
                return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "at (" << device.x << ", " << device.y << ") found " << int(centre.r) << "," << int(centre.g)
           << "," << int(centre.b) << " wanted " << int(expected.r) << "," << int(expected.g) << ","
           << int(expected.b);
}

struct Render
{
    Render(int width, int height) : image(width, height) {}

    ImageSurface image;
    Rect fitted;
    double scale = 1; // aspect fit: one factor

    Point device(Point design) const { return {fitted.x + design.x * scale, fitted.y + design.y * scale}; }
};

void render(Render& out, YOXGateViewBase& face, const std::string& name)
{
    out.image.fill(Color::black());
    CairoContext ctx(out.image);
    const Rect bounds{0, 0, double(out.image.width()), double(out.image.height())};
    {
        GraphicsContext::Scope scope(&ctx);
        face.drawMain(bounds);
    }
    out.fitted = apply(ResizingBehavior::aspectFit, YOXGateViewBase::canvas, bounds);
    out.scale = out.fitted.width / 512;
    EXPECT_TRUE(ctx.isValid());
    EXPECT_TRUE(out.image.writePng(outputPath(name)));
}

// The design point at `fraction` along the pointer of the knob at `anchor` (at rest, scale 1.1).
Point pointerPoint(Point anchor, double value, double fraction)
{
    const double theta = (2 * value - 1) * 145 * std::numbers::pi / 180;
    const double length = 18 * fraction;
    // Pivot (46, 45.5) of the 90 x 90 symbol whose origin is the anchor minus (45, 45).
    const Point local{1 + length * std::sin(theta), 0.5 - length * std::cos(theta)};
    return {anchor.x + 1.1 * local.x, anchor.y + 1.1 * local.y};
}

class FacePixels : public ::testing::TestWithParam<std::pair<int, int>>
{
};

TEST_P(FacePixels, FrameKnobsAndSelectedButtonLandWhereTheGeometrySays)
{
    const auto [width, height] = GetParam();
    YOXGateViewBase face;
    face.valueAttack = 0;
    face.valueRelease = 1;
    face.valueThreshold = 0.5;
    face.isBypassSelected = true;
    Render r(width, height);
    render(r, face, "face-" + std::to_string(width) + "x" + std::to_string(height) + ".png");

    // Outer frame: its top edge at y = 19.5, 3 units wide, and a spot just outside it.
    EXPECT_TRUE(hasColourNear(r.image, r.device({256, 19.5}), grey));
    if (width == 512 && height == 340)
    {
        // At the design size the 3-unit stroke covers rows 18 to 20 whole.
        EXPECT_EQ(r.image.pixel(256, 19), grey);
    }
    EXPECT_TRUE(hasColourNear(r.image, r.device({16.5, 170}), grey));
    EXPECT_EQ(r.image.pixel(int(r.device({256, 12}).x), int(r.device({256, 12}).y)), black);

    // Pointers at their known angles: attack at 0 (down-left), release at 1 (down-right),
    // threshold at 0.5 (straight up). Probed half-way along the pointer.
    EXPECT_TRUE(hasColourNear(r.image, r.device(pointerPoint({83, 94}, 0, 0.5)), grey));
    EXPECT_TRUE(hasColourNear(r.image, r.device(pointerPoint({182, 94}, 1, 0.5)), grey));
    EXPECT_TRUE(hasColourNear(r.image, r.device(pointerPoint({329, 94}, 0.5, 0.5)), grey));
    // Where the attack pointer would be at 0.5 there is nothing.
    const Point empty = r.device(pointerPoint({83, 94}, 0.5, 0.5));
    EXPECT_EQ(r.image.pixel(int(empty.x), int(empty.y)), black);
    // The ring of the attack knob at its top: centre (84.1, 93.45), radius 27.5.
    EXPECT_TRUE(hasColourNear(r.image, r.device({84.1, 93.45 - 27.5}), grey));

    // The selected bypass button's outline (its top edge) is red; audition's stays grey.
    const double top = 3 * 32.0 / 38;
    EXPECT_TRUE(hasColourNear(r.image, r.device({87.9 + 1.1, 283.86 + 1.1 * (-16 + top)}), red));
    EXPECT_TRUE(hasColourNear(r.image, r.device({423.9 + 1.1, 281.86 + 1.1 * (-16 + top)}), grey));
}

// The design size, double size, and two sizes whose aspect ratio differs from the canvas.
INSTANTIATE_TEST_SUITE_P(Sizes, FacePixels,
                         ::testing::Values(std::pair{512, 340}, std::pair{1024, 680}, std::pair{700, 300},
                                           std::pair{400, 500}));

TEST(PluginFramePixels, FillInsideTheTwoUnitMargin)
{
    ImageSurface image(300, 200);
    image.fill(Color::black());
    CairoContext ctx(image);
    PluginFrameBaseEx painter;
    painter.contrast = 0.6;
    {
        GraphicsContext::Scope scope(&ctx);
        painter.draw({0, 0, 300, 200});
    }
    EXPECT_TRUE(image.writePng(outputPath("plugin-frame-300x200.png")));
    EXPECT_EQ(image.pixel(150, 100), (Rgba8{153, 153, 153, 255}));
    EXPECT_EQ(image.pixel(2, 100), (Rgba8{153, 153, 153, 255}));
    EXPECT_EQ(image.pixel(1, 100), black);
    EXPECT_EQ(image.pixel(298, 100), black);
    // Rounded corner: the corner pixel of the inset rectangle stays empty.
    EXPECT_EQ(image.pixel(2, 2), black);
}

} // namespace
