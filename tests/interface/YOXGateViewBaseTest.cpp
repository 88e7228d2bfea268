/*
 * Tests drawMain of YOXGateViewBase, which fits the 512 by 340 face into a frame according to a
 * resizing behaviour and draws its knobs, buttons, meter and text. Each draw is recorded as
 * Operations, and the tests pick controls out by exact path equality in their own symbol space, so
 * a ring or outline is found wherever it is placed. The tests cover fitting, each control's place
 * and growth when active, drawing order, colours, and the hotspot paths that a draw stores on the
 * face. The last tests check that every saved context state is restored and that the knob-index
 * accessors reach the six knob fields in order.
 */
#include "interface/YOXGateViewBase.h"

#include "FaceRecording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{

using platform::ui::AffineTransform;
using platform::ui::Color;
using platform::ui::Font;
using platform::ui::Path;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;
using yoxtest::Operation;
using yoxtest::OpKind;

// The design canvas; every anchor, clip and hotspot below is in these units.
constexpr Rect canvas{0, 0, 512, 340};
// A knob ring as the knob symbol builds it, before any transform. Matching path elements finds the
// rings whatever their placement.
const Path knobRing = Path::oval({21, 19.5, 50, 50});

// Each edge is compared on its own, so the tolerance bounds each side rather than the origin and
// size.
void expectRectNear(const Rect& actual, const Rect& expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.minX(), expected.minX(), tolerance);
    EXPECT_NEAR(actual.minY(), expected.minY(), tolerance);
    EXPECT_NEAR(actual.maxX(), expected.maxX(), tolerance);
    EXPECT_NEAR(actual.maxY(), expected.maxY(), tolerance);
}

// By default the frame is the canvas itself with aspectFit, which gives an identity fit.
std::vector<Operation> drawFace(YOXGateViewBase& face, const Rect& frame = canvas,
                                ResizingBehavior0 behavior = ResizingBehavior0::aspectFit)
{
    return yoxtest::record([&] { face.drawMain(frame, behavior); });
}

// The six knob rings in drawing order: attack, release, threshold, ratio, gain, mix.
std::vector<Operation> rings(const std::vector<Operation>& ops)
{
    std::vector<Operation> result;
    for (const Operation& op : yoxtest::only(ops, OpKind::stroke))
        if (op.path.elements() == knobRing.elements())
            result.push_back(op);
    return result;
}

// The two button outlines in drawing order: bypass, audition.
std::vector<Operation> buttonOutlines(const std::vector<Operation>& ops)
{
    // The button outline: an 80 by 32 rectangle with corner radius 3 at (3, 3) in the button's own
    // canvas.
    const Path outline = Path::roundedRect({3, 3, 80, 32}, 3);
    std::vector<Operation> result;
    for (const Operation& op : yoxtest::only(ops, OpKind::stroke))
        if (op.path.elements() == outline.elements())
            result.push_back(op);
    return result;
}

// Finds the first text operation with that exact string.
const Operation& textOp(const std::vector<Operation>& ops, const std::string& text)
{
    const auto it =
        std::find_if(ops.begin(), ops.end(),
                     [&](const Operation& op) { return op.kind == OpKind::text && op.text == text; });
    EXPECT_NE(it, ops.end()) << text;
    return *it;
}

// Gives the position of the first operation equal to wanted, or ops.size() when there is none. An
// equal operation earlier in the list would give its index instead.
std::size_t indexOf(const std::vector<Operation>& ops, const Operation& wanted)
{
    return static_cast<std::size_t>(std::find(ops.begin(), ops.end(), wanted) - ops.begin());
}

