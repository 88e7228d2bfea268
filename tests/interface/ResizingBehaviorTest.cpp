/*
 * Checks apply, which places a design rectangle inside a target under one of four rules and can
 * also report the x and y scale. The results are tested against a table worked out for the 512 ×
 * 340 face canvas. Zero and negative sizes, the overhang of center, and the raw values and hash of
 * ResizingBehavior and ResizingBehavior0 are tested as well. Both types convert to each other
 * through the same raw values, 0 to 3.
 */
#include "interface/ResizingBehavior.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

using platform::ui::Rect;
using platform::ui::Size;

constexpr Rect canvas{0, 0, 512, 340};

// Example with a 256 × 680 target, where the factors are 0.5 and 2. aspectFit takes 0.5, giving
// 256 × 170 at y = (680 - 170) / 2 = 255. aspectFill takes 2, giving 1024 × 680 at x = (256 -
// 1024) / 2 = -384. stretch keeps both factors, and center keeps 512 × 340 at (-128, 170).
struct Cell
{
    Rect target;
    ResizingBehavior0 behavior;
    Rect fitted;
    Size scale;
};

// The worked results for the 512 x 340 canvas: four targets by four behaviours.
const Cell worked[] = {
    {{0, 0, 256, 680}, ResizingBehavior0::aspectFit, {0, 255, 256, 170}, {0.5, 0.5}},
    {{0, 0, 256, 680}, ResizingBehavior0::aspectFill, {-384, 0, 1024, 680}, {2, 2}},
    {{0, 0, 256, 680}, ResizingBehavior0::stretch, {0, 0, 256, 680}, {0.5, 2}},
    {{0, 0, 256, 680}, ResizingBehavior0::center, {-128, 170, 512, 340}, {1, 1}},
    {{0, 0, 256, 340}, ResizingBehavior0::aspectFit, {0, 85, 256, 170}, {0.5, 0.5}},
    {{0, 0, 256, 340}, ResizingBehavior0::aspectFill, {-128, 0, 512, 340}, {1, 1}},
    {{0, 0, 256, 340}, ResizingBehavior0::stretch, {0, 0, 256, 340}, {0.5, 1}},
    {{0, 0, 256, 340}, ResizingBehavior0::center, {-128, 0, 512, 340}, {1, 1}},
    {{10, 20, 1024, 340}, ResizingBehavior0::aspectFit, {266, 20, 512, 340}, {1, 1}},
    {{10, 20, 1024, 340}, ResizingBehavior0::aspectFill, {10, -150, 1024, 680}, {2, 2}},
    {{10, 20, 1024, 340}, ResizingBehavior0::stretch, {10, 20, 1024, 340}, {2, 1}},
    {{10, 20, 1024, 340}, ResizingBehavior0::center, {266, 20, 512, 340}, {1, 1}},
    {{0, 0, 512, 340}, ResizingBehavior0::aspectFit, {0, 0, 512, 340}, {1, 1}},
    {{0, 0, 512, 340}, ResizingBehavior0::aspectFill, {0, 0, 512, 340}, {1, 1}},
    {{0, 0, 512, 340}, ResizingBehavior0::stretch, {0, 0, 512, 340}, {1, 1}},
    {{0, 0, 512, 340}, ResizingBehavior0::center, {0, 0, 512, 340}, {1, 1}},
};

TEST(ResizingBehavior, WorkedTableForTheFaceCanvas)
{
    for (const Cell& cell : worked)
    {
        // The preset -7s show that apply overwrites both factors rather than leaving them.
        Size scale{-7, -7};
        EXPECT_EQ(apply(cell.behavior, canvas, cell.target, scale), cell.fitted)
            << "behaviour " << rawValue(cell.behavior) << " into " << cell.target.width << "x"
            << cell.target.height;
        EXPECT_EQ(scale, cell.scale) << "behaviour " << rawValue(cell.behavior);
        // Both names of the rule and both forms give the same rectangle.
        const auto plain = static_cast<ResizingBehavior>(rawValue(cell.behavior));
        // Both the form without a scale and the form with one give the table's rectangle.
        EXPECT_EQ(apply(plain, canvas, cell.target), cell.fitted);
        Size plainScale;
        EXPECT_EQ(apply(plain, canvas, cell.target, plainScale), cell.fitted);
        EXPECT_EQ(plainScale, cell.scale);
    }
}

TEST(ResizingBehavior, EqualOrZeroTargetReturnsTheRectAtScaleOne)
{
    // Both a target equal to the canvas and the default empty rectangle return the canvas with
    // scale 1 by 1, even under stretch.
    for (const Rect& target : {canvas, Rect{}})
    {
        Size scale{0, 0};
        EXPECT_EQ(apply(ResizingBehavior0::stretch, canvas, target, scale), canvas);
        EXPECT_EQ(scale, (Size{1, 1}));
    }
    // A zero-size target away from the origin is not the zero rectangle: its factors are 0.
    Size scale;
    EXPECT_EQ(apply(ResizingBehavior0::aspectFit, canvas, Rect{5, 5, 0, 0}, scale), (Rect{5, 5, 0, 0}));
    EXPECT_EQ(scale, (Size{0, 0}));
}

TEST(ResizingBehavior, NegativeSizesAreStandardizedFirst)
{
    // A design rectangle of width -512 scales as its standardised form and comes out non-negative.
    Size scale;
    // The design rectangle (512, 0, -512, 340) is first standardised to (0, 0, 512, 340). It then
    // fits at 0.5 as in the table.
    const Rect fitted =
        apply(ResizingBehavior::aspectFit, Rect{512, 0, -512, 340}, Rect{0, 0, 256, 340}, scale);
    EXPECT_EQ(fitted, (Rect{0, 85, 256, 170}));
    EXPECT_EQ(scale, (Size{0.5, 0.5}));
    // A target with a negative width fits into its standardised form.
    EXPECT_EQ(apply(ResizingBehavior::stretch, canvas, Rect{256, 0, -256, 340}), (Rect{0, 0, 256, 340}));
}

TEST(ResizingBehavior, CenterKeepsTheSizeAndCanOverhang)
{
    // Centering 512 × 340 in 100 × 100 gives x = (100 - 512) / 2 = -206 and y = (100 - 340) / 2 =
    // -120.
    const Rect fitted = apply(ResizingBehavior::center, canvas, Rect{0, 0, 100, 100});
    EXPECT_EQ(fitted, (Rect{-206, -120, 512, 340}));
}

TEST(ResizingBehavior, RawValuesAndHash)
{
    EXPECT_EQ(resizingBehaviorFromRaw<ResizingBehavior>(2), ResizingBehavior::stretch);
    EXPECT_EQ(resizingBehaviorFromRaw<ResizingBehavior0>(0), ResizingBehavior0::aspectFit);
    // Anything outside 0 to 3, including both int64 extremes, gives an empty optional for both
    // types.
    for (std::int64_t bad : {std::int64_t{4}, std::int64_t{-1}, INT64_MIN, INT64_MAX})
    {
        EXPECT_FALSE(resizingBehaviorFromRaw<ResizingBehavior>(bad).has_value()) << bad;
        EXPECT_FALSE(resizingBehaviorFromRaw<ResizingBehavior0>(bad).has_value()) << bad;
    }
    EXPECT_EQ(rawValue(ResizingBehavior::center), 3);
    EXPECT_EQ(rawValue(ResizingBehavior0::aspectFill), 1);
    // A behaviour hashes the same as its raw value as an int64.
    EXPECT_EQ(std::hash<ResizingBehavior>{}(ResizingBehavior::stretch), std::hash<std::int64_t>{}(2));
}

} // namespace
