/*
 * Checks RecordingContext, a GraphicsContext that records operations rather than painting them.
 * Each recorded paint carries the transform and clip that held when it was made, and these are
 * saved and restored along with the dash. A transform or clip that is not finite or is singular is
 * refused and suppresses drawing until the matching restore. Saved states and transparency layers
 * share one depth count but cannot close each other, and GraphicsContext::Scope sets and restores
 * the current context as scopes nest.
 */
#include "platform/ui/RecordingContext.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using platform::ui::AffineTransform;
using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::LineDash;
using platform::ui::Path;
using platform::ui::RecordingContext;
using platform::ui::Rect;
using Kind = RecordingContext::Operation::Kind;

TEST(RecordingContext, PaintsCarryTheirDeviceTransformAndClip)
{
    RecordingContext ctx;
    ctx.saveGState();
    ctx.translate(100, 50);
    ctx.scale(2, 2);
    ctx.clipToRect({0, 0, 10, 10});
    ctx.fillRect({1, 1, 4, 4}, Color::white(0.5));
    ctx.restoreGState();
    ctx.fillRect({0, 0, 1, 1}, Color::black());

    const auto paints = ctx.paintOperations();
    ASSERT_EQ(paints.size(), 2u);
    // translate(100, 50) then scale(2, 2) maps (1, 1, 4, 4) to x = 100 + 2 × 1 = 102, y = 50 + 2 ×
    // 1 = 52 and a size of 8 × 8.
    EXPECT_EQ(paints[0].deviceBounds(), (Rect{102, 52, 8, 8}));
    ASSERT_TRUE(paints[0].clip.has_value());
    // The clip is kept in device space: (0, 0, 10, 10) under the same transform becomes (100, 50,
    // 20, 20).
    EXPECT_EQ(*paints[0].clip, (Rect{100, 50, 20, 20}));
    EXPECT_EQ(paints[0].color, Color::white(0.5));
    // After the restore, the second paint is back to the identity transform and has no clip.
    EXPECT_EQ(paints[1].transform, AffineTransform{});
    EXPECT_FALSE(paints[1].clip.has_value());
}

TEST(RecordingContext, ClipsOnlyShrink)
{
    RecordingContext ctx;
    ctx.clipToRect({0, 0, 100, 100});
    ctx.clipToRect({50, 50, 100, 100});
    // The spans [0, 100] and [50, 150] overlap in [50, 100], which gives a 50 × 50 clip.
    EXPECT_EQ(*ctx.clipBoundingBox(), (Rect{50, 50, 50, 50}));
    ctx.clipToRect({200, 200, 1, 1});
    // A clip that does not overlap the current one leaves the empty Rect{}, not a rectangle of
    // negative size.
    EXPECT_EQ(*ctx.clipBoundingBox(), Rect{});
}

// A transform that would break a real drawing context is refused, and the drawing that depends
// on it is skipped until the state it was made in is restored.
TEST(RecordingContext, RefusedTransformsSkipDrawingUntilRestore)
{
    struct Case
    {
        const char* name;
        // A plain function pointer will do because none of the lambdas captures anything.
        void (*apply)(GraphicsContext&);
    } cases[] = {
        {"zero scale", [](GraphicsContext& c) { c.scale(0, 1); }},
        {"NaN scale", [](GraphicsContext& c) { c.scale(NAN, 1); }},
        {"infinite translate", [](GraphicsContext& c) { c.translate(INFINITY, 0); }},
        {"NaN rotation", [](GraphicsContext& c) { c.rotate(NAN); }},
        {"underflowing scales", [](GraphicsContext& c) { c.scale(1e-200, 1e-200); }},
        {"singular concat",
         [](GraphicsContext& c) {
             // The matrix entries give 1 × 4 − 2 × 2 = 0, a zero determinant. For the underflowing
             // case above, 1e-200 × 1e-200 is below the smallest double.
             c.concat({1, 2, 2, 4, 0, 0});
         }},
        {"NaN clip",
         [](GraphicsContext& c) {
             c.clipToRect({NAN, 0, 1, 1});
         }},
    };
    for (const Case& c : cases)
    {
        RecordingContext ctx;
        ctx.saveGState();
        c.apply(ctx);
        // Besides suppressing drawing, a refused call leaves the transform exactly as it was.
        EXPECT_TRUE(ctx.isDrawingSuppressed()) << c.name;
        EXPECT_EQ(ctx.currentTransform(), AffineTransform{}) << c.name;
        ctx.fillRect({0, 0, 1, 1}, Color::black());
        // While drawing is suppressed, this translation is dropped too rather than stacked on the
        // refused state.
        ctx.translate(1, 1); // nothing after the refusal reaches the back end
        ctx.restoreGState();
        // Once the saved state is restored drawing resumes, so only this 2 × 2 fill is recorded.
        ctx.fillRect({0, 0, 2, 2}, Color::black());
        const auto paints = ctx.paintOperations();
        ASSERT_EQ(paints.size(), 1u) << c.name;
        EXPECT_EQ(paints[0].path.bounds(), (Rect{0, 0, 2, 2})) << c.name;
        // No concat is recorded at all, neither for the refused call nor for the translation made
        // after it.
        for (const auto& op : ctx.operations())
            EXPECT_NE(op.kind, Kind::concat) << c.name;
    }
}

