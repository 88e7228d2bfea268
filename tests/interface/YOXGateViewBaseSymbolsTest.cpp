/*
 * Tests the symbol drawers of YOXGateViewBase (knob, button, meter and history) by recording the
 * drawing operations each one issues and checking their kinds, paths, colours, transforms, clips
 * and text. The helpers below draw one knob labelled "attack" into a 90 by 90 frame, pull the
 * strings out of a recording in the order they were drawn, and pick out the knob's pointer stroke.
 * Most tests build a fresh face, so no state carries over between cases. The last test checks that
 * the symbol drawers leave the view scale and the graphics context's state as they found them.
 */
#include "interface/YOXGateViewBase.h"

#include "FaceRecording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

using platform::ui::AffineTransform;
using platform::ui::Color;
using platform::ui::LineDash;
using platform::ui::Path;
using platform::ui::Rect;
using platform::ui::Size;
using yoxtest::Operation;
using yoxtest::OpKind;

// Recorded colours are compared with exact equality: mainGrey for unselected parts and selectedRed
// for selected ones.
const Color mainGrey = Color::rgba(0.753, 0.753, 0.753, 1);
const Color selectedRed = Color::rgba(0.76, 0.29, 0.29, 1);

// Records one knob labelled "attack". By default it is drawn into a 90 by 90 frame, unselected,
// with aspectFit.
std::vector<Operation> knob(YOXGateViewBase& face, double value, bool selected = false,
                            const Rect& frame = {0, 0, 90, 90})
{
    return yoxtest::record(
        [&] { face.drawSymbolKnob(frame, ResizingBehavior::aspectFit, value, "attack", selected); });
}

std::vector<std::string> texts(const std::vector<Operation>& ops)
{
    std::vector<std::string> result;
    for (const Operation& op : yoxtest::only(ops, OpKind::text))
        result.push_back(op.text);
    return result;
}

// The pointer: the only stroke with width 4 in a knob.
Operation pointer(const std::vector<Operation>& ops)
{
    // Only the pointer is stroked at width 4. If none is found, a failure is recorded and a
    // default Operation is returned, so the caller's checks fail instead of crashing.
    for (const Operation& op : yoxtest::only(ops, OpKind::stroke))
        if (op.path.lineWidth() == 4)
            return op;
    ADD_FAILURE() << "no pointer";
    return {};
}