// Each frame is tried with each behaviour, and apply() gives the expected fit and scale. The
// face's first stroke is the outer frame: its transform moves to the fitted origin and then scales
// by the fitted size over 512 by 340, and its device box is the design rectangle (16.5, 19.5, 480,
// 300) mapped the same way.
TEST(YOXGateViewBase, FitsTheCanvasIntoTheFrameForEveryBehaviour)
{
    const Rect frames[] = {{0, 0, 1024, 680},   {0, 0, 1024, 340}, {0, 0, 256, 680},
                           {10, 20, 1024, 340}, {0, 0, 400, 400},  {0, 0, 512, 340}};
    const ResizingBehavior0 behaviors[] = {ResizingBehavior0::aspectFit, ResizingBehavior0::aspectFill,
                                           ResizingBehavior0::stretch, ResizingBehavior0::center};
    for (const Rect& frame : frames)
        for (ResizingBehavior0 behavior : behaviors)
        {
            YOXGateViewBase face;
            Size expectedScale;
            const Rect fitted = apply(behavior, canvas, frame, expectedScale);
            const auto ops = drawFace(face, frame, behavior);
            const Operation outerFrame = yoxtest::only(ops, OpKind::stroke).front();
            const double sx = fitted.width / 512, sy = fitted.height / 340;
            EXPECT_EQ(outerFrame.transform, AffineTransform::translation(fitted.x, fitted.y).scaled(sx, sy));
            expectRectNear(outerFrame.deviceBounds(),
                           {fitted.x + 16.5 * sx, fitted.y + 19.5 * sy, 480 * sx, 300 * sy});
            EXPECT_EQ(face.viewScale, expectedScale);
        }
}

// With aspectFit, 1024x680 doubles both axes. 1024x340 keeps scale 1 and centres the face with an
// offset of (1024 - 512) / 2 = 256.
TEST(YOXGateViewBase, DoubleSizeDrawsAtScaleTwoAndAWideFrameCentresTheFace)
{
    YOXGateViewBase face;
    auto ops = drawFace(face, {0, 0, 1024, 680});
    EXPECT_EQ(yoxtest::only(ops, OpKind::stroke).front().transform, (AffineTransform{2, 0, 0, 2, 0, 0}));
    EXPECT_EQ(face.viewScale, (Size{2, 2}));
    ops = drawFace(face, {0, 0, 1024, 340});
    EXPECT_EQ(yoxtest::only(ops, OpKind::stroke).front().transform, (AffineTransform{1, 0, 0, 1, 256, 0}));
    EXPECT_EQ(face.viewScale, (Size{1, 1}));
}

// Each anchor is a knob symbol's centre in design space, and s is the placement scale. The ring's
// centre sits at anchor + (s, -0.5s), and its clip is a square 90s across, centred on the anchor.
// For the attack knob at rest (s = 1.1) the ring is centred at (84.1, 93.45), is 55 across, and is
// clipped to a 99-unit square. The device lambda then maps these boxes through the fit of each
// frame and behaviour.
TEST(YOXGateViewBase, ControlsSitAtTheirAnchorsAndGrowWhenActive)
{
    const Point knobAnchors[] = {{83, 94}, {182, 94}, {329, 94}, {428, 94}, {83.5, 201.5}, {428.5, 201.5}};
    const Rect frames[] = {canvas, {0, 0, 1024, 680}, {10, 20, 1024, 340}, {0, 0, 256, 680}};
    const ResizingBehavior0 behaviors[] = {ResizingBehavior0::aspectFit, ResizingBehavior0::aspectFill,
                                           ResizingBehavior0::stretch, ResizingBehavior0::center};
    for (bool active : {false, true})
        for (const Rect& frame : frames)
            for (ResizingBehavior0 behavior : behaviors)
            {
                YOXGateViewBase face;
                face.isAttackActive = face.isReleaseActive = face.isThresholdActive = face.isRatioActive =
                    active;
                face.isGainActive = face.isMixActive = face.isBypassActive = face.isAuditionActive = active;
                const double s = active ? 1.5 : 1.1;
                const Rect fitted = apply(behavior, canvas, frame);
                const double fx = fitted.width / 512, fy = fitted.height / 340;
                // A design-space box on the device.
                const auto device = [&](double x, double y, double w, double h) {
                    return Rect{fitted.x + x * fx, fitted.y + y * fy, w * fx, h * fy};
                };
                const auto ops = drawFace(face, frame, behavior);
                const auto found = rings(ops);
                ASSERT_EQ(found.size(), 6u);
                for (std::size_t i = 0; i < 6; ++i)
                {
                    const Point a = knobAnchors[i];
                    // The ring's centre (46, 44.5) lies one unit right of and half a unit above the
                    // symbol's centre; the ring is 50 units across before the placement scale.
                    const Point centre{a.x + s, a.y - 0.5 * s};
                    expectRectNear(found[i].deviceBounds(),
                                   device(centre.x - 25 * s, centre.y - 25 * s, 50 * s, 50 * s));
                    expectRectNear(*found[i].clip, device(a.x - 45 * s, a.y - 45 * s, 90 * s, 90 * s));
                }
                // A button's clip starts 39s left of and 16s above its anchor and measures 80s by
                // 32s.
                const Point buttonAnchors[] = {{87.9, 283.86}, {423.9, 281.86}};
                const auto outlines = buttonOutlines(ops);
                ASSERT_EQ(outlines.size(), 2u);
                for (std::size_t i = 0; i < 2; ++i)
                {
                    const Point a = buttonAnchors[i];
                    expectRectNear(*outlines[i].clip, device(a.x - 39 * s, a.y - 16 * s, 80 * s, 32 * s));
                }
            }
}

