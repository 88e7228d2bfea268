// Where the appearance controls sit: at small, default and large views, shown by the long press and
// the contrast button, each control lies inside the view and over a part of the face where nothing
// of the face is drawn (at rest, and with every knob and button grown as while touched), draws
// only inside its own frame, and shows. The pictures go to test-output/. At the same sizes every
// text of the face is drawn whole: nothing of its ink is cut off by the box it is clipped to. At
// both ends of the brightness slider the buttons' titles read on their backing at 4.5:1 or more
// at half and at full alpha, and the slider's thumb lies inside its backing.

#include "kernel/GateParameters.h"
#include "platform/ui/RecordingContext.h"
#include "tests/interface/ControllerFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using platform::ui::CairoContext;
using platform::ui::Color;
using platform::ui::GestureRecognizerState;
using platform::ui::ImageSurface;
using platform::ui::Point;
using platform::ui::RecordingContext;
using platform::ui::Rect;
using platform::ui::Rgba8;

// A rectangle of whole pixels.
struct PixelBox
{
    int x0, y0, x1, y1; // x1, y1 past the end

    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The pixels a window rectangle touches, `grow` more on each side.
PixelBox pixelsOf(const Rect& r, int grow)
{
    return {static_cast<int>(std::floor(r.minX())) - grow, static_cast<int>(std::floor(r.minY())) - grow,
            static_cast<int>(std::ceil(r.maxX())) + grow, static_cast<int>(std::ceil(r.maxY())) + grow};
}

bool inside(const Rect& inner, const Rect& outer)
{
    return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
           inner.maxY() <= outer.maxY();
}

bool same(Rgba8 a, Rgba8 b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// The views the controls are tried at.
const struct ViewSize
{
    const char* name;
    double width, height;
} kSizes[] = {
    {"small", 512, 340},    // the design canvas at its own size
    {"host", 760, 516},     // the host window's plug-in area at its first size
    {"default", 1024, 680}, // the storyboard's size
    {"tall", 600, 900},     // fitted to the width, room above and below
    {"large", 1536, 1020},  // three times the design canvas
};

// WCAG's relative luminance of an sRGB colour and the contrast ratio of two.
double luminance(Rgba8 p)
{
    const auto linear = [](int c)
    {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(p.r) + 0.7152 * linear(p.g) + 0.0722 * linear(p.b);
}

double contrastRatio(Rgba8 a, Rgba8 b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The device pixels around a recorded text: its lines' box, as far again around it (more than any
// glyph reaches out of its line).
PixelBox aroundText(const RecordingContext::Operation& text)
{
    const Rect lines = text.deviceBounds();
    return pixelsOf(lines, static_cast<int>(std::ceil(std::max(lines.width, lines.height))));
}

// One recorded text painted again as it was drawn (its device transform, in opaque white on
// transparent black) into the pixels `box`, clipped to the clip it was drawn under or not clipped
// at all.
std::unique_ptr<ImageSurface> paintText(const RecordingContext::Operation& text, const PixelBox& box,
                                        bool clipped)
{
    auto surface = std::make_unique<ImageSurface>(box.x1 - box.x0, box.y1 - box.y0);
    CairoContext ctx(*surface);
    ctx.translate(-box.x0, -box.y0);
    if (clipped && text.clip)
        ctx.clipToRect(*text.clip);
    ctx.concat(text.transform);
    ctx.drawText(text.text, text.rect, text.font, Color::white(1.0), text.alignment);
    return surface;
}

class AppearanceControls : public yoxtest::ControllerFixture
{
protected:
    struct Control
    {
        const char* name;
        std::shared_ptr<platform::ui::View> view;
    };

    std::vector<Control> controls() const
    {
        return {{"contrast button", controller->contrastButton},
                {"freeze button", controller->freezeButton},
                {"brightness slider", controller->brightnessSlider}};
    }

    // A view's frame in window coordinates.
    static Rect inWindow(const platform::ui::View& view)
    {
        const Point origin = view.convertPointTo({0.0, 0.0}, nullptr);
        return {origin.x, origin.y, view.bounds().width, view.bounds().height};
    }

    // Every knob and button of the face grown as while touched, or all at rest.
    void growEverything(bool grown)
    {
        YOXGateViewBase& face = controller->mainView->baseClass();
        for (bool YOXGateViewBase::*active :
             {&YOXGateViewBase::isAttackActive, &YOXGateViewBase::isReleaseActive,
              &YOXGateViewBase::isThresholdActive, &YOXGateViewBase::isRatioActive,
              &YOXGateViewBase::isGainActive, &YOXGateViewBase::isMixActive, &YOXGateViewBase::isBypassActive,
              &YOXGateViewBase::isAuditionActive})
            face.*active = grown;
        controller->mainView->setNeedsDisplay();
    }
};

TEST_F(AppearanceControls, ClearOfTheFaceInsideTheViewAtEverySize)
{
    for (const auto& size : kSizes)
    {
        SCOPED_TRACE(size.name);
        controller = std::make_shared<AudioUnitViewController>();
        makeUnit();
        show(size.width, size.height);
        lines();
        // Meters and knobs at values that spread the needles and pointers.
        controller->displayView->setCompressionValues(0.9f, 0.1f);
        controller->displayView->setOutputValues(1.0f, 0.0f);
        controller->mainView->setParameter(kGateThreshold, 1.0f);
        controller->mainView->setParameter(kGateAttack, 0.0f);
        controller->mainView->setParameter(kGateMix, 1.0f);

        // The face alone, at rest and grown.
        const auto atRest = render();
        growEverything(true);
        const auto grown = render();
        growEverything(false);

        // The panel and the slider shown, as a long press and the contrast button show them.
        controller->onlongPressGesture(GestureRecognizerState::began);
        controller->onlongPressGesture(GestureRecognizerState::ended);
        controller->onContrastButton(*controller->contrastButton);
        for (const Control& control : controls())
            ASSERT_FALSE(control.view->isHidden()) << control.name;
        const auto shown = render();
        EXPECT_TRUE(shown->writePng(outputPath(std::string("appearance-controls-") + size.name + ".png")));

        // The panel's plain grey, read in the margin between the frame's edge and the face's
        // border line.
        const Point plainPoint = onFace({8.0, 170.0});
        const Rgba8 plain = atRest->pixel(static_cast<int>(plainPoint.x), static_cast<int>(plainPoint.y));
        const Rect view = controller->view()->bounds();
        const Rect face = controller->pluginView->frame();

        std::vector<PixelBox> allowed; // each control's pixels, one more around for anti-aliasing
        for (const Control& control : controls())
        {
            const Rect frame = inWindow(*control.view);
            EXPECT_TRUE(inside(frame, view)) << control.name << " outside the view";
            EXPECT_TRUE(inside(frame, face)) << control.name << " outside the face";
            // Nothing of the face is drawn under the control, one pixel around it included.
            const PixelBox under = pixelsOf(frame, 1);
            allowed.push_back(under);
            int faceHits = 0;
            for (int y = under.y0; y < under.y1; ++y)
                for (int x = under.x0; x < under.x1; ++x)
                    if (!same(atRest->pixel(x, y), plain) || !same(grown->pixel(x, y), plain))
                        ++faceHits;
            EXPECT_EQ(faceHits, 0) << control.name << " covers drawn pixels of the face";
            // It shows: the picture changes inside its frame.
            int drawn = 0;
            for (int y = under.y0; y < under.y1; ++y)
                for (int x = under.x0; x < under.x1; ++x)
                    if (!same(shown->pixel(x, y), atRest->pixel(x, y)))
                        ++drawn;
            EXPECT_GT(drawn, 20) << control.name << " is not drawn";
        }
        // The controls draw nothing outside their frames.
        int outside = 0;
        for (int y = 0; y < shown->height(); ++y)
            for (int x = 0; x < shown->width(); ++x)
                if (!same(shown->pixel(x, y), atRest->pixel(x, y)) &&
                    std::none_of(allowed.begin(), allowed.end(),
                                 [x, y](const PixelBox& box) { return box.contains(x, y); }))
                    ++outside;
        EXPECT_EQ(outside, 0) << "pixels changed outside the controls' frames";
    }
}

TEST_F(AppearanceControls, EveryTextOfTheFaceIsDrawnWholeAtEverySize)
{
    for (const auto& size : kSizes)
    {
        SCOPED_TRACE(size.name);
        controller = std::make_shared<AudioUnitViewController>();
        makeUnit();
        show(size.width, size.height);
        // Texts with descenders, every knob's value text too.
        controller->mainView->setParameter(kGateAttack, 0.0f);
        controller->mainView->setParameter(kGateMix, 1.0f);
        RecordingContext recording;
        window->display(recording);
        int texts = 0;
        bool gain = false;
        for (const auto& op : recording.operations())
        {
            if (op.kind != RecordingContext::Operation::Kind::text)
                continue;
            ++texts;
            gain = gain || op.text == "gain";
            const PixelBox box = aroundText(op);
            const auto whole = paintText(op, box, false);
            const auto drawn = paintText(op, box, true);
            // Ink lost under the clip (more than a level: a clip composites its edges in a step of
            // its own, which rounds a level either way).
            int ink = 0;
            int cut = 0;
            for (int y = 0; y < whole->height(); ++y)
                for (int x = 0; x < whole->width(); ++x)
                {
                    const int alpha = whole->pixel(x, y).a;
                    ink += alpha > 0;
                    cut += alpha - drawn->pixel(x, y).a > 1;
                }
            EXPECT_GT(ink, 0) << '"' << op.text << "\" draws nothing";
            EXPECT_EQ(cut, 0) << '"' << op.text << "\": pixels of its ink cut off by its box";
        }
        EXPECT_GE(texts, 16) << "six labels, six values, the buttons, the title and STEREO";
        EXPECT_TRUE(gain) << "the gain knob's label";
    }
}

TEST_F(AppearanceControls, TitlesReadOnTheirBackingAndTheThumbLiesInsideItAtBothEndsOfTheSlider)
{
    makeUnit();
    show();
    lines();
    // The panel and the slider shown; the contrast button is then at full alpha.
    controller->onlongPressGesture(GestureRecognizerState::began);
    controller->onlongPressGesture(GestureRecognizerState::ended);
    controller->onContrastButton(*controller->contrastButton);
    platform::ui::Slider& slider = *controller->brightnessSlider;
    const struct
    {
        const char* name;
        std::shared_ptr<platform::ui::Button> button;
    } titled[] = {{"contrast", controller->contrastButton}, {"freeze", controller->freezeButton}};
    for (const float end : {slider.minimumValue(), slider.maximumValue()})
    {
        slider.setValue(end);
        controller->onBrightnessSlider(slider);
        for (int state = 0; state < 2; ++state)
        {
            // Both buttons at half alpha, then at full alpha, as their actions leave them.
            for (const auto& [name, button] : titled)
                button->setAlpha(state == 0 ? 0.5 : 1.0);
            const auto picture = render();
            EXPECT_TRUE(picture->writePng(outputPath("appearance-titles-" + std::to_string(int(end)) + "-" +
                                                     std::to_string(state) + ".png")));
            for (const auto& [name, button] : titled)
            {
                SCOPED_TRACE(std::string(name) + " at brightness " + std::to_string(end) + ", alpha " +
                             std::to_string(button->alpha()));
                // The backing: the frame's pixel in its top-left corner, clear of the title. The
                // title: its pixel farthest from the backing (a stem's inside, fully covered).
                const PixelBox frame = pixelsOf(inWindow(*button), -2);
                const Rgba8 backing = picture->pixel(frame.x0, frame.y0);
                double best = 1.0;
                for (int y = frame.y0; y < frame.y1; ++y)
                    for (int x = frame.x0; x < frame.x1; ++x)
                        best = std::max(best, contrastRatio(picture->pixel(x, y), backing));
                EXPECT_GE(best, 4.5);
            }
            // The thumb at the slider's end lies inside the backing: the ring of pixels just
            // inside the slider's frame holds the backing alone.
            const PixelBox inner = pixelsOf(inWindow(slider), -1);
            const Rgba8 backing = picture->pixel(inner.x0, inner.y0);
            int onTheEdge = 0;
            for (int y = inner.y0; y < inner.y1; ++y)
                for (int x = inner.x0; x < inner.x1; ++x)
                {
                    const bool edge =
                        x == inner.x0 || x == inner.x1 - 1 || y == inner.y0 || y == inner.y1 - 1;
                    onTheEdge += edge && !same(picture->pixel(x, y), backing);
                }
            EXPECT_EQ(onTheEdge, 0) << "the thumb reaches the backing's edge at " << end;
        }
    }
}

TEST_F(AppearanceControls, FollowTheFaceWhenItMovesAndScales)
{
    show();
    const auto placeOnFace = [this](const platform::ui::View& control)
    {
        const Rect face = controller->pluginView->frame();
        const Rect frame = inWindow(control);
        return Rect{(frame.x - face.x) / face.width, (frame.y - face.y) / face.height,
                    frame.width / face.width, frame.height / face.height};
    };
    const Rect before = placeOnFace(*controller->brightnessSlider);
    controller->onPinchGesture(GestureRecognizerState::began, 1.0);
    controller->onPinchGesture(GestureRecognizerState::changed, 0.75);
    controller->onPinchGesture(GestureRecognizerState::ended, 0.75);
    controller->onPanGesture(GestureRecognizerState::began, {});
    controller->onPanGesture(GestureRecognizerState::changed, {40, 30});
    render();
    const Rect after = placeOnFace(*controller->brightnessSlider);
    EXPECT_NEAR(after.x, before.x, 1e-9);
    EXPECT_NEAR(after.y, before.y, 1e-9);
    EXPECT_NEAR(after.width, before.width, 1e-9);
    EXPECT_NEAR(after.height, before.height, 1e-9);
}

} // namespace
