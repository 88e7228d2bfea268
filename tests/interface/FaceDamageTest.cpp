// A knob that changes value, by automation or by a drag, and a meter tick damage only the part of
// the window they paint in: redrawing the last picture inside that damage alone gives the picture
// a whole redraw gives.

#include "tests/interface/ControllerFixture.h"
#include "tests/support/PictureDifference.h"

#include <algorithm>
#include <vector>

namespace
{

using platform::ui::CairoContext;
using platform::ui::ImageSurface;
using platform::ui::Point;
using platform::ui::Rect;

class FaceDamage : public yoxtest::ControllerFixture
{
protected:
    // The unit's face shown at 1024 x 680, its first picture, and no damage left.
    std::unique_ptr<ImageSurface> shownPicture()
    {
        makeUnit();
        show();
        lines();
        auto picture = render();
        window->takeDamage();
        return picture;
    }

    // Redraws `picture` inside the damage taken from the window; returns the damage.
    std::vector<Rect> redrawDamage(ImageSurface& picture)
    {
        const std::vector<Rect> damage = window->takeDamage();
        CairoContext ctx(picture);
        platform::ui::Path clip;
        for (const Rect& rect : damage)
            clip.append(platform::ui::Path::rect(rect));
        ctx.clipToPath(clip);
        window->layoutIfNeeded();
        window->display(ctx);
        return damage;
    }

    void expectSamePicture(const ImageSurface& redrawn, const char* how, int knob)
    {
        const auto whole = render();
        const auto [largest, pixels] = yoxtest::pictureDifference(redrawn, *whole);
        // The cached layers composite translucent edges in one step: a level or two on a few pixels.
        EXPECT_LE(largest, 2) << how << " knob " << knob;
        EXPECT_LT(pixels, 1024 * 680 / 200) << how << " knob " << knob;
    }

    // The window pixels the rectangles cover (overlaps counted once).
    double area(const std::vector<Rect>& rects) const
    {
        const int width = static_cast<int>(window->bounds().width);
        const int height = static_cast<int>(window->bounds().height);
        int covered = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                covered += std::any_of(rects.begin(), rects.end(),
                                       [&](const Rect& r) {
                                           return r.contains(Point{x + 0.5, y + 0.5});
                                       });
        return covered;
    }
};

const Point knobCentres[6] = {{84, 93}, {182, 93}, {329, 94}, {429, 94}, {84, 202}, {429, 207}};

TEST_F(FaceDamage, AutomationRedrawsOnlyTheKnobAndTheRedrawnPartMatchesAWholeRedraw)
{
    auto picture = shownPicture();
    for (int knob = 0; knob < 6; ++knob)
    {
        controller->mainView->setParameter(knob, 0.93f - 0.11f * float(knob));
        const std::vector<Rect> damage = redrawDamage(*picture);
        ASSERT_FALSE(damage.empty()) << knob;
        // A knob at rest is 99 x 99 design units of the 512 x 340 face, the threshold's with the
        // meter below it; at double size.
        EXPECT_LT(area(damage), (knob == 2 ? 0.22 : 0.08) * 1024 * 680) << knob;
        expectSamePicture(*picture, "automated", knob);
    }
    lines();
}

TEST_F(FaceDamage, ADragRedrawsOnlyTheGrownKnobWhileItMoves)
{
    auto picture = shownPicture();
    for (int knob = 0; knob < 6; ++knob)
    {
        const Point start = onFace(knobCentres[knob]);
        touch->down(start); // the knob grows: the whole face is drawn again
        redrawDamage(*picture);
        for (const double rise : {16.0, 40.0, -30.0})
        {
            touch->move({start.x, start.y - rise});
            const std::vector<Rect> damage = redrawDamage(*picture);
            ASSERT_FALSE(damage.empty()) << knob;
            EXPECT_LT(area(damage), (knob == 2 ? 0.26 : 0.12) * 1024 * 680) << knob;
            expectSamePicture(*picture, "dragged", knob);
        }
        touch->up({start.x, start.y + 30.0});
        redrawDamage(*picture);
        expectSamePicture(*picture, "released", knob);
        lines();
    }
}

TEST_F(FaceDamage, AMeterTickRedrawsOnlyTheMeter)
{
    auto picture = shownPicture();
    for (const auto& [reduction, peak] :
         {std::pair{0.3f, 0.9f}, std::pair{0.95f, 0.1f}, std::pair{0.0f, 1.0f}})
    {
        controller->displayView->setCompressionValues(reduction, 1.0f - reduction);
        controller->displayView->setOutputValues(peak, 1.0f - peak);
        const std::vector<Rect> damage = redrawDamage(*picture);
        ASSERT_FALSE(damage.empty());
        // The meter is 206 x 106 of the 512 x 340 face.
        EXPECT_LT(area(damage), 0.14 * 1024 * 680);
        expectSamePicture(*picture, "meter tick", -1);
    }
}

} // namespace
