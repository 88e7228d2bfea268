// The dynamics display: redraw requests only on change, and the four strokes drawn where the dial
// is, probed in Cairo renders.

#include "interface/YOXDynamicsDisplayView.h"
#include "platform/ui/CairoContext.h"
#include "platform/ui/ImageSurface.h"
#include "tests/support/PictureDifference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

namespace
{

using platform::ui::CairoContext;
using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::ImageSurface;
using platform::ui::Rect;
using platform::ui::Rgba8;

// Sizes the surface from the view's bounds, truncated to whole pixels. It is filled black first so
// that any pixel the view does not touch reads 0 in every channel. The scope makes the Cairo
// context the current one for exactly as long as draw runs, so it has to be created before the
// call.
std::unique_ptr<ImageSurface> render(YOXDynamicsDisplayView& view)
{
    auto surface = std::make_unique<ImageSurface>(static_cast<int>(view.bounds().width),
                                                  static_cast<int>(view.bounds().height));
    surface->fill(Color::black());
    CairoContext ctx(*surface);
    GraphicsContext::Scope scope(&ctx);
    view.draw(view.bounds());
    return surface;
}

// Two pictures count as the same only when the difference helper finds zero differing pixels.
bool sameBytes(const ImageSurface& a, const ImageSurface& b)
{
    return yoxtest::pictureDifference(a, b).pixels == 0;
}

// Each row is run through both setters, compression first and then output, each time on a fresh
// view. For the NaN row the second call still requests a redraw, because NaN never compares equal
// to the stored NaN, so two calls give two requests.
TEST(DynamicsDisplay, RedrawsOnlyWhenAValueChanges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* name;
        float first[2];
        float second[2];
        int redraws;
    } rows[] = {
        {"same values twice", {0.3f, 0.7f}, {0.3f, 0.7f}, 1},
        {"second value changed", {0.3f, 0.7f}, {0.3f, 0.6f}, 2},
        {"not a number", {nan, 0.7f}, {nan, 0.7f}, 2},
    };
    // false drives setCompressionValues and true drives setOutputValues, through the set lambda
    // below.
    for (const bool outputs : {false, true})
        for (const auto& row : rows)
        {
            YOXDynamicsDisplayView view(Rect{0, 0, 512, 340});
            const auto set = [&](const float(&v)[2])
            { outputs ? view.setOutputValues(v[0], v[1]) : view.setCompressionValues(v[0], v[1]); };
            // Only the difference is checked, so any requests the constructor may have made do not
            // count.
            const auto before = view.redrawRequests();
            set(row.first);
            set(row.second);
            EXPECT_EQ(view.redrawRequests() - before, static_cast<unsigned>(row.redraws)) << row.name;
            // The second value of each pair lands in value2 for compression and in value4 for
            // output. It is compared as a double, so the float is widened exactly as the view
            // stores it.
            const double stored = outputs ? view.baseClass().value4 : view.baseClass().value2;
            EXPECT_EQ(stored, static_cast<double>(row.second[1])) << row.name;
        }
}

// Three checks on the same view, in this order. A threshold change neither requests a redraw nor
// changes the picture. A contrast change sets three colours and requests one redraw, yet the
// rendered bytes stay the same. A reset puts value1 and value2 back to 1.
TEST(DynamicsDisplay, ThresholdResetAndContrast)
{
    YOXDynamicsDisplayView view(Rect{0, 0, 512, 340});
    view.setCompressionValues(0.2f, 0.4f);
    view.setOutputValues(0.6f, 0.8f);
    // This reference picture is taken before the threshold and contrast changes, and both later
    // renders must match it byte for byte.
    const auto picture = render(view);
    const auto redraws = view.redrawRequests();
    view.setThresholdValue(0.9f);
    EXPECT_EQ(view.redrawRequests(), redraws);
    EXPECT_TRUE(sameBytes(*picture, *render(view)));

    view.setContrast(0.2);
    // Contrast 0.2 gives white at 0.8 for the contrast and main colours, and white at 0.2 for the
    // inverted one.
    EXPECT_EQ(view.baseClass().colorContrast, Color::white(0.8));
    EXPECT_EQ(view.baseClass().colorContrastInverted, Color::white(0.2));
    EXPECT_EQ(view.baseClass().colorMain, Color::white(0.8));
    EXPECT_EQ(view.redrawRequests(), redraws + 1);
    EXPECT_TRUE(sameBytes(*picture, *render(view)));

    view.resetDisplay();
    EXPECT_EQ(view.baseClass().value1, 1.0);
    EXPECT_EQ(view.baseClass().value2, 1.0);
    // value3 still reads 0.6, the first value passed to setOutputValues above.
    EXPECT_FLOAT_EQ(static_cast<float>(view.baseClass().value3), 0.6f);
}

