// The parts of an image that hold anything, against a slow reference that looks at every pixel,
// and the copy of one image's pixels into another.

#include "platform/ui/ImageSurface.h"
#include "platform/ui/CairoContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{

using platform::ui::CairoContext;
using platform::ui::Color;
using platform::ui::ImageSurface;
using platform::ui::Rect;
using platform::ui::Rgba8;

// Slow and obvious: a tile is used when any of its pixels has any alpha; runs are the used tiles
// side by side in a row of tiles, cut to the image.
std::vector<Rect> referenceRuns(const ImageSurface& image, int tile)
{
    std::vector<Rect> runs;
    // Rounds up: width 33 with tile 16 gives 3 tiles across, the last one a single pixel wide.
    const int across = (image.width() + tile - 1) / tile;
    for (int ty = 0; ty < image.height(); ty += tile)
    {
        // Clamps the last row of tiles: height 47 with tile 16 gives rows starting at 0, 16 and
        // 32, and the last one is 15 pixels tall.
        const int bottom = std::min(ty + tile, image.height());
        // The flags are rebuilt for every row of tiles, so runs never join across rows.
        std::vector<bool> used(static_cast<std::size_t>(across), false);
        for (int t = 0; t < across; ++t)
            for (int y = ty; y < bottom; ++y)
                for (int x = t * tile; x < std::min((t + 1) * tile, image.width()); ++x)
                    if (image.pixel(x, y).a != 0)
                        used[std::size_t(t)] = true;
        // The header has no increment because both branches advance t: the skip by one, the run by
        // its full length.
        for (int t = 0; t < across;)
        {
            if (!used[std::size_t(t)])
            {
                ++t;
                continue;
            }
            const int start = t;
            while (t < across && used[std::size_t(t)])
                ++t;
            const int left = start * tile;
            // A run that ends at the last tile is cut to the image: width 33 with tile 16 gives a
            // last run ending at 33, not 48.
            const int right = std::min(t * tile, image.width());
            runs.push_back({double(left), double(ty), double(right - left), double(bottom - ty)});
        }
    }
    return runs;
}

// A few small specks and blocks of any alpha (the faintest included) at random places.
void scatter(ImageSurface& image, std::mt19937& random, int count)
{
    CairoContext ctx(image);
    // Positions are floored below, so the blocks sit on whole pixels and the reference sees
    // exactly the pixels that were drawn; a block may still reach past the image's edge.
    std::uniform_real_distribution<double> x(0.0, image.width());
    std::uniform_real_distribution<double> y(0.0, image.height());
    std::uniform_int_distribution<int> side(1, 40);
    // Alpha runs from 1 to 255, so a block is never fully transparent, and the faintest case,
    // 1/255, must still mark its tiles as used.
    std::uniform_int_distribution<int> alpha(1, 255);
    for (int i = 0; i < count; ++i)
        ctx.fillRect(
            {std::floor(x(random)), std::floor(y(random)), double(side(random)), double(side(random))},
            Color::rgba(0.5, 0.2, 0.9, alpha(random) / 255.0));
}

TEST(ImageSurface, UsedRunsMatchAScanOfEveryPixel)
{
    const struct
    {
        int width, height, tile, specks;
    } cases[] = {
        {1, 1, 16, 1},      {15, 17, 16, 2}, {16, 16, 16, 1}, {33, 47, 16, 3}, {100, 37, 16, 6},
        {517, 349, 16, 25}, {64, 64, 1, 4},  {70, 50, 5, 5},  {40, 40, 64, 1}, {200, 120, 16, 0},
    };
    // A fixed seed makes every case draw the same blocks on each run.
    std::mt19937 random(7);
    // The same vector is reused for every case, so findUsedRuns must replace its contents, not
    // append to them.
    std::vector<Rect> runs;
    for (const auto& c : cases)
    {
        ImageSurface image(c.width, c.height);
        scatter(image, random, c.specks);
        image.findUsedRuns(c.tile, runs);
        EXPECT_EQ(runs, referenceRuns(image, c.tile)) << c.width << "x" << c.height << " tile " << c.tile;
        if (c.specks == 0)
        {
            EXPECT_TRUE(runs.empty());
        }
    }
}

TEST(ImageSurface, AFullImageIsOneRunPerRowOfTilesAndNothingHasNoRuns)
{
    ImageSurface image(50, 40);
    // Alpha 1/255 is the faintest non-zero value. With tile 16 the 40 rows give three rows of
    // tiles (16, 16 and 8 tall), and each row is one run 50 wide, because the fourth tile is cut
    // from 64 to 50.
    image.fill(Color::rgba(0.0, 0.0, 0.0, 1.0 / 255.0));
    // The vector is filled in advance so the check shows that old contents are removed.
    std::vector<Rect> runs{{1, 2, 3, 4}};
    image.findUsedRuns(16, runs);
    EXPECT_EQ(runs, (std::vector<Rect>{{0, 0, 50, 16}, {0, 16, 50, 16}, {0, 32, 50, 8}}));

    ImageSurface invalid(0, 0);
    invalid.findUsedRuns(16, runs);
    EXPECT_TRUE(runs.empty()) << "an invalid surface has no runs";
    // A valid image with tile 0 must also clear the vector left by the call above.
    image.findUsedRuns(0, runs);
    EXPECT_TRUE(runs.empty()) << "a tile below one pixel finds nothing";
}

TEST(ImageSurface, CopyPixelsReplacesEveryPixelWithTheSourcesOrTransparentBeyondIt)
{
    ImageSurface source(20, 10);
    source.fill(Color::rgba(1.0, 0.0, 0.0, 0.5));
    ImageSurface target(30, 12);
    target.fill(Color::white(1.0));

    target.copyPixels(source);
    // An alpha of 0.5 × 255 = 127.5 is stored as 128, and the white under it leaves no trace.
    EXPECT_EQ(target.pixel(0, 0), (Rgba8{255, 0, 0, 128})) << "replaced, not composited over white";
    EXPECT_EQ(target.pixel(19, 9), (Rgba8{255, 0, 0, 128}));
    // Column 20 and row 10 are the first just past the 20 × 10 source.
    EXPECT_EQ(target.pixel(20, 0), Rgba8{}) << "beyond the source";
    EXPECT_EQ(target.pixel(0, 10), Rgba8{});

    ImageSurface invalid(0, 0);
    target.copyPixels(invalid);
    EXPECT_EQ(target.pixel(0, 0), (Rgba8{255, 0, 0, 128})) << "an invalid source changes nothing";
    invalid.copyPixels(source); // and an invalid target takes nothing
    EXPECT_FALSE(invalid.isValid());
}

TEST(ImageSurface, ItsContextDrawsIntoIt)
{
    ImageSurface image(10, 10);
    {
        // The braces end the context's life before the pixels are read, so the reads see whatever
        // it drew.
        const auto ctx = image.makeContext();
        ASSERT_NE(ctx, nullptr);
        EXPECT_TRUE(ctx->copiesImagePixels());
        ctx->fillRect({2, 2, 3, 3}, Color::white(1.0));
    }
    // The rectangle covers x and y from 2 up to 5, so (3, 3) is white and (6, 6) is untouched.
    EXPECT_EQ(image.pixel(3, 3), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(image.pixel(6, 6), Rgba8{});
}

} // namespace