// The numbers worked out for attack and bypass. At rest, 83 - 49.5 gives 33.5 and 94 - 49.5 gives
// 44.5 for a 99 square, and bypass gets 87.9 - 42.9 = 45 and 283.86 - 17.6 = 266.26 for an 88 by
// 35.2 box. Active (s = 1.5), 83 - 67.5 gives 15.5 for a 135 square.
TEST(YOXGateViewBase, AttackAndBypassClipBoxesAtRestAndActive)
{
    struct Case
    {
        bool active;
        Rect attack; // (min x, min y, width, height)
        Rect bypass;
    } cases[] = {
        {false, {33.5, 44.5, 99, 99}, {45, 266.26, 88, 35.2}},
        {true, {15.5, 26.5, 135, 135}, {29.4, 259.86, 120, 48}},
    };
    for (const Case& c : cases)
    {
        YOXGateViewBase face;
        face.isAttackActive = face.isBypassActive = c.active;
        const auto ops = drawFace(face);
        expectRectNear(*rings(ops)[0].clip, c.attack);
        expectRectNear(*buttonOutlines(ops)[0].clip, c.bypass);
    }
}

TEST(YOXGateViewBase, ButtonsAreStretchedIntoTheirSymbolRectangles)
{
    YOXGateViewBase face;
    const auto ops = drawFace(face);
    const auto outlines = buttonOutlines(ops);
    ASSERT_EQ(outlines.size(), 2u);
    const Point anchors[] = {{87.9, 283.86}, {423.9, 281.86}};
    for (std::size_t i = 0; i < 2; ++i)
    {
        // Each outline is stretched by 80/86 by 32/38 from the button canvas and then scaled by
        // 1.1 at rest. Its (3, 3) corner is offset from the clip's top left by those same factors.
        const double sx = 80.0 / 86 * 1.1, sy = 32.0 / 38 * 1.1;
        const double left = anchors[i].x - 39 * 1.1, top = anchors[i].y - 16 * 1.1;
        expectRectNear(outlines[i].deviceBounds(), {left + 3 * sx, top + 3 * sy, 80 * sx, 32 * sy});
    }
}

// The meter is not scaled: its dashed outline is clipped to (153, 136, 206, 106) and is only
// translated to that corner.
TEST(YOXGateViewBase, MeterCoversItsFixedPlace)
{
    YOXGateViewBase face;
    const auto ops = drawFace(face);
    const auto dashed =
        std::find_if(ops.begin(), ops.end(),
                     [](const Operation& op) { return op.kind == OpKind::stroke && !op.dash.isSolid(); });
    ASSERT_NE(dashed, ops.end());
    expectRectNear(*dashed->clip, {153, 136, 206, 106});
    EXPECT_EQ(dashed->transform, AffineTransform::translation(153, 136));
}

