// The face drawn from its cached layers against the face drawn directly: four sizes (one with the
// canvas at a fractional device offset, one on a surface of device scale 2 as a scale-2 screen
// hands it over) and two contrasts, through the first drawings (fixed layer built), repeats (whole
// face kept), a knob drag (the face without that knob) and a new contrast.

#include "interface/YOXGateView.h"
#include "platform/ui/CairoContext.h"
#include "platform/ui/ImageSurface.h"
#include "tests/support/PictureDifference.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace
{

using platform::ui::CairoContext;
using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::ImageSurface;
using platform::ui::Rect;

// The face drawn into a surface of width x height points at `deviceScale` pixels a point, the
// scale carried by the surface itself (as a window's on a high-density screen).
std::unique_ptr<ImageSurface> drawn(YOXGateView& face, int width, int height, double offsetY,
                                    int deviceScale = 1)
{
    auto surface = std::make_unique<ImageSurface>(width * deviceScale, height * deviceScale);
    surface->fill(Color::black());
    cairo_surface_set_device_scale(surface->surface(), deviceScale, deviceScale);
    CairoContext ctx(*surface);
    GraphicsContext::Scope scope(&ctx);
    ctx.translate(0.0, offsetY);
    face.draw(face.bounds());
    return surface;
}

using Difference = yoxtest::PictureDifference;
constexpr auto compare = yoxtest::pictureDifference;

// One frame of both faces at a size: the cached face shows what the direct one draws, but for the
// rounding at the layers' edges.
void expectSameFrame(YOXGateView& direct, YOXGateView& cached, int width, int height, const std::string& step)
{
    const Difference d = compare(*drawn(direct, width, height, 0.0), *drawn(cached, width, height, 0.0));
    EXPECT_LE(d.largest, 2) << width << " " << step;
    EXPECT_LT(d.pixels, width * height / 100) << width << " " << step;
}

TEST(FaceLayerCache, CachedPicturesEqualTheDirectDrawing)
{
    const struct
    {
        int width, height;
        double offsetY; // a host placing the face off the pixel grid
        int deviceScale;
    } sizes[] = {{512, 340, 0.0, 1}, {1024, 680, 0.0, 1}, {900, 700, 100.78125, 1}, {512, 340, 0.0, 2}};
    for (const auto& size : sizes)
        for (const double contrast : {0.247, 0.8})
        {
            YOXGateView direct(Rect{0, 0, double(size.width), size.height - size.offsetY});
            YOXGateView cached(Rect{0, 0, double(size.width), size.height - size.offsetY});
            direct.setDrawsFromLayers(false);
            for (YOXGateView* face : {&direct, &cached})
            {
                face->setContrast(contrast);
                face->baseClass().isRatioSelected = true;
                face->baseClass().isGainActive = true;
            }
            const auto expect = [&](const char* step)
            {
                const auto a = drawn(direct, size.width, size.height, size.offsetY, size.deviceScale);
                const auto b = drawn(cached, size.width, size.height, size.offsetY, size.deviceScale);
                const Difference d = compare(*a, *b);
                // Translucent edges composited in one step instead of several round a level
                // or two apart; nothing else may differ.
                EXPECT_LE(d.largest, 2) << size.width << " " << contrast << " " << step;
                EXPECT_LT(d.pixels, a->width() * a->height() / 100)
                    << size.width << " " << contrast << " " << step;
            };
            expect("first");        // drawn directly: the size is new
            expect("repeat");       // fixed layer built
            expect("repeat again"); // whole face kept
            for (const double mix : {0.83, 0.84, 0.9})
            {
                for (YOXGateView* face : {&direct, &cached})
                    face->baseClass().valueMix = mix;
                expect("knob dragged"); // the face without that knob, and the knob drawn
            }
            EXPECT_EQ(cached.layerCache().fixedBuilds(), 1u);
            EXPECT_EQ(cached.layerCache().wholeBuilds(), 1u);
            EXPECT_EQ(cached.layerCache().partialBuilds(), 1u);
            for (YOXGateView* face : {&direct, &cached})
                face->setContrast(1.0 - contrast);
            expect("contrast changed");
            expect("contrast held");
            EXPECT_EQ(cached.layerCache().fixedBuilds(), 2u);
        }
}

TEST(FaceLayerCache, APartOfTheViewRedrawnFromTheLayersEqualsTheDirectDrawingAndLeavesTheRestAlone)
{
    YOXGateView direct(Rect{0, 0, 1024, 680});
    YOXGateView cached(Rect{0, 0, 1024, 680});
    direct.setDrawsFromLayers(false);
    for (int frame = 0; frame < 3; ++frame) // the layers built and the whole face kept
        drawn(cached, 1024, 680, 0.0);
    // Whole pixels off the tile grid, as a window's damage region is.
    const Rect part{301.0, 270.0, 417.0, 215.0};
    const auto redrawPart = [&part](YOXGateView& face)
    {
        auto surface = std::make_unique<ImageSurface>(1024, 680);
        surface->fill(Color::rgba(0.0, 0.0, 1.0));
        CairoContext ctx(*surface);
        GraphicsContext::Scope scope(&ctx);
        ctx.clipToRect(part);
        ctx.fillRect(part, Color::black());
        face.draw(face.bounds());
        return surface;
    };
    const auto a = redrawPart(direct);
    const auto b = redrawPart(cached);
    const Difference d = compare(*a, *b);
    EXPECT_LE(d.largest, 2);
    EXPECT_LT(d.pixels, 1024 * 680 / 100);
    EXPECT_EQ(b->pixel(300, 269), (platform::ui::Rgba8{0, 0, 255, 255})) << "outside the part";
    EXPECT_EQ(b->pixel(718, 485), (platform::ui::Rgba8{0, 0, 255, 255})) << "outside the part";
}

TEST(FaceLayerCache, FramesBetweenDragFramesComeFromTheFaceWithoutTheKnobUntilItHoldsStill)
{
    YOXGateView direct(Rect{0, 0, 1024, 680});
    YOXGateView cached(Rect{0, 0, 1024, 680});
    direct.setDrawsFromLayers(false);
    const auto expectSame = [&](const std::string& step)
    { expectSameFrame(direct, cached, 1024, 680, step); };
    for (const char* step : {"new size", "layers built", "whole face built"})
        expectSame(step);
    ASSERT_EQ(cached.layerCache().wholeBuilds(), 1u);
    for (const double gain : {0.61, 0.62, 0.64, 0.67})
    {
        for (YOXGateView* face : {&direct, &cached})
            face->baseClass().valueGain = gain;
        expectSame("drag frame");
        expectSame("meter tick between drag frames");
    }
    EXPECT_EQ(cached.layerCache().wholeBuilds(), 1u) << "no whole face built for a frame between drag frames";
    EXPECT_EQ(cached.layerCache().partialBuilds(), 1u);
    expectSame("held still a second frame");
    EXPECT_EQ(cached.layerCache().wholeBuilds(), 2u);
}

TEST(FaceLayerCache, LayersRebuiltAfterAResizeEqualTheDirectDrawing)
{
    // Smaller after larger: the layers are drawn over memory that still holds the larger face.
    const struct
    {
        int width, height;
    } sizes[] = {{1024, 680}, {700, 460}, {900, 700}, {1024, 680}};
    YOXGateView direct(Rect{0, 0, 1024, 680});
    YOXGateView cached(Rect{0, 0, 1024, 680});
    direct.setDrawsFromLayers(false);
    std::uint64_t builds = 0;
    for (const auto& size : sizes)
    {
        for (YOXGateView* face : {&direct, &cached})
            face->setFrame(Rect{0, 0, double(size.width), double(size.height)});
        for (const char* step : {"new size", "layers rebuilt", "whole face kept", "knob dragged"})
        {
            if (std::string(step) == "knob dragged")
                for (YOXGateView* face : {&direct, &cached})
                    face->baseClass().valueGain += 0.01;
            expectSameFrame(direct, cached, size.width, size.height, step);
        }
        EXPECT_EQ(cached.layerCache().fixedBuilds(), ++builds) << size.width;
    }
}

TEST(FaceLayerCache, ChangingAnyFieldOfThePaintersStateBuildsTheWholeFaceAgain)
{
    using State = YOXGateViewBase::FaceState;
    // A colour of its own for each colour field, so that the selected ones still stand out.
    const auto other = [](double hue) { return Color::rgba(hue, 0.6, 1.0 - hue, 1.0); };
    const struct
    {
        const char* field;
        std::function<void(State&)> change;
    } fields[] = {
        {"colorContrast", [&](State& s) { s.colorContrast = other(0.1); }},
        {"colorContrastInverted", [&](State& s) { s.colorContrastInverted = other(0.2); }},
        {"colorMain", [&](State& s) { s.colorMain = other(0.3); }},
        {"colorSelected1", [&](State& s) { s.colorSelected1 = other(0.9); }},
        {"colorSelected2", [&](State& s) { s.colorSelected2 = other(0.5); }},
        {"colorHotspots", [&](State& s) { s.colorHotspots = other(0.6); }},
        {"isAttackActive", [](State& s) { s.isAttackActive = true; }},
        {"isReleaseActive", [](State& s) { s.isReleaseActive = true; }},
        {"isThresholdActive", [](State& s) { s.isThresholdActive = true; }},
        {"isRatioActive", [](State& s) { s.isRatioActive = true; }},
        {"isGainActive", [](State& s) { s.isGainActive = true; }},
        {"isMixActive", [](State& s) { s.isMixActive = true; }},
        {"isBypassActive", [](State& s) { s.isBypassActive = true; }},
        {"isAuditionActive", [](State& s) { s.isAuditionActive = true; }},
        {"valueAttack", [](State& s) { s.valueAttack = 0.77; }},
        {"valueRelease", [](State& s) { s.valueRelease = 0.77; }},
        {"valueThreshold", [](State& s) { s.valueThreshold = 0.77; }},
        {"valueRatio", [](State& s) { s.valueRatio = 0.77; }},
        {"valueGain", [](State& s) { s.valueGain = 0.77; }},
        {"valueMix", [](State& s) { s.valueMix = 0.77; }},
        {"isAttackSelected", [](State& s) { s.isAttackSelected = true; }},
        {"isReleaseSelected", [](State& s) { s.isReleaseSelected = true; }},
        {"isThresholdSelected", [](State& s) { s.isThresholdSelected = true; }},
        {"isRatioSelected", [](State& s) { s.isRatioSelected = true; }},
        {"isGainSelected", [](State& s) { s.isGainSelected = true; }},
        {"isMixSelected", [](State& s) { s.isMixSelected = true; }},
        {"isBypassSelected", [](State& s) { s.isBypassSelected = true; }},
        {"isAuditioSelected", [](State& s) { s.isAuditioSelected = true; }},
        {"value1", [](State& s) { s.value1 = 0.3; }},
        {"value2", [](State& s) { s.value2 = 0.3; }},
    };
    // One pair of faces through the whole table: each change starts from the default face with
    // its whole picture cached.
    YOXGateView direct(Rect{0, 0, 512, 340});
    YOXGateView cached(Rect{0, 0, 512, 340});
    direct.setDrawsFromLayers(false);
    const auto expectSame = [&](const std::string& step) { expectSameFrame(direct, cached, 512, 340, step); };
    for (const char* step : {"new size", "layers built", "whole face built"})
        expectSame(step);
    ASSERT_EQ(cached.layerCache().wholeBuilds(), 1u);
    for (const auto& field : fields)
    {
        const std::uint64_t builds = cached.layerCache().wholeBuilds();
        const State before = cached.baseClass().faceState();
        for (YOXGateView* face : {&direct, &cached})
            field.change(face->baseClass().faceState());
        ASSERT_NE(cached.baseClass().faceState(), before) << field.field << ": the state sees the change";
        // Drawn directly or over a layer the first frame, over a layer the second, and from a
        // new whole picture by the third (never from the one cached before the change).
        for (const char* step : {"changed", "held", "held again"})
            expectSame(std::string(field.field) + " " + step);
        EXPECT_EQ(cached.layerCache().wholeBuilds(), builds + 1) << field.field;
        // Back to the defaults (one change at a time: grown knobs all at once would overlap).
        for (YOXGateView* face : {&direct, &cached})
            face->baseClass().faceState() = before;
        for (const char* step : {"restored", "restored and held", "restored and held again"})
            expectSame(std::string(field.field) + " " + step);
    }
}

} // namespace
