#include "platform/ui/Path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{

using platform::ui::Path;
using platform::ui::Point;
using platform::ui::Rect;

void expectRectNear(const Rect& actual, const Rect& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
    EXPECT_NEAR(actual.width, expected.width, 1e-9);
    EXPECT_NEAR(actual.height, expected.height, 1e-9);
}

TEST(Path, ShapesSpanTheirRectangles)
{
    expectRectNear(Path::rect({16.5, 19.5, 480, 300}).bounds(), {16.5, 19.5, 480, 300});
    expectRectNear(Path::oval({21, 19.5, 50, 50}).bounds(), {21, 19.5, 50, 50});
    expectRectNear(Path::roundedRect({3, 3, 80, 32}, 3).bounds(), {3, 3, 80, 32});
    expectRectNear(Path::rect({10, 10, -5, -5}).bounds(), {5, 5, 5, 5});
}

TEST(Path, OvalPointsLieOnTheEllipse)
{
    const Path oval = Path::oval({0, 0, 40, 20});
    // The four curve ends are the ellipse's extreme points.
    for (const auto& e : oval.elements())
    {
        if (e.kind == Path::Element::Kind::close)
            continue;
        const Point p = e.endPoint();
        EXPECT_NEAR(std::pow((p.x - 20) / 20, 2) + std::pow((p.y - 10) / 10, 2), 1.0, 1e-12);
    }
}

TEST(Path, RoundedRectRadiusIsClampedToHalfTheShorterSide)
{
    const Path clamped = Path::roundedRect({0, 0, 10, 4}, 100);
    // With radius 2 the top edge runs from x = 2 to x = 8.
    ASSERT_GE(clamped.elements().size(), 2u);
    EXPECT_EQ(clamped.elements()[0].points[0], (Point{2, 0}));
    EXPECT_EQ(clamped.elements()[1].points[0], (Point{8, 0}));
    // Zero or a non-finite radius gives the plain rectangle.
    EXPECT_EQ(Path::roundedRect({0, 0, 10, 4}, 0).elements(), Path::rect({0, 0, 10, 4}).elements());
    EXPECT_EQ(Path::roundedRect({0, 0, 10, 4}, NAN).elements(), Path::rect({0, 0, 10, 4}).elements());
}

TEST(Path, ArcsRunInTheAskedDirection)
{
    struct Case
    {
        double start, end;
        bool clockwise;
        Point lastPoint;
        double maxY; // the lowest point reached tells the side the arc took
    } cases[] = {
        // Clockwise on screen from +x to -x passes through +y (down).
        {0, std::numbers::pi, true, {-10, 0}, 10},
        // Counter-clockwise takes the upper half.
        {0, std::numbers::pi, false, {-10, 0}, 0},
        // A whole turn ends where it began.
        {0, 2 * std::numbers::pi, true, {10, 0}, 10},
    };
    for (const auto& c : cases)
    {
        Path path;
        path.addArc({0, 0}, 10, c.start, c.end, c.clockwise);
        const Point last = path.elements().back().endPoint();
        EXPECT_NEAR(last.x, c.lastPoint.x, 1e-9);
        EXPECT_NEAR(last.y, c.lastPoint.y, 1e-9);
        EXPECT_NEAR(path.bounds().maxY(), c.maxY, 0.01);
    }
}

TEST(Path, ArcJoinsTheCurrentPointWithALine)
{
    Path path;
    path.moveTo({0, 0});
    path.addArc({20, 0}, 5, std::numbers::pi, 0, true);
    ASSERT_GE(path.elements().size(), 3u);
    EXPECT_EQ(path.elements()[1].kind, Path::Element::Kind::lineTo);
    EXPECT_NEAR(path.elements()[1].points[0].x, 15, 1e-12);
}

TEST(Path, ContainmentIsHalfOpenAndFollowsCurves)
{
    const Path r = Path::rect({39, 44, 90, 98});
    EXPECT_TRUE(r.contains({39, 44}));
    EXPECT_FALSE(r.contains({129, 100}));
    EXPECT_FALSE(r.contains({100, 142}));
    EXPECT_TRUE(r.contains({128.999, 141.999}));

    const Path oval = Path::oval({0, 0, 100, 100});
    EXPECT_TRUE(oval.contains({50, 50}));
    EXPECT_FALSE(oval.contains({3, 3})); // inside the box, outside the circle
    EXPECT_TRUE(oval.contains({50, 1}));

    EXPECT_FALSE(Path{}.contains({0, 0}));
}

TEST(Path, NonFinitePointsAreDetected)
{
    Path path;
    path.moveTo({0, 0});
    EXPECT_TRUE(path.isFinite());
    path.lineTo({NAN, 1});
    EXPECT_FALSE(path.isFinite());
}

} // namespace