// An active release knob's enlarged clip overlaps the STEREO box. The release ring is drawn before
// the box's fill and the threshold ring after it, so the box lies over the release knob. The fill
// is found as the first fill whose alpha is exactly 0.3.
TEST(YOXGateViewBase, DrawingOrderPutsTheStereoBoxOverAnActiveReleaseKnob)
{
    YOXGateViewBase face;
    face.isReleaseActive = true;
    const auto ops = drawFace(face);
    const auto found = rings(ops);
    const Operation& release = found[1];
    const Operation& threshold = found[2];
    const auto stereoFill =
        std::find_if(ops.begin(), ops.end(),
                     [](const Operation& op) { return op.kind == OpKind::fill && op.color.alpha == 0.3; });
    ASSERT_NE(stereoFill, ops.end());
    const std::size_t stereoIndex = static_cast<std::size_t>(stereoFill - ops.begin());
    EXPECT_LT(indexOf(ops, release), stereoIndex);
    EXPECT_GT(indexOf(ops, threshold), stereoIndex);
    // The enlarged release box reaches into the STEREO box.
    EXPECT_TRUE(release.clip->intersects(stereoFill->deviceBounds()));
}

// Every stroke, fill and text is the main grey, except two faint ones at alpha 0.2 and one red
// fill at alpha 0.3. Operations of other kinds are skipped.
TEST(YOXGateViewBase, DefaultColoursAreMainGreyExceptTheStereoBoxAndNeedle)
{
    YOXGateViewBase face;
    const auto ops = drawFace(face);
    const Color main = Color::rgba(0.753, 0.753, 0.753, 1);
    const Color faint = main.withAlphaComponent(0.2);
    const Color stereo = Color::rgba(0.76, 0.29, 0.29, 0.3);
    int faintCount = 0, stereoCount = 0;
    for (const Operation& op : ops)
    {
        if (op.kind != OpKind::stroke && op.kind != OpKind::fill && op.kind != OpKind::text)
            continue;
        if (op.color == faint)
            ++faintCount;
        else if (op.color == stereo)
            ++stereoCount;
        else
            EXPECT_EQ(op.color, main) << "operation " << indexOf(ops, op);
    }
    EXPECT_EQ(faintCount, 2); // the STEREO outline and the threshold needle
    EXPECT_EQ(stereoCount, 1);
}

// The two recordings must be the same length. Exactly two operations differ, the outline stroke
// and then the "bypass" label, and both turn full red.
TEST(YOXGateViewBase, BypassSelectedRecoloursOnlyTheBypassOutlineAndLabel)
{
    YOXGateViewBase plain, selected;
    selected.isBypassSelected = true;
    const auto before = drawFace(plain);
    const auto after = drawFace(selected);
    ASSERT_EQ(before.size(), after.size());
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (!(before[i] == after[i]))
            changed.push_back(i);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(after[changed[0]].kind, OpKind::stroke);
    EXPECT_EQ(after[changed[1]].text, "bypass");
    for (std::size_t i : changed)
        EXPECT_EQ(after[i].color, Color::rgba(0.76, 0.29, 0.29, 1));
}

