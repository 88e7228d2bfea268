/*
 * Tests the rectangle and affine-transform value types. The checks cover how negative sizes are
 * standardised, half-open containment, intersection of rectangles that only touch, the order in
 * which transform steps compose, the direction of rotation in a y-down space, invertibility, and
 * the bounding box of a transformed rectangle. Results are compared exactly where the arithmetic
 * is exact, and with a tolerance where the sine and cosine of π/2 leave rounding.
 */
#include "platform/ui/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{

using platform::ui::AffineTransform;
using platform::ui::Point;
using platform::ui::Rect;

TEST(Geometry, StandardizedMakesTheSizeNonNegativeAndMovesTheOrigin)
{
    // The origin moves by the negative size: 10 − 4 = 6 and 20 − 6 = 14.
    EXPECT_EQ((Rect{10, 20, -4, -6}.standardized()), (Rect{6, 14, 4, 6}));
    EXPECT_EQ((Rect{10, 20, 4, -6}.standardized()), (Rect{10, 14, 4, 6}));
    EXPECT_EQ((Rect{1, 2, 3, 4}.standardized()), (Rect{1, 2, 3, 4}));
    const Rect flipped{10, 20, -4, -6};
    // For a negative width, maxX is the origin itself, the larger of the two edges.
    EXPECT_EQ(flipped.maxX(), 10);
    EXPECT_EQ(flipped.maxY(), 20);
}

TEST(Geometry, ContainmentIsHalfOpenOnEveryEdge)
{
    const Rect r{10, 20, 30, 40};
    struct Case
    {
        Point p;
        bool inside;
    } cases[] = {
        {{10, 20}, true},     {{39.999, 59.999}, true}, {{40, 30}, false}, {{20, 60}, false},
        {{9.999, 30}, false}, {{20, 19.999}, false},    {{25, 40}, true},  {{NAN, 30}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.contains(c.p), c.inside) << c.p.x << ", " << c.p.y;
    // A negative size holds the same points as its standardised form.
    EXPECT_TRUE((Rect{40, 60, -30, -40}.contains({10, 20})));
    EXPECT_FALSE((Rect{40, 60, -30, -40}.contains({40, 60})));
    // A zero-sized rect contains nothing, not even its own origin.
    EXPECT_FALSE(Rect{}.contains({0, 0}));
}

TEST(Geometry, RectanglesSharingAnEdgeDoNotIntersect)
{
    const Rect left{0, 0, 10, 10};
    // Sharing the edge x = 10 is not an intersection, while an overlap of 0.5 is.
    EXPECT_FALSE(left.intersects({10, 0, 10, 10}));
    EXPECT_TRUE(left.intersects({9.5, 0, 10, 10}));
    EXPECT_EQ(left.intersection({5, 5, 10, 10}), (Rect{5, 5, 5, 5}));
    // Disjoint rectangles intersect in a default-constructed Rect, and their union spans from (0,
    // 0) to (21, 21).
    EXPECT_EQ(left.intersection({20, 20, 1, 1}), Rect{});
    EXPECT_EQ(left.unionWith({20, 20, 1, 1}), (Rect{0, 0, 21, 21}));
}

TEST(Geometry, TransformStepsActFirstInUserSpace)
{
    // translate then scale, as a drawing context does: a user point is scaled, then moved.
    const AffineTransform t = AffineTransform{}.translated(10, 20).scaled(2, 3);
    // (1, 1) is scaled to (2, 3) first and then moved to (12, 23).
    EXPECT_EQ(t.apply(Point{1, 1}), (Point{12, 23}));
    const AffineTransform inverse = t.inverted();
    const Point back = inverse.apply(Point{12, 23});
    EXPECT_NEAR(back.x, 1, 1e-12);
    EXPECT_NEAR(back.y, 1, 1e-12);
}

TEST(Geometry, PositiveRotationTurnsClockwiseOnScreen)
{
    // y grows down: a quarter turn takes +x to +y (down on screen).
    const Point p = AffineTransform::rotation(std::numbers::pi / 2).apply(Point{1, 0});
    // A tolerance is needed because cos(π/2) in double precision is a tiny nonzero value.
    EXPECT_NEAR(p.x, 0, 1e-15);
    EXPECT_NEAR(p.y, 1, 1e-15);
}

TEST(Geometry, SingularOrNonFiniteTransformsAreNotInvertible)
{
    EXPECT_TRUE(AffineTransform::scale(2, 0.5).isInvertible());
    EXPECT_FALSE(AffineTransform::scale(0, 1).isInvertible());
    // The determinant 1e-200 × 1e-200 underflows to zero in doubles.
    EXPECT_FALSE(AffineTransform::scale(1e-200, 1e-200).isInvertible());
    EXPECT_FALSE(AffineTransform::scale(NAN, 1).isInvertible());
    EXPECT_FALSE(AffineTransform::translation(INFINITY, 0).isInvertible());
}

TEST(Geometry, TransformedRectIsTheBoxOfItsCorners)
{
    const Rect r{0, 0, 10, 20};
    EXPECT_EQ(r.applying(AffineTransform::translation(5, 5).scaled(2, 2)), (Rect{5, 5, 20, 40}));
    // The corners map (x, y) to (−y, x), giving (0, 0), (0, 10), (−20, 0) and (−20, 10). Their box
    // starts at (−20, 0) and is 20 wide and 10 high.
    const Rect turned = r.applying(AffineTransform::rotation(std::numbers::pi / 2));
    EXPECT_NEAR(turned.x, -20, 1e-12);
    EXPECT_NEAR(turned.y, 0, 1e-12);
    EXPECT_NEAR(turned.width, 20, 1e-12);
    EXPECT_NEAR(turned.height, 10, 1e-12);
}

} // namespace