TEST(RecordingContext, NonFinitePathsAndColoursAreSkipped)
{
    RecordingContext ctx;
    Path bad;
    bad.moveTo({0, 0});
    bad.lineTo({NAN, 1});
    ctx.strokePath(bad, Color::black());
    ctx.fillRect({0, 0, 1, 1}, Color{NAN, 0, 0, 1});
    Path wide = Path::rect({0, 0, 1, 1});
    wide.setLineWidth(INFINITY);
    ctx.strokePath(wide, Color::black());
    ctx.fillPath(Path{}, Color::black());
    // Each of the four is dropped: a NaN point, a NaN colour channel, an infinite line width and a
    // path with no elements.
    EXPECT_TRUE(ctx.paintOperations().empty());
}

TEST(RecordingContext, UnmatchedRestoreIsIgnored)
{
    RecordingContext ctx;
    ctx.translate(5, 5);
    // With nothing saved, the restore leaves the translation and the depth of zero alone.
    ctx.restoreGState();
    EXPECT_EQ(ctx.currentTransform(), AffineTransform::translation(5, 5));
    EXPECT_EQ(ctx.stateDepth(), 0u);
}

TEST(RecordingContext, DashBelongsToTheSavedStateAndAPathsOwnDashWins)
{
    RecordingContext ctx;
    ctx.saveGState();
    ctx.setLineDash({{2, 3}, 0});
    ctx.strokePath(Path::rect({0, 0, 1, 1}), Color::black());
    Path own = Path::rect({0, 0, 1, 1});
    own.setLineDash({{5, 1}, 1});
    // The dash set on the path itself takes precedence over the one in the context's state.
    ctx.strokePath(own, Color::black());
    ctx.restoreGState();
    ctx.strokePath(Path::rect({0, 0, 1, 1}), Color::black());

    const auto paints = ctx.paintOperations();
    ASSERT_EQ(paints.size(), 3u);
    EXPECT_EQ(paints[0].dash, (LineDash{{2, 3}, 0}));
    EXPECT_EQ(paints[1].dash, (LineDash{{5, 1}, 1}));
    // The dash belonged to the saved state, so the restore brings back a solid line.
    EXPECT_TRUE(paints[2].dash.isSolid());
}

TEST(RecordingContext, LayersAndStatesDoNotCloseEachOther)
{
    RecordingContext ctx;
    ctx.beginTransparencyLayer();
    // A layer counts toward the depth, so the ignored restore leaves it at 1.
    ctx.restoreGState(); // cannot close a layer
    EXPECT_EQ(ctx.stateDepth(), 1u);
    ctx.saveGState();
    // With a saved state on top the layer cannot end, so the depth stays at 2 until the state is
    // restored first.
    ctx.endTransparencyLayer(0.5); // cannot close a saved state
    EXPECT_EQ(ctx.stateDepth(), 2u);
    ctx.restoreGState();
    ctx.endTransparencyLayer(0.5);
    EXPECT_EQ(ctx.stateDepth(), 0u);
    EXPECT_EQ(ctx.operations().back().kind, Kind::endLayer);
    // The alpha passed to endTransparencyLayer is kept on the recorded endLayer operation.
    EXPECT_EQ(ctx.operations().back().alpha, 0.5);
}

TEST(RecordingContext, CurrentContextFollowsNestedScopes)
{
    EXPECT_EQ(GraphicsContext::current(), nullptr);
    RecordingContext outer, inner;
    {
        GraphicsContext::Scope a(&outer);
        EXPECT_EQ(GraphicsContext::current(), &outer);
        {
            GraphicsContext::Scope b(&inner);
            EXPECT_EQ(GraphicsContext::current(), &inner);
        }
        // Leaving the inner scope brings back the outer context rather than clearing it.
        EXPECT_EQ(GraphicsContext::current(), &outer);
    }
    EXPECT_EQ(GraphicsContext::current(), nullptr);
}

} // namespace