// State the face keeps but does not draw from (four colours and the two meter values, which reach
// the meter symbol) changes no drawing operation, so no pixel either: one row per kind of change.
TEST(YOXGateViewBase, UnusedStateChangesNothing)
{
    struct Case
    {
        const char* what;
        std::function<void(YOXGateViewBase&)> change;
    };
    // Each change is made on a fresh face, and the whole recording is compared with that of an
    // unchanged face, including meter values that are out of range or not numbers.
    const Case cases[] = {
        {"colorSelected2", [](YOXGateViewBase& f) { f.colorSelected2 = Color::rgba(1, 0, 1, 1); }},
        {"colorHotspots", [](YOXGateViewBase& f) { f.colorHotspots = Color::rgba(0, 1, 0, 1); }},
        {"colorContrast", [](YOXGateViewBase& f) { f.colorContrast = Color::rgba(0.5, 0.5, 0, 1); }},
        {"colorContrastInverted",
         [](YOXGateViewBase& f) { f.colorContrastInverted = Color::rgba(0, 0, 1, 1); }},
        {"meter values in range", [](YOXGateViewBase& f) { f.value1 = 0.774, f.value2 = 0.799; }},
        {"meter values out of range", [](YOXGateViewBase& f) { f.value1 = -3, f.value2 = 1e9; }},
        {"meter values not numbers", [](YOXGateViewBase& f) { f.value1 = NAN, f.value2 = -INFINITY; }},
    };
    YOXGateViewBase plain;
    const auto expected = drawFace(plain);
    for (const Case& c : cases)
    {
        YOXGateViewBase changed;
        c.change(changed);
        EXPECT_EQ(drawFace(changed), expected) << c.what;
    }
}

// The title is 22 point condensed bold, clipped to (153, 267, 206, 30), and centred at y = 267 +
// 15; the STEREO text is 10 point.
TEST(YOXGateViewBase, TitleAndStereoTextUseTheNarrowBoldFace)
{
    YOXGateViewBase face;
    const auto ops = drawFace(face);
    const Operation& title = textOp(ops, "YOX GATE");
    EXPECT_EQ(title.font.face, Font::Face::condensedBold);
    EXPECT_EQ(title.font.pointSize, 22);
    expectRectNear(*title.clip, {153, 267, 206, 30});
    // Vertically centred on its box by the measured height.
    EXPECT_NEAR(title.rect.y + title.rect.height / 2, 267 + 15, 1e-9);
    const Operation& stereo = textOp(ops, "STEREO");
    EXPECT_EQ(stereo.font.pointSize, 10);
    expectRectNear(*stereo.clip, {232, 64, 49, 23});
}

// Before any draw, viewScale is zero, the hotspot paths are empty and the meter hotspot contains
// no point. After a stretched draw into any of the three frames, the eleven hotspots are the same
// design-space rectangles, which do not follow the frame.
TEST(YOXGateViewBase, HotspotsAreEmptyUntilTheFirstDrawThenTheSameForAnyFrame)
{
    YOXGateViewBase face;
    EXPECT_EQ(face.viewScale, (Size{0, 0}));
    EXPECT_TRUE(face.hotspotAttackPath.isEmpty());
    EXPECT_FALSE(face.hotspotMeterPath.contains({200, 200}));

    const Rect expected[] = {{39, 44, 90, 98},    {137, 44, 90, 98},  {284, 45, 90, 98},  {384, 45, 90, 98},
                             {39, 153, 90, 98},   {384, 158, 90, 98}, {44, 266, 90, 36},  {380, 264, 90, 36},
                             {166, 264, 180, 36}, {227, 54, 57, 45},  {166, 151, 180, 90}};
    for (const Rect& frame : {canvas, Rect{0, 0, 1024, 680}, Rect{30, 40, 200, 900}})
    {
        drawFace(face, frame, ResizingBehavior0::stretch);
        const Path* paths[] = {&face.hotspotAttackPath, &face.hotspotReleasePath,  &face.hotspotThresholdPath,
                               &face.hotspotRatioPath,  &face.hotspotGainPath,     &face.hotspotMixPath,
                               &face.hotspotBypassPath, &face.hotspotAuditionPath, &face.hotspotCaptionPath,
                               &face.hotspotModePath,   &face.hotspotMeterPath};
        for (std::size_t i = 0; i < 11; ++i)
            EXPECT_EQ(paths[i]->elements(), Path::rect(expected[i]).elements()) << i;
    }
}