TEST(YOXGateViewBaseSymbols, KnobValueTextRoundsHalvesAwayFromZero)
{
    struct Case
    {
        double value;
        const char* text; // "" = no value text
    } cases[] = {
        {0, "0"},       {1, "100"},      {0.125, "13"}, {0.994, "99"},   {1.2, "120"},
        {-0.006, "-1"}, {-0.004, "0"},   {0.5, "50"},   {-0.125, "-13"}, {NAN, ""},
        {1e300, ""},    {-INFINITY, ""}, {9.3e16, ""},  {-9.3e16, ""},   {1e16, "1000000000000000000"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(YOXGateViewBase::knobValueText(c.value), c.text) << c.value;
        YOXGateViewBase face;
        const auto drawn = texts(knob(face, c.value));
        // An empty expected text means the knob draws only its label.
        const std::vector<std::string> expected =
            *c.text == '\0' ? std::vector<std::string>{"attack"} : std::vector<std::string>{"attack", c.text};
        EXPECT_EQ(drawn, expected) << c.value;
    }
}

// The pointer's rotation is (value - 0.5) x 290 degrees. For example 0.25 gives -0.25 x 290 =
// -72.5, and 1.2 goes beyond the end dots to 203. Whatever the value, the translation stays at the
// pivot (46, 45.5), and the cap is round.
TEST(YOXGateViewBaseSymbols, PointerTurnsAboutItsPivotBy145DegreesEitherWay)
{
    struct Case
    {
        double value;
        double degrees;
    } cases[] = {{0, -145}, {0.5, 0}, {1, 145}, {1.2, 203}, {0.25, -72.5}};
    for (const Case& c : cases)
    {
        YOXGateViewBase face;
        const Operation op = pointer(knob(face, c.value));
        const double theta = c.degrees * std::numbers::pi / 180;
        const AffineTransform t = op.transform;
        EXPECT_NEAR(t.a, std::cos(theta), 1e-12) << c.value;
        EXPECT_NEAR(t.b, std::sin(theta), 1e-12) << c.value;
        EXPECT_NEAR(t.tx, 46, 1e-12);
        EXPECT_NEAR(t.ty, 45.5, 1e-12);
        EXPECT_EQ(op.path.lineCap(), platform::ui::LineCap::round);
    }
    // A value of 0 points down and to the left, towards the left end dot.
    YOXGateViewBase face;
    const Operation atZero = pointer(knob(face, 0));
    // (0, -18) is a point up the unrotated pointer. After turning -145 degrees it lands left of
    // and below the pivot, because y grows downward.
    const auto tip = atZero.transform.apply(platform::ui::Point{0, -18});
    EXPECT_LT(tip.x, 46);
    EXPECT_GT(tip.y, 45.5);
}

// With NaN only the ring is stroked; the two end dots are filled and the label is drawn.
TEST(YOXGateViewBaseSymbols, NonFiniteKnobValueSkipsOnlyThePointerAndValueText)
{
    YOXGateViewBase face;
    const auto ops = knob(face, NAN);
    // ring, two end dots, label; no pointer, no value
    EXPECT_EQ(yoxtest::only(ops, OpKind::stroke).size(), 1u);
    EXPECT_EQ(yoxtest::only(ops, OpKind::fill).size(), 2u);
    EXPECT_EQ(texts(ops), std::vector<std::string>{"attack"});
    // 1e300 has a finite angle: the pointer is drawn, the value text is not.
    EXPECT_EQ(yoxtest::only(knob(face, 1e300), OpKind::stroke).size(), 2u);
}

// Every stroke, fill and text of a selected knob is red, except the value text "50", which stays
// grey. Operations of any other kind are not checked.
TEST(YOXGateViewBaseSymbols, SelectedKnobIsRedExceptItsValueText)
{
    YOXGateViewBase face;
    const auto ops = knob(face, 0.5, true);
    for (const Operation& op : ops)
    {
        if (op.kind == OpKind::text && op.text == "50")
        {
            EXPECT_EQ(op.color, mainGrey);
        }
        else if (op.kind == OpKind::stroke || op.kind == OpKind::fill || op.kind == OpKind::text)
        {
            EXPECT_EQ(op.color, selectedRed) << static_cast<int>(op.kind);
        }
    }
}

// The geometry in the knob's own 90 by 90 space. The ring is 50 across at width 3 with the default
// butt cap, the two end dots are 5 by 5 at y = 71, and the label and value boxes are centred at y
// = 4.5 and y = 80.5, both clipped to x = 9 with a width of 73.
TEST(YOXGateViewBaseSymbols, KnobShapesAndTextBoxes)
{
    YOXGateViewBase face;
    const auto ops = knob(face, 0.5);
    const auto strokes = yoxtest::only(ops, OpKind::stroke);
    EXPECT_EQ(strokes[0].path.bounds(), (Rect{21, 19.5, 50, 50}));
    EXPECT_EQ(strokes[0].path.lineWidth(), 3);
    EXPECT_EQ(strokes[0].path.lineCap(), platform::ui::LineCap::butt); // none set: the default
    const auto fills = yoxtest::only(ops, OpKind::fill);
    EXPECT_EQ(fills[0].path.bounds(), (Rect{23.5, 71, 5, 5}));
    EXPECT_EQ(fills[1].path.bounds(), (Rect{63.5, 71, 5, 5}));
    const auto textOps = yoxtest::only(ops, OpKind::text);
    // The label box is 9 units high, less than a 10-point line: the text is centred on it, and
    // clipped to the box's width and to its line's height, so that no descender is cut.
    const Rect& label = textOps[0].rect;
    EXPECT_GT(label.height, 9);
    EXPECT_NEAR(label.y + label.height / 2, 4.5, 1e-9);
    EXPECT_EQ(*textOps[0].clip, (Rect{9, label.y, 73, label.height}));
    const Rect& value = textOps[1].rect;
    EXPECT_NEAR(value.y + value.height / 2, 80.5, 1e-9);
    EXPECT_EQ(*textOps[1].clip, (Rect{9, value.y, 73, value.height}));
    EXPECT_EQ(textOps[0].font.pointSize, 10);
}

// Inside the full face a knob is placed at scale 1.1 at rest and 1.5 when active. The effective
// text size is the point size times the transform's scale, and the ring's device width is its 50
// units times that scale.
TEST(YOXGateViewBaseSymbols, PlacedKnobShowsTextAndRingAtThePlacementScale)
{
    for (bool active : {false, true})
    {
        YOXGateViewBase face;
        face.isAttackActive = active;
        const auto ops = yoxtest::record([&] { face.drawMain(); });
        const double s = active ? 1.5 : 1.1;
        const auto label =
            std::find_if(ops.begin(), ops.end(),
                         [](const Operation& op) { return op.kind == OpKind::text && op.text == "attack"; });
        ASSERT_NE(label, ops.end());
        EXPECT_NEAR(label->font.pointSize * label->transform.a, 10 * s, 1e-12);
        EXPECT_NEAR(label->font.pointSize * label->transform.d, 10 * s, 1e-12);
        // The second stroke of the face is taken as the attack knob's ring.
        const Operation ring = yoxtest::only(ops, OpKind::stroke)[1];
        EXPECT_NEAR(ring.deviceBounds().width, 50 * s, 1e-9);
    }
}

// The button is drawn on an 86 by 38 canvas, as the label transform 80/86 by 32/38 shows, and is
// stretched to fill the frame. Its 80 by 32 outline therefore measures 80 x 80/86 = 74.42 by 32 x
// 32/38 = 26.95 on the device.
TEST(YOXGateViewBaseSymbols, ButtonStretchedIntoEightyByThirtyTwo)
{
    YOXGateViewBase face;
    const auto ops = yoxtest::record(
        [&] {
            face.drawSymbolButton({0, 0, 80, 32}, ResizingBehavior::stretch, false, "bypass");
        });
    const Operation outline = yoxtest::only(ops, OpKind::stroke).front();
    EXPECT_NEAR(outline.deviceBounds().width, 74.42, 0.005);
    EXPECT_NEAR(outline.deviceBounds().height, 26.95, 0.005);
    EXPECT_EQ(outline.path.lineJoin(), platform::ui::LineJoin::bevel);
    EXPECT_EQ(outline.color, mainGrey);
    const Operation label = yoxtest::only(ops, OpKind::text).front();
    EXPECT_EQ(label.font.pointSize, 12);
    EXPECT_NEAR(label.transform.a, 80.0 / 86, 1e-12);
    EXPECT_NEAR(label.transform.d, 32.0 / 38, 1e-12);
    EXPECT_EQ(label.color, mainGrey);
}

// Called with no arguments, the knob draws "parameter" with the value "50" in red, and the button
// draws "button" in red.
TEST(YOXGateViewBaseSymbols, DefaultArgumentsDrawASelectedParameterKnobAndButton)
{
    YOXGateViewBase face;
    auto ops = yoxtest::record([&] { face.drawSymbolKnob(); });
    EXPECT_EQ(texts(ops), (std::vector<std::string>{"parameter", "50"}));
    EXPECT_EQ(yoxtest::only(ops, OpKind::stroke).front().color, selectedRed);
    ops = yoxtest::record([&] { face.drawSymbolButton(); });
    EXPECT_EQ(texts(ops), std::vector<std::string>{"button"});
    EXPECT_EQ(yoxtest::only(ops, OpKind::stroke).front().color, selectedRed);
    // Drawn at their own canvas size: no scaling.
    EXPECT_EQ(yoxtest::only(ops, OpKind::stroke).front().transform, AffineTransform{});
}

// The meter's needle turns (value - 0.5) x 180 degrees, so 0.25 gives -45 and 0 gives -90. The
// frame matches the 206 by 106 symbol, so no scaling enters the transform.
TEST(YOXGateViewBaseSymbols, MeterNeedleDashAndPivot)
{
    struct Case
    {
        double value;
        double degrees;
    } cases[] = {{0.5, 0}, {0.25, -45}, {0, -90}, {1, 90}};
    for (const Case& c : cases)
    {
        YOXGateViewBase face;
        const auto ops = yoxtest::record(
            [&] {
                face.drawSymbolMeter({0, 0, 206, 106}, ResizingBehavior::aspectFit, 0.774, 0.799, c.value);
            });
        const auto strokes = yoxtest::only(ops, OpKind::stroke);
        ASSERT_EQ(strokes.size(), 3u);
        // Outline dashed 2 on 3 off; the base line and the needle solid.
        EXPECT_EQ(strokes[0].dash, (LineDash{{2, 3}, 0}));
        EXPECT_TRUE(strokes[1].dash.isSolid());
        EXPECT_TRUE(strokes[2].dash.isSolid());
        EXPECT_EQ(strokes[1].path.lineJoin(), platform::ui::LineJoin::bevel);
        const Operation& needle = strokes[2];
        const double phi = c.degrees * std::numbers::pi / 180;
        EXPECT_NEAR(needle.transform.a, std::cos(phi), 1e-12);
        EXPECT_NEAR(needle.transform.b, std::sin(phi), 1e-12);
        // The needle is the main grey at alpha 0.2, and the pivot dot keeps its 10 by 10 box at
        // (98, 92) for every value.
        EXPECT_EQ(needle.color, mainGrey.withAlphaComponent(0.2));
        EXPECT_EQ(yoxtest::only(ops, OpKind::fill).front().path.bounds(), (Rect{98, 92, 10, 10}));
    }
}

TEST(YOXGateViewBaseSymbols, HistoryFrame)
{
    YOXGateViewBase face;
    // The 780 by 268 frame draws the history at exactly twice its size with no offset, so the
    // frame's bounds are in symbol units.
    const auto ops = yoxtest::record([&] { face.drawSymbolHistory({0, 0, 780, 268}); });
    const Operation frame = yoxtest::only(ops, OpKind::stroke).front();
    EXPECT_EQ(frame.path.bounds(), (Rect{3.5, 3.5, 384, 128}));
    EXPECT_EQ(frame.path.lineWidth(), 3);
    EXPECT_EQ(frame.transform, AffineTransform::scale(2, 2));
}

// Even with a NaN value, a 1 by 1 frame and a zero-size frame, the symbol drawers leave viewScale
// unset, the state depth at 0 and drawing not suppressed.
TEST(YOXGateViewBaseSymbols, SymbolsLeaveViewScaleAndTheStateAlone)
{
    YOXGateViewBase face;
    platform::ui::RecordingContext ctx;
    {
        platform::ui::GraphicsContext::Scope scope(&ctx);
        face.drawSymbolKnob({10, 10, 300, 100}, ResizingBehavior::aspectFill, NAN);
        face.drawSymbolMeter({0, 0, 1, 1});
        face.drawSymbolButton({5, 5, 0, 0}, ResizingBehavior::stretch);
        face.drawSymbolHistory();
    }
    EXPECT_EQ(face.viewScale, (Size{0, 0}));
    EXPECT_EQ(ctx.stateDepth(), 0u);
    EXPECT_FALSE(ctx.isDrawingSuppressed());
}

} // namespace
