/*
 * Checks the view that wraps the frame painter. A render fills the panel inset by 2 in the default
 * grey 0.15, which is stored as a float. The main colour is carried but never drawn. A contrast
 * set later shows only at the next redraw. draw(rect) paints into the given rectangle even when
 * the view is hidden, and an empty view draws nothing.
 */
#include "interface/PluginFrameEx.h"

#include "FaceRecording.h"
#include "platform/ui/CairoContext.h"

#include <gtest/gtest.h>

namespace
{

using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::RecordingContext;
using platform::ui::Rect;
using yoxtest::Operation;
using yoxtest::OpKind;

// Renders the view as the display pass does and returns its one fill.
std::vector<Operation> fills(PluginFrameEx& view)
{
    RecordingContext ctx;
    // render takes the context as an argument, so no Scope is needed here as it is in record.
    view.render(ctx);
    return yoxtest::only(ctx.operations(), OpKind::fill);
}

TEST(PluginFrameEx, DrawsItsPanelAtTheViewsContrast)
{
    auto view = platform::ui::View::create<PluginFrameEx>(Rect{0, 0, 300, 200});
    const auto drawn = fills(*view);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].deviceBounds(), (Rect{2, 2, 296, 196}));
    // The expected grey is 0.15f widened to double, because the contrast passes through a float
    // before the painter sees it.
    EXPECT_EQ(drawn[0].color, Color::white(static_cast<double>(0.15f)));
    EXPECT_EQ(view->baseClass().contrast, static_cast<double>(0.15f));
}

TEST(PluginFrameEx, ContrastShowsAtTheNextRedrawOnly)
{
    auto view = platform::ui::View::create<PluginFrameEx>(Rect{0, 0, 300, 200});
    fills(*view);
    EXPECT_FALSE(view->needsDisplay());
    view->setContrast(0.6f);
    // No redraw is requested, and the painter keeps what it last drew with.
    EXPECT_FALSE(view->needsDisplay());
    EXPECT_EQ(view->baseClass().contrast, static_cast<double>(0.15f));
    // The painter takes the new contrast during this render, not at setContrast.
    view->setNeedsDisplay();
    const auto drawn = fills(*view);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].color, Color::white(static_cast<double>(0.6f)));
}

TEST(PluginFrameEx, MainColorIsCarriedButNotDrawn)
{
    auto plain = platform::ui::View::create<PluginFrameEx>(Rect{0, 0, 300, 200});
    auto tinted = platform::ui::View::create<PluginFrameEx>(Rect{0, 0, 300, 200});
    tinted->setMainColor(Color::rgba(1, 0, 0, 1));
    EXPECT_EQ(fills(*plain), fills(*tinted));
    EXPECT_EQ(tinted->baseClass().mainColor, Color::rgba(1, 0, 0, 1));
}

TEST(PluginFrameEx, DrawsIntoTheRectanglePassedEvenWhenHidden)
{
    auto view = platform::ui::View::create<PluginFrameEx>(Rect{0, 0, 300, 200});
    view->setHidden(true);
    // draw uses the context that record makes current, and ignores both the view's hidden flag and
    // its own frame.
    const auto ops = yoxtest::record([&] { view->draw({10, 20, 100, 50}); });
    const auto drawn = yoxtest::only(ops, OpKind::fill);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].deviceBounds(), (Rect{12, 22, 96, 46}));
}

TEST(PluginFrameEx, EmptyViewDrawsNothing)
{
    auto view = platform::ui::View::create<PluginFrameEx>(Rect{5, 5, 0, 0});
    EXPECT_TRUE(fills(*view).empty());
}

} // namespace