// A hotspot holds its left edge but not its right, so a point on a shared vertical edge falls in
// the right-hand neighbour only.
TEST(YOXGateViewBase, HotspotsSharingAnEdgeDoNotBothHoldIt)
{
    YOXGateViewBase face;
    drawFace(face);
    // x = 227 is release's right edge and mode's left edge; x = 284 is mode's right edge and
    // threshold's left edge.
    EXPECT_FALSE(face.hotspotReleasePath.contains({227, 60}));
    EXPECT_TRUE(face.hotspotModePath.contains({227, 60}));
    EXPECT_TRUE(face.hotspotReleasePath.contains({226.999, 60}));
    EXPECT_FALSE(face.hotspotModePath.contains({284, 60}));
    EXPECT_TRUE(face.hotspotThresholdPath.contains({284, 60}));
}

// With no current context, drawMain changes nothing. After a recorded draw at 1024x680, a
// context-less draw into 256x170 keeps the scale at (2, 2) and the hotspots as they were.
TEST(YOXGateViewBase, WithoutAContextNothingChanges)
{
    YOXGateViewBase face;
    face.drawMain({0, 0, 1024, 680});
    EXPECT_EQ(face.viewScale, (Size{0, 0}));
    EXPECT_TRUE(face.hotspotModePath.isEmpty());

    drawFace(face, {0, 0, 1024, 680});
    face.drawMain({0, 0, 256, 170});
    EXPECT_EQ(face.viewScale, (Size{2, 2}));
    EXPECT_FALSE(face.hotspotModePath.isEmpty());
}

TEST(YOXGateViewBase, EveryStateSavedIsRestored)
{
    YOXGateViewBase face;
    // With NaN the attack knob's pointer rotation is refused partway through the draw.
    face.valueAttack = NAN; // a refused rotation on the way must not unbalance the states
    platform::ui::RecordingContext ctx;
    {
        platform::ui::GraphicsContext::Scope scope(&ctx);
        face.drawMain({0, 0, 1024, 680});
    }
    // After the scope, the state depth is back to 0, the transform is the identity and drawing is
    // not suppressed.
    EXPECT_EQ(ctx.stateDepth(), 0u);
    EXPECT_EQ(ctx.currentTransform(), AffineTransform{});
    EXPECT_FALSE(ctx.isDrawingSuppressed());
}

// Knob indices 0 to 5 map to attack, release, threshold, ratio, gain and mix, through the table of
// member pointers. After the write is checked, that field is set to 0.5 and the whole state must
// equal a default face's, which proves no other field was written.
TEST(YOXGateViewBase, KnobNumbersReachTheSixKnobValuesInTheirOrder)
{
    double YOXGateViewBase::FaceState::*const named[] = {
        &YOXGateViewBase::FaceState::valueAttack,    &YOXGateViewBase::FaceState::valueRelease,
        &YOXGateViewBase::FaceState::valueThreshold, &YOXGateViewBase::FaceState::valueRatio,
        &YOXGateViewBase::FaceState::valueGain,      &YOXGateViewBase::FaceState::valueMix};
    for (int knob = 0; knob < YOXGateViewBase::FaceState::knobCount; ++knob)
    {
        YOXGateViewBase face;
        face.setKnobValue(knob, 0.125);
        EXPECT_EQ(face.*named[knob], 0.125) << knob;
        EXPECT_EQ(face.knobValue(knob), 0.125) << knob;
        face.*named[knob] = 0.5;
        EXPECT_EQ(face.faceState(), YOXGateViewBase{}.faceState()) << knob << ": no other field written";
    }
    YOXGateViewBase face;
    // For -1 and 6 the getter gives 0.0, and the setter leaves the state equal to a default
    // face's.
    for (const int outside : {-1, 6})
    {
        face.setKnobValue(outside, 0.9);
        EXPECT_EQ(face.knobValue(outside), 0.0) << outside;
    }
    EXPECT_EQ(face.faceState(), YOXGateViewBase{}.faceState()) << "numbers outside 0..5 change nothing";
}

} // namespace
