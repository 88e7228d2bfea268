/*
 * Tests how a window gathers damage: the rectangles, in window coordinates, that need repainting
 * after views are marked. Marking a view calls the handler set with setNeedsPassesHandler.
 * takeDamage returns the rectangles gathered since the last call and empties the list. The fixture
 * takes the initial whole-window damage in SetUp, so each test starts with none.
 */
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace platform::ui;

namespace
{

// A window 400 x 300 holding a container at (50, 40) with one child at (10, 20) of 30 x 40; the
// passes handler counts its calls. The initial damage (the whole window) is taken.
struct DamageFixture : ::testing::Test
{
    void SetUp() override
    {
        window->addSubview(container);
        container->addSubview(child);
        // The tests expect one call after a single setNeedsDisplay, so the SetUp steps leave the
        // count at zero.
        window->setNeedsPassesHandler([this] { ++handlerCalls; });
        window->takeDamage();
    }

    std::shared_ptr<Window> window = View::create<Window>(Rect{0, 0, 400, 300});
    std::shared_ptr<View> container = View::create<View>(Rect{50, 40, 200, 150});
    std::shared_ptr<View> child = View::create<View>(Rect{10, 20, 30, 40});
    int handlerCalls = 0;
};

TEST_F(DamageFixture, RedrawingOneViewDamagesOnlyItsRectangleInWindowCoordinates)
{
    // The child's window rectangle is the container's origin (50, 40) plus the child's origin (10,
    // 20), at 30 x 40.
    child->setNeedsDisplay();
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(window->takeDamage(), (std::vector<Rect>{{60, 60, 30, 40}}));
    EXPECT_TRUE(window->takeDamage().empty()) << "taking the damage empties it";
}

TEST_F(DamageFixture, APartOfAViewDamagesOnlyThatPartCutAtTheViewsBounds)
{
    // The rectangle is cut to the child's 40-unit height, leaving 10 x 30 at (5, 10), then shifted
    // by (60, 60) into window coordinates.
    child->setNeedsDisplayInRect(Rect{5, 10, 10, 50}); // reaches below the child's 30 x 40
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_TRUE(child->needsDisplay());
    EXPECT_EQ(window->takeDamage(), (std::vector<Rect>{{65, 70, 10, 30}}));

    child->setNeedsDisplayInRect(Rect{100, 100, 10, 10}); // outside the child: nothing to draw
    EXPECT_TRUE(window->takeDamage().empty());
    child->setNeedsDisplayInRect(Rect{0, 0, NAN, 10}); // no usable part: the whole view
    EXPECT_EQ(window->takeDamage(), (std::vector<Rect>{{60, 60, 30, 40}}));
}

TEST_F(DamageFixture, TransformedViewsDamageTheirBoundingBoxCutAtTheWindow)
{
    child->setFrame(Rect{-20, -60, 30, 40}); // reaches above the window's top edge
    window->takeDamage();
    child->setNeedsDisplay();
    // The child at (-20, -60) sits at window (30, -20); cutting at the window's top edge leaves y
    // from 0 to 20.
    EXPECT_EQ(window->takeDamage(), (std::vector<Rect>{{30, 0, 30, 20}}));

    // The container doubles about its centre (150, 115); a 10 x 10 child at the container's
    // centre (100, 75) becomes 20 x 20 at the window's (150, 115).
    container->setTransform(AffineTransform::scale(2.0, 2.0));
    child->setFrame(Rect{100, 75, 10, 10});
    // The damage from the geometry changes is taken first, so only the setNeedsDisplay damage is
    // checked.
    window->takeDamage();
    child->setNeedsDisplay();
    EXPECT_EQ(window->takeDamage(), (std::vector<Rect>{{150, 115, 20, 20}}));
}

TEST_F(DamageFixture, ChangesOfGeometryVisibilityOrTreeDamageTheWholeWindow)
{
    // The changes accumulate across iterations: the child stays hidden and faded, and from the
    // fourth change on it is out of the tree. Each change must widen that iteration's damage to
    // exactly the window's bounds, whatever setNeedsDisplay added just before.
    const std::vector<std::function<void(DamageFixture&)>> changes = {
        [](DamageFixture& f) {
            f.child->setFrame(Rect{0, 0, 5, 5});
        },
        [](DamageFixture& f) { f.child->setHidden(true); },
        [](DamageFixture& f) { f.child->setAlpha(0.5); },
        [](DamageFixture& f) { f.child->removeFromSuperview(); },
        [](DamageFixture& f) {
            f.container->addSubview(View::create<View>(Rect{1, 1, 2, 2}));
        },
        [](DamageFixture& f) {
            f.window->setFrame(Rect{0, 0, 640, 480});
        },
    };
    for (std::size_t i = 0; i < changes.size(); ++i)
    {
        SCOPED_TRACE(i);
        child->setNeedsDisplay();
        changes[i](*this);
        EXPECT_EQ(window->takeDamage(), (std::vector<Rect>{window->bounds()}));
    }
}

TEST_F(DamageFixture, ManySmallDamagesAreKeptToAFewRectanglesThatCoverThemAll)
{
    std::vector<std::shared_ptr<View>> dots;
    for (int i = 0; i < 20; ++i)
    {
        dots.push_back(View::create<View>(Rect{10.0 * i, 5.0 * i, 4, 4}));
        window->addSubview(dots.back());
    }
    window->takeDamage();
    for (const auto& dot : dots)
    {
        dot->setNeedsDisplay();
    }
    const std::vector<Rect> damage = window->takeDamage();
    // The 20 dots may be merged into at most kMaxDamageRects rectangles, so the test checks
    // coverage, not equality: each dot must lie wholly inside one rectangle.
    EXPECT_LE(damage.size(), Window::kMaxDamageRects);
    for (const auto& dot : dots)
    {
        const Rect r = dot->frame();
        const bool covered =
            std::any_of(damage.begin(), damage.end(), [&](const Rect& d) { return d.intersection(r) == r; });
        EXPECT_TRUE(covered) << r.x << "," << r.y;
    }
}

} // namespace