// The first needle's tip for a value, on a display of the given size: red at alpha 0.6 over black.
TEST(DynamicsDisplay, NeedleTipsSitOnTheDial)
{
    const Rgba8 red{116, 44, 44, 255}; // 0.6 x (0.76, 0.29, 0.29)
    for (const auto& [width, height] :
         {std::pair{512.0, 340.0}, std::pair{1024.0, 680.0}, std::pair{800.0, 340.0}})
        for (const double v : {0.0, 0.5, 1.0})
        {
            YOXDynamicsDisplayView view(Rect{0, 0, width, height});
            view.setCompressionValues(static_cast<float>(v), 1.5f); // second needle down, clipped away
            view.setOutputValues(0.5f, 0.5f);                       // dots at the top of the rim
            const auto surface = render(view);
            // The design is 512 by 340, fitted at the smaller of the two scale factors and centred
            // horizontally. For 800x340 the scale is min(1.5625, 1) = 1 and ox = (800 - 512) / 2 =
            // 144; for 1024x680 the scale is 2 and ox is 0. In all three sizes the height fits
            // exactly, so no vertical offset is needed.
            const double scale = std::min(width / 512.0, height / 340.0);
            const double ox = (width - 512.0 * scale) / 2.0;
            // The value maps to an angle from straight up: 0 gives -pi/2 (pointing left), 0.5
            // gives 0 (up) and 1 gives pi/2 (right). y grows downward on the surface, so the
            // cosine term is subtracted.
            const double angle = (2.0 * v - 1.0) * std::numbers::pi / 2.0;
            // 76 units out along the needle from the pivot (256.5, 233.5); the tip is at 80.
            const double x = ox + (256.5 + 76.0 * std::sin(angle)) * scale;
            const double y = (233.5 - 76.0 * std::cos(angle)) * scale;
            const Rgba8 p = surface->pixel(static_cast<int>(x), static_cast<int>(y));
            // The tolerance of 12 allows for antialiasing at the sampled pixel, whose coordinates
            // are truncated.
            EXPECT_NEAR(p.r, red.r, 12) << width << " v=" << v;
            EXPECT_NEAR(p.g, red.g, 12) << width << " v=" << v;
            // Beyond the tip nothing is drawn.
            const Rgba8 beyond =
                surface->pixel(static_cast<int>(ox + (256.5 + 95.0 * std::sin(angle)) * scale),
                               static_cast<int>((233.5 - 95.0 * std::cos(angle)) * scale));
            // At 95 units out, past the tip, the red channel must be 0, the black fill.
            EXPECT_EQ(beyond.r, 0) << width << " v=" << v;
        }
}

// With both needles pushed past the end of the range, every pixel from row 243 down to the bottom
// must keep red at 0. ASSERT stops at the first failing pixel so that one fault does not flood the
// output.
TEST(DynamicsDisplay, OutOfRangeNeedlesAreClippedAtTheMeterRectangle)
{
    YOXDynamicsDisplayView view(Rect{0, 0, 512, 340});
    view.setCompressionValues(1.5f, 1.5f); // pointing down-right, below the meter's base line
    const auto surface = render(view);
    for (int y = 243; y < 340; ++y)
        for (int x = 0; x < 512; ++x)
            ASSERT_EQ(surface->pixel(x, y).r, 0) << x << "," << y;
}

// While hidden the view draws nothing, even for values set in the meantime; once shown again it
// draws those latest values.
TEST(DynamicsDisplay, HiddenDrawsNothingThenTheLatestValues)
{
    YOXDynamicsDisplayView view(Rect{0, 0, 512, 340});
    view.setHidden(true);
    view.setCompressionValues(0.5f, 0.5f);
    const auto hidden = render(view);
    // (256, 160) lies on the path of a needle set to 0.5, so it would be red if anything had been
    // drawn.
    EXPECT_EQ(hidden->pixel(256, 160).r, 0);
    view.setHidden(false);
    const auto shown = render(view);
    EXPECT_GT(shown->pixel(256, 160).r, 60); // needle straight up
}

} // namespace
