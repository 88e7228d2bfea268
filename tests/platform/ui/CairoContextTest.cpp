/*
 * Tests a Cairo-backed drawing context, a text engine that measures and reuses laid-out text, font
 * lookup by name, and the sizing rules of an image surface. Most tests paint onto a black
 * ImageSurface through a CairoContext, then read single pixels to see where fills, strokes, clips,
 * layers, gradients, images and text landed. Copying image runs is checked both through Cairo and
 * through a RecordingContext subclass that counts copies. That shows the gate which lets pixels
 * through only under an upright, positive, invertible device transform. Several tests feed in
 * zero, NaN or infinite values and expect the context to stay valid.
 */
#include "platform/ui/CairoContext.h"
#include "platform/ui/RecordingContext.h"
#include "platform/ui/TextEngine.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <cmath>
#include <functional>
#include <span>
#include <vector>

namespace
{

using platform::ui::CairoContext;
using platform::ui::Color;
using platform::ui::Font;
using platform::ui::ImageSurface;
using platform::ui::Path;
using platform::ui::RecordingContext;
using platform::ui::Rect;
using platform::ui::Rgba8;
using platform::ui::TextAlignment;
using platform::ui::TextEngine;

TEST(CairoContext, FillsAndStrokesLandWhereTheTransformPutsThem)
{
    ImageSurface surface(100, 100);
    surface.fill(Color::black());
    CairoContext ctx(surface);
    ctx.saveGState();
    ctx.translate(10, 10);
    ctx.scale(2, 2);
    // Each corner is scaled by 2 and then moved by 10. For example, user (10, 10) becomes (20, 20)
    // and then device (30, 30).
    ctx.fillRect({0, 0, 10, 10}, Color::white(1)); // device (10, 10) .. (30, 30)
    // After the restore the stroke below is drawn without the translate and scale.
    ctx.restoreGState();
    Path line;
    line.moveTo({50, 60});
    line.lineTo({90, 60});
    // A width of 4 centred on y 60 covers device rows 58 to 62.
    line.setLineWidth(4);
    ctx.strokePath(line, Color::rgba(1, 0, 0, 1));

    EXPECT_EQ(surface.pixel(20, 20), (Rgba8{255, 255, 255, 255}));
    // Column 31 lies past the fill's right edge at 30, so it stays black.
    EXPECT_EQ(surface.pixel(31, 20), (Rgba8{0, 0, 0, 255}));
    // Row 59 spans 59 to 60, wholly inside the stroke. Row 63, checked next, lies beyond its lower
    // edge at 62.
    EXPECT_EQ(surface.pixel(70, 59), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(surface.pixel(70, 63), (Rgba8{0, 0, 0, 255}));
    EXPECT_TRUE(ctx.isValid());
}

// A zero or non-finite scale would put a Cairo context in an error state for good; the context
// refuses it, skips the sub-drawing and keeps painting after the restore.
TEST(CairoContext, BadScaleNeverBreaksTheContext)
{
    ImageSurface surface(20, 20);
    surface.fill(Color::black());
    CairoContext ctx(surface);
    // Each pass is wrapped in save and restore, so the next pass and the final fill start again
    // from the untouched transform.
    for (double bad : {0.0, double(NAN), double(INFINITY)})
    {
        ctx.saveGState();
        ctx.scale(bad, bad);
        ctx.rotate(bad);
        ctx.fillRect({0, 0, 20, 20}, Color::rgba(1, 0, 0, 1));
        ctx.restoreGState();
    }
    // This fill lands, so none of the refused transforms broke the context. Pixel (15, 15) staying
    // black shows that every red fill under a bad scale was skipped.
    ctx.fillRect({0, 0, 10, 10}, Color::white(1));
    EXPECT_TRUE(ctx.isValid());
    EXPECT_EQ(surface.pixel(5, 5), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(surface.pixel(15, 15), (Rgba8{0, 0, 0, 255}));
}

TEST(CairoContext, ClipAndTransparencyLayer)
{
    ImageSurface surface(20, 20);
    surface.fill(Color::black());
    CairoContext ctx(surface);
    ctx.saveGState();
    ctx.clipToRect({0, 0, 10, 20});
    ctx.beginTransparencyLayer();
    // The white fill goes into the layer, but only its left half survives the clip.
    ctx.fillRect({0, 0, 20, 20}, Color::white(1));
    // White at half opacity over black gives 255 × 0.5 = 127.5, so the red channel is checked
    // against 128 with a tolerance of 1.
    ctx.endTransparencyLayer(0.5);
    ctx.restoreGState();
    const Rgba8 half = surface.pixel(5, 5);
    EXPECT_NEAR(half.r, 128, 1);
    EXPECT_EQ(surface.pixel(15, 5), (Rgba8{0, 0, 0, 255}));
}

TEST(CairoContext, GradientFillsTheClipAndImagesScaleIntoTheirRect)
{
    ImageSurface surface(100, 10);
    CairoContext ctx(surface);
    const platform::ui::GradientStop stops[] = {{0, Color::black()}, {1, Color::white(1)}};
    // The ramp runs from black at x 0 to white at x 100. Pixel 5, centred at 5.5, gets about 14
    // and pixel 95 about 243, inside the bounds checked below.
    ctx.drawLinearGradient(stops, {0, 0}, {100, 0});
    EXPECT_LT(surface.pixel(5, 5).r, 20);
    EXPECT_GT(surface.pixel(95, 5).r, 235);

    const std::uint8_t red[4] = {255, 0, 0, 255};
    // The one-pixel red image is stretched over x 40 to 60. Column 50 is red, and column 65, past
    // the rect, shows the gradient instead.
    ctx.drawImage({1, 1, 4, red}, {40, 0, 20, 10});
    EXPECT_EQ(surface.pixel(50, 5), (Rgba8{255, 0, 0, 255}));
    EXPECT_NE(surface.pixel(65, 5), (Rgba8{255, 0, 0, 255}));
}

TEST(CairoContext, TextIsDrawnInsideItsBox)
{
    ImageSurface surface(200, 60);
    surface.fill(Color::black());
    CairoContext ctx(surface);
    // This name is a known face (the Font test below checks it), so dereferencing the optional is
    // expected to succeed.
    const Font font = *Font::named("HelveticaNeue-CondensedBold", 22);
    ctx.drawText("YOX GATE", {0, 10, 200, 30}, font, Color::white(1), TextAlignment::center);
    // Bright pixels inside rows 10 to 40 and columns 40 to 160 count as lit. Any bright pixel
    // elsewhere counts as outside, and none are allowed.
    int lit = 0, outside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            if (surface.pixel(x, y).r > 128)
                (y >= 10 && y < 40 && x >= 40 && x < 160 ? lit : outside)++;
    EXPECT_GT(lit, 100);
    EXPECT_EQ(outside, 0);
}

TEST(TextEngine, SizesArePointsAt72Dpi)
{
    // The logical height of one line is a little more than the size in points (ascent + descent),
    // and the same at every size in proportion.
    const double h10 = TextEngine::measureHeight("attack", Font::systemFont(10), 73);
    // A width of 200 keeps "attack" on one line at size 20, so the two heights compare single
    // lines.
    const double h20 = TextEngine::measureHeight("attack", Font::systemFont(20), 200);
    EXPECT_GT(h10, 10.0);
    EXPECT_LT(h10, 13.0);
    EXPECT_NEAR(h20, 2 * h10, 0.5);
    // Word wrap: a narrow box makes two lines.
    EXPECT_NEAR(TextEngine::measureHeight("YOX GATE", Font::systemFont(10), 30), 2 * h10, 0.5);
    // Empty text and unusable sizes, whether NaN or zero, measure as no height at all rather than
    // failing.
    EXPECT_EQ(TextEngine::measureHeight("", Font::systemFont(10), 30), 0.0);
    EXPECT_EQ(TextEngine::measureHeight("x", Font::systemFont(NAN), 30), 0.0);
    EXPECT_EQ(TextEngine::measureHeight("x", Font::systemFont(0), 30), 0.0);
}

TEST(TextEngine, LaidOutTextsAreReusedAndReplacedWithoutChangingResults)
{
    const Font font = Font::systemFont(10);
    // Both reference heights are measured before the loop fills and churns the kept layouts: one
    // line at width 73 and two lines at width 20.
    const double oneLine = TextEngine::measureHeight("value 0", font, 73);
    const double twoLines = TextEngine::measureHeight("value 0", font, 20);
    // Far more distinct texts than are kept: the oldest layouts are replaced.
    ImageSurface surface(100, 20);
    CairoContext ctx(surface);
    // Each of the 300 distinct strings is drawn and then measured. EXPECT_EQ on doubles requires
    // kept and fresh layouts to give exactly the same height.
    for (int i = 0; i < 300; ++i)
    {
        const std::string text = "value " + std::to_string(i);
        ctx.drawText(text, {0, 0, 100, 20}, font, Color::white(1), TextAlignment::left);
        EXPECT_EQ(TextEngine::measureHeight(text, font, 73), oneLine) << text;
    }
    // By now "value 0" is among the oldest texts, so this measure lays it out again. It must still
    // equal the first result exactly.
    EXPECT_EQ(TextEngine::measureHeight("value 0", font, 73), oneLine);
    EXPECT_EQ(TextEngine::measureHeight("value 0", font, 20), twoLines);
    EXPECT_GT(twoLines, oneLine);
    // Same text at another size or alignment is its own layout.
    EXPECT_NEAR(TextEngine::measureHeight("value 0", Font::systemFont(20), 146), 2 * oneLine, 0.5);
}

TEST(TextEngine, NarrowBoldFaceComesFromAnInstalledStandIn)
{
    const Font narrow = *Font::named("HelveticaNeue-CondensedBold", 10);
    // Rather than fail, the test skips when the wanted faces are not installed, and names the face
    // actually in use.
    if (!TextEngine::hasIntendedStandIn(narrow))
        GTEST_SKIP() << "neither fonts-dejavu-extra nor fonts-liberation is installed; drawing with "
                     << TextEngine::resolvedFace(narrow);
    const std::string face = TextEngine::resolvedFace(narrow);
    EXPECT_NE(face.find("Bold"), std::string::npos) << face;
    EXPECT_TRUE(face.find("Condensed") != std::string::npos || face.find("Narrow") != std::string::npos)
        << face;
    // The system font is expected to resolve to its intended face whenever the condensed bold one
    // does.
    EXPECT_TRUE(TextEngine::hasIntendedStandIn(Font::systemFont(10)));
}

TEST(Font, OnlyKnownNamesAndUsableSizesGiveAFont)
{
    // named returns an optional, and a known name with a usable size gives a font of the matching
    // face.
    EXPECT_EQ(Font::named("HelveticaNeue-CondensedBold", 10)->face, Font::Face::condensedBold);
    EXPECT_EQ(Font::named("HelveticaNeue", 12)->face, Font::Face::regular);
    EXPECT_FALSE(Font::named("NoSuchFace", 12).has_value());
    // Unlike systemFont, which accepts zero or NaN and then measures 0, named refuses these sizes
    // outright.
    EXPECT_FALSE(Font::named("HelveticaNeue", 0).has_value());
    EXPECT_FALSE(Font::named("HelveticaNeue", NAN).has_value());
}

TEST(ImageSurface, InvalidSizesGiveAnInertSurface)
{
    ImageSurface none(0, 10);
    EXPECT_FALSE(none.isValid());
    // Reading a pixel from an invalid surface gives a default-constructed Rgba8 instead of
    // failing.
    EXPECT_EQ(none.pixel(0, 0), Rgba8{});
    EXPECT_FALSE(none.writePng("/nonexistent/x.png"));
    // A context built on the invalid surface accepts a fill without harm and reports itself
    // invalid.
    CairoContext ctx(none);
    ctx.fillRect({0, 0, 1, 1}, Color::black());
    EXPECT_FALSE(ctx.isValid());
}

TEST(ImageSurface, ReshapeKeepsMemoryThatHoldsTheNewSizeAndClearsNewMemory)
{
    ImageSurface surface(64, 32);
    surface.fill(Color::white(1.0));
    // The data pointer is kept so the next reshape can be checked for reusing the same buffer.
    const unsigned char* first = cairo_image_surface_get_data(surface.surface());

    // 30 × 40 is 1200 pixels, against 2048 for 64 × 32, so the existing buffer holds the new size.
    ASSERT_TRUE(surface.reshape(30, 40)); // fewer bytes: the same memory, in the new layout
    EXPECT_EQ(surface.width(), 30);
    EXPECT_EQ(surface.height(), 40);
    EXPECT_EQ(cairo_image_surface_get_width(surface.surface()), 30);
    EXPECT_EQ(cairo_image_surface_get_data(surface.surface()), first);
    EXPECT_EQ(surface.pixel(29, 39).a, 255) << "the old pixels are left for the caller to paint";

    // 200 × 100 is 20000 pixels, more than the buffer holds, so new memory is taken and starts
    // cleared to a default-constructed Rgba8.
    ASSERT_TRUE(surface.reshape(200, 100)); // more bytes: new memory, cleared
    EXPECT_EQ(surface.width(), 200);
    EXPECT_EQ(surface.pixel(199, 99), Rgba8{});
    surface.fill(Color::white(1.0));
    EXPECT_EQ(surface.pixel(199, 99).a, 255);

    // A negative width is refused and leaves the surface invalid with width 0.
    EXPECT_FALSE(surface.reshape(-1, 10));
    EXPECT_FALSE(surface.isValid());
    EXPECT_EQ(surface.width(), 0);
    EXPECT_TRUE(surface.reshape(8, 8)) << "usable again after a refused size";
}

TEST(CairoContext, ImageRunsLandOnWholeDevicePixelsWhateverTheScaleAndOnlyWithinTheClip)
{
    // A picture of 32 x 32: a red top-left square and a half-transparent green bottom-right one.
    ImageSurface picture(32, 32);
    {
        CairoContext ctx(picture);
        ctx.fillRect({0, 0, 16, 16}, Color::rgba(1, 0, 0, 1));
        ctx.fillRect({16, 16, 16, 16}, Color::rgba(0, 1, 0, 0.5));
    }
    // The listed runs are the two 16 × 16 squares. Under any copying case they land unscaled from
    // device (10, 20): red at 10 to 25 and green at 26 to 41.
    const std::vector<Rect> runs{{0, 0, 16, 16}, {16, 16, 16, 16}};
    const struct
    {
        const char* name;
        std::function<void(CairoContext&)> setUp;
        bool copied;
    } cases[] = {
        {"identity", [](CairoContext&) {}, true},
        {"scaled and moved", [](CairoContext& ctx) { ctx.translate(3.25, 7.5), ctx.scale(2.5, 1.75); }, true},
        {"rotated", [](CairoContext& ctx) { ctx.rotate(0.5); }, false},
        {"suppressed", [](CairoContext& ctx) { ctx.scale(0.0, 1.0); }, false},
        {"mirrored", [](CairoContext& ctx) { ctx.translate(80, 0), ctx.scale(-1.0, 1.0); }, false},
        {"upside down", [](CairoContext& ctx) { ctx.translate(0, 80), ctx.scale(1.0, -0.5); }, false},
    };
    for (const auto& c : cases)
    {
        ImageSurface target(80, 80);
        target.fill(Color::black());
        CairoContext ctx(target);
        c.setUp(ctx);
        ctx.drawImageRuns(picture, runs, 10, 20);
        EXPECT_TRUE(ctx.isValid()) << c.name;
        if (!c.copied)
        {
            EXPECT_EQ(target.pixel(10, 20), (Rgba8{0, 0, 0, 255})) << c.name;
            continue;
        }
        EXPECT_EQ(target.pixel(10, 20), (Rgba8{255, 0, 0, 255})) << c.name;
        EXPECT_EQ(target.pixel(25, 35), (Rgba8{255, 0, 0, 255})) << c.name;
        // Green at alpha 0.5 over black gives 127.5, rounded to 128, with alpha 255.
        EXPECT_EQ(target.pixel(26, 36), (Rgba8{0, 128, 0, 255})) << c.name << ": composited over black";
        EXPECT_EQ(target.pixel(41, 51), (Rgba8{0, 128, 0, 255})) << c.name;
        EXPECT_EQ(target.pixel(42, 52), (Rgba8{0, 0, 0, 255})) << c.name << ": past the picture";
        EXPECT_EQ(target.pixel(9, 19), (Rgba8{0, 0, 0, 255})) << c.name << ": before the picture";
    }

    // Only the listed runs, and only within the clip (a clip off the pixel grid keeps its edge).
    ImageSurface target(80, 80);
    target.fill(Color::black());
    CairoContext ctx(target);
    // The clip ends at device x 18.5. The run covering x 10 to 25 is cut there: column 18 is half
    // red and column 19 is untouched.
    ctx.clipToRect({0, 0, 18.5, 80});
    // This run holds only rows 0 to 7 of the picture, device rows 20 to 27, so row 28 stays black.
    ctx.drawImageRuns(picture, std::vector<Rect>{{0, 0, 16, 8}}, 10, 20);
    EXPECT_EQ(target.pixel(17, 20), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(target.pixel(19, 20), (Rgba8{0, 0, 0, 255})) << "outside the clip";
    EXPECT_EQ(target.pixel(18, 20).a, 255);
    EXPECT_NEAR(target.pixel(18, 20).r, 128, 1) << "the clip's half-covered pixel";
    EXPECT_EQ(target.pixel(10, 28), (Rgba8{0, 0, 0, 255})) << "a part of the picture not listed";
}

TEST(CairoContext, TheDeviceIsTheTargetsPixelsWhateverScaleTheSurfaceCarries)
{
    // A window on a scale-2 screen: the surface carries the scale, the matrix is the identity,
    // and a partial redraw's surface starts at an offset.
    ImageSurface picture(8, 8);
    picture.fill(Color::rgba(1, 0, 0, 1));
    const struct
    {
        const char* name;
        double scaleX, scaleY, offsetX, offsetY;
        double handedScale; // a scale already on the Cairo context when it is handed over
        bool copied;
    } cases[] = {
        {"scale 2", 2.0, 2.0, 0.0, 0.0, 1.0, true},
        {"scale 2 at an offset", 2.0, 2.0, -6.0, -4.0, 1.0, true},
        {"scale 2 handed scaled by 1.5", 2.0, 2.0, 0.0, 0.0, 1.5, true},
        {"scale 1", 1.0, 1.0, 0.0, 0.0, 1.0, true},
        {"mirrored surface", -2.0, 2.0, 80.0, 0.0, 1.0, false},
    };
    for (const auto& c : cases)
    {
        ImageSurface target(80, 80);
        target.fill(Color::black());
        cairo_surface_set_device_scale(target.surface(), c.scaleX, c.scaleY);
        cairo_surface_set_device_offset(target.surface(), c.offsetX, c.offsetY);
        // The Cairo context is handed over already translated by (3, 1) and scaled by handedScale.
        // The test destroys its own handle at once and keeps drawing through ctx.
        cairo_t* cr = cairo_create(target.surface());
        cairo_translate(cr, 3.0, 1.0);
        cairo_scale(cr, c.handedScale, c.handedScale);
        CairoContext ctx(cr);
        cairo_destroy(cr);
        ctx.translate(5.0, 2.0);
        const platform::ui::AffineTransform device = ctx.deviceTransform();
        // The device transform folds in the handed scale, the surface scale and the offset. For
        // "scale 2 handed scaled by 1.5": a = 2 × 1.5 = 3 and tx = (3 + 5 × 1.5) × 2 = 21. At an
        // offset: tx = (3 + 5) × 2 − 6 = 10.
        EXPECT_DOUBLE_EQ(device.a, c.scaleX * c.handedScale) << c.name;
        EXPECT_DOUBLE_EQ(device.d, c.scaleY * c.handedScale) << c.name;
        EXPECT_DOUBLE_EQ(device.tx, (3.0 + 5.0 * c.handedScale) * c.scaleX + c.offsetX) << c.name;
        EXPECT_DOUBLE_EQ(device.ty, (1.0 + 2.0 * c.handedScale) * c.scaleY + c.offsetY) << c.name;
        // currentTransform holds only what was done through ctx, here the translate by (5, 2), and
        // none of the transform it was handed.
        EXPECT_EQ(ctx.currentTransform(), platform::ui::AffineTransform::translation(5.0, 2.0)) << c.name;

        // The 8 × 8 picture lands on target pixels 30 to 37 on both axes, not doubled by the
        // surface scale, as the checks below show.
        ctx.drawImageRuns(picture, std::vector<Rect>{{0, 0, 8, 8}}, 30, 40);
        EXPECT_TRUE(ctx.isValid()) << c.name;
        if (!c.copied)
        {
            EXPECT_EQ(target.pixel(30, 40), (Rgba8{0, 0, 0, 255})) << c.name;
            continue;
        }
        // Eight by eight pixels of the target's own, not stretched by its scale.
        EXPECT_EQ(target.pixel(30, 40), (Rgba8{255, 0, 0, 255})) << c.name;
        EXPECT_EQ(target.pixel(37, 47), (Rgba8{255, 0, 0, 255})) << c.name;
        EXPECT_EQ(target.pixel(38, 40), (Rgba8{0, 0, 0, 255})) << c.name << ": past the picture";
        EXPECT_EQ(target.pixel(30, 48), (Rgba8{0, 0, 0, 255})) << c.name << ": past the picture";
        EXPECT_EQ(target.pixel(29, 39), (Rgba8{0, 0, 0, 255})) << c.name << ": before the picture";
    }

    // Within a transparency layer (a view drawn at an alpha below 1) the pixels are the target's.
    ImageSurface target(80, 80);
    target.fill(Color::black());
    cairo_surface_set_device_scale(target.surface(), 2.0, 2.0);
    CairoContext ctx(target);
    // At device scale 2 the clip spans device (20, 30) to (60, 50), which covers the picture's
    // pixels 30 to 37 and 40 to 47.
    ctx.clipToRect({10, 15, 20, 10}); // the layer is as large as the clip: device (20, 30) on
    ctx.beginTransparencyLayer();
    // The offsets 30 and 40 stay target pixels even though the layer is a separate surface that
    // begins at the clip's corner.
    ctx.drawImageRuns(picture, std::vector<Rect>{{0, 0, 8, 8}}, 30, 40);
    ctx.endTransparencyLayer(1.0);
    EXPECT_EQ(target.pixel(30, 40), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(target.pixel(37, 47), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(target.pixel(38, 47), (Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(target.pixel(29, 40), (Rgba8{0, 0, 0, 255}));
}

// A recording context that says it copies image pixels and counts the copies that reach it, on a
// device placed as a test sets it.
class ImageRunCounter : public RecordingContext
{
public:
    // Because copiesImagePixels returns true, the base class's check of the device and current
    // transforms alone decides whether doDrawImageRuns is reached.
    explicit ImageRunCounter(const platform::ui::AffineTransform& device) { setDeviceBase(device); }
    bool copiesImagePixels() const override { return true; }
    int copies = 0;

protected:
    void doDrawImageRuns(const ImageSurface&, std::span<const Rect>, int, int) override { ++copies; }
};

TEST(GraphicsContext, ImageRunsReachTheBackEndOnlyOnAnUprightPositiveScale)
{
    using platform::ui::AffineTransform;
    ImageSurface picture(4, 4);
    const std::vector<Rect> runs{{0, 0, 4, 4}};
    // Copies may happen only under a positive, axis-aligned, finite, invertible scale. A scale of
    // 1e-200 on both axes has a determinant of 1e-400, below the smallest positive double.
    const struct
    {
        const char* name;
        AffineTransform device;
        bool copied;
    } cases[] = {
        {"identity", AffineTransform{}, true},
        {"scale 2, moved", AffineTransform{2.0, 0.0, 0.0, 2.0, -6.0, 4.0}, true},
        {"zero width", AffineTransform::scale(0.0, 2.0), false},
        {"zero height", AffineTransform::scale(2.0, 0.0), false},
        {"collapsed", AffineTransform::scale(0.0, 0.0), false},
        {"negative width", AffineTransform::scale(-2.0, 2.0), false},
        {"negative height", AffineTransform::scale(2.0, -2.0), false},
        {"both negative", AffineTransform::scale(-1.0, -1.0), false},
        {"sheared", AffineTransform{1.0, 0.0, 0.5, 1.0, 0.0, 0.0}, false},
        {"turned a quarter", AffineTransform{0.0, 1.0, -1.0, 0.0, 0.0, 0.0}, false},
        {"not finite", AffineTransform{std::nan(""), 0.0, 0.0, 1.0, 0.0, 0.0}, false},
        {"too small to invert", AffineTransform::scale(1e-200, 1e-200), false},
    };
    for (const auto& c : cases)
    {
        ImageRunCounter ctx(c.device);
        ctx.drawImageRuns(picture, runs, 0, 0);
        EXPECT_EQ(ctx.copies, c.copied ? 1 : 0) << c.name;
    }
    // The current transform counts as well: a zero or negative scale made on the context.
    ImageRunCounter ctx(AffineTransform::scale(2.0, 2.0));
    ctx.saveGState();
    ctx.scale(-1.0, 1.0);
    ctx.drawImageRuns(picture, runs, 0, 0);
    ctx.restoreGState();
    ctx.saveGState();
    ctx.scale(0.0, 1.0);
    ctx.drawImageRuns(picture, runs, 0, 0);
    ctx.restoreGState();
    EXPECT_EQ(ctx.copies, 0);
    // With both changes undone by the restores, the same call now reaches the back end once.
    ctx.drawImageRuns(picture, runs, 0, 0);
    EXPECT_EQ(ctx.copies, 1);
}

TEST(GraphicsContext, OnlyAContextThatPaintsCopiesImagePixels)
{
    ImageSurface surface(4, 4);
    // A CairoContext copies only when its surface is valid. The plain RecordingContext says no,
    // which is why ImageRunCounter overrides the check.
    EXPECT_TRUE(CairoContext(surface).copiesImagePixels());
    ImageSurface invalid(0, 0);
    EXPECT_FALSE(CairoContext(invalid).copiesImagePixels());
    EXPECT_FALSE(RecordingContext().copiesImagePixels());
}

} // namespace
