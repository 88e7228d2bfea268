/*
 * Checks the frame painter through a recording context. For each of the four resizing behaviours
 * it fills one rounded rectangle, inset by 2 with corner radius 4, strokes nothing and leaves
 * viewScale at 1 by 1. The grey comes from contrast, and mainColor does not change what is drawn.
 * Empty, non-finite or too-small frames draw no fill, and drawing outside a recording scope leaves
 * the painter unchanged.
 */
#include "interface/PluginFrameBaseEx.h"

#include "FaceRecording.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using platform::ui::Color;
using platform::ui::Path;
using platform::ui::Rect;
using platform::ui::Size;
using yoxtest::Operation;
using yoxtest::OpKind;

// The draw runs inside record's context scope, so every operation it makes ends up in the returned
// list.
std::vector<Operation> drawFrame(PluginFrameBaseEx& painter, const Rect& frame,
                                 ResizingBehavior behavior = ResizingBehavior::aspectFit)
{
    return yoxtest::record([&] { painter.draw(frame, behavior); });
}

TEST(PluginFrameBaseEx, FillsARoundedRectangleInsetByTwo)
{
    struct Case
    {
        Rect frame;
        Rect fill; // device space
    } cases[] = {
        {{0, 0, 300, 200}, {2, 2, 296, 196}},
        {{10, 20, 100, 50}, {12, 22, 96, 46}},
        {{0, 0, 512, 384}, {2, 2, 508, 380}},
        {{-10, 30, 100, 50}, {-8, 32, 96, 46}},
    };
    for (const Case& c : cases)
        for (ResizingBehavior behavior : {ResizingBehavior::aspectFit, ResizingBehavior::aspectFill,
                                          ResizingBehavior::stretch, ResizingBehavior::center})
        {
            PluginFrameBaseEx painter;
            const auto ops = drawFrame(painter, c.frame, behavior);
            const auto fills = yoxtest::only(ops, OpKind::fill);
            ASSERT_EQ(fills.size(), 1u);
            EXPECT_TRUE(yoxtest::only(ops, OpKind::stroke).empty());
            EXPECT_EQ(fills[0].deviceBounds(), c.fill);
            // The path is built in frame-local coordinates, and deviceBounds adds the frame
            // origin. For example, frame (10, 20, 100, 50) gives local (2, 2, 96, 46) and device
            // (12, 22, 96, 46).
            const Rect local{2, 2, c.frame.width - 4, c.frame.height - 4};
            EXPECT_EQ(fills[0].path.elements(), Path::roundedRect(local, 4).elements());
            EXPECT_EQ(fills[0].color, Color::white(0.25));
            EXPECT_EQ(painter.viewScale, (Size{1, 1}));
        }
}

TEST(PluginFrameBaseEx, ContrastSetsTheGreyAndMainColorIsNotDrawn)
{
    PluginFrameBaseEx painter;
    painter.contrast = 0.6;
    // With contrast 0.6 the grey is 0.6 in each channel at full alpha. Setting a red mainColor
    // leaves the recorded operations identical.
    const auto grey = drawFrame(painter, {0, 0, 300, 200});
    EXPECT_EQ(yoxtest::only(grey, OpKind::fill).front().color, (Color{0.6, 0.6, 0.6, 1}));
    painter.mainColor = Color::rgba(1, 0, 0, 1);
    EXPECT_EQ(drawFrame(painter, {0, 0, 300, 200}), grey);
}

TEST(PluginFrameBaseEx, EmptyOrTinyFramesDrawNothing)
{
    // Widths of 4 and 3 leave no room after a 2-unit inset on each side.
    const Rect frames[] = {{0, 0, 0, 0},         {10, 20, 0, 50}, {10, 20, 100, 0}, {0, 0, NAN, 10},
                           {0, 0, INFINITY, 10}, {0, 0, 4, 100},  {5, 5, 3, 3}};
    for (const Rect& frame : frames)
    {
        PluginFrameBaseEx painter;
        painter.viewScale = {7, 7};
        const auto ops = drawFrame(painter, frame);
        EXPECT_TRUE(yoxtest::only(ops, OpKind::fill).empty()) << frame.x << " " << frame.width;
        // viewScale must stay untouched only for empty or non-finite frames. For tiny finite
        // frames the test does not check it.
        if (!frame.isFinite() || frame.isEmpty())
        {
            EXPECT_EQ(painter.viewScale, (Size{7, 7})) << frame.width;
        }
    }
}

TEST(PluginFrameBaseEx, SmallFrameClampsTheCornerRadius)
{
    PluginFrameBaseEx painter;
    const auto ops = drawFrame(painter, {0, 0, 10, 100});
    const Operation fill = yoxtest::only(ops, OpKind::fill).front();
    // A 10-wide frame leaves 6 after the inset, and the corner radius drops from 4 to 3, half that
    // width.
    EXPECT_EQ(fill.path.elements(), Path::roundedRect({2, 2, 6, 96}, 3).elements());
}

TEST(PluginFrameBaseEx, WithoutAContextNothingHappens)
{
    PluginFrameBaseEx painter;
    painter.viewScale = {3, 3};
    // No context scope is set, so draw leaves viewScale at the {3, 3} set above.
    painter.draw({10, 10, 100, 100});
    EXPECT_EQ(painter.viewScale, (Size{3, 3}));
}

} // namespace
