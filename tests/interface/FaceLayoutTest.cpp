// The face's layout rule, the move and scale gestures, the re-fit, and the appearance controls:
// the handlers driven with chosen recogniser states, then a few gestures end to end through the
// window's recognisers.

#include "tests/interface/ControllerFixture.h"

#include <cmath>

namespace
{

using platform::ui::GestureRecognizerState;
using platform::ui::Point;
using platform::ui::Rect;

class FaceLayout : public yoxtest::ControllerFixture
{
protected:
    Rect face() const { return controller->pluginView->frame(); }
};

TEST_F(FaceLayout, FitTable)
{
    const struct
    {
        double w, h;
        bool fitToHeight;
        Rect expected;
    } rows[] = {
        {1024, 680, true, {0, 0, 1024, 680}},
        {600, 600, true, {0, 100.78125, 600, 398.4375}},
        {800, 700, true, {400 - 700 / 0.6640625 / 2, 0, 700 / 0.6640625, 700}},
        {1000, 500, false, {0, -82.03125, 1000, 664.0625}},
        {300, 900, true, {0, 450 - 99.609375, 300, 199.21875}},
    };
    for (const auto& row : rows)
    {
        controller = std::make_shared<AudioUnitViewController>();
        controller->fitToHeight = row.fitToHeight;
        show(row.w, row.h);
        EXPECT_EQ(face(), row.expected) << row.w << "x" << row.h;
        // The face keeps its aspect ratio and is drawn at that scale.
        EXPECT_DOUBLE_EQ(controller->mainView->baseClass().viewScale.width, row.expected.width / 512.0);
    }
    EXPECT_NEAR(rows[2].expected.x, -127.0588, 1e-3);
}

TEST_F(FaceLayout, HostResizeRefitsAtTheNextLayoutPass)
{
    show();
    window->setFrame({0, 0, 600, 600});
    render();
    EXPECT_EQ(face(), (Rect{0, 100.78125, 600, 398.4375}));
}

TEST_F(FaceLayout, PanMovesAndTheLayoutPassPutsItBack)
{
    show();
    controller->onPanGesture(GestureRecognizerState::began, {});
    controller->onPanGesture(GestureRecognizerState::changed, {30, -20});
    EXPECT_EQ(face(), (Rect{30, -20, 1024, 680}));
    controller->view()->setNeedsLayout();
    render();
    EXPECT_EQ(face(), (Rect{30, -20, 1024, 680})); // locked while the gesture lasts
    controller->onPanGesture(GestureRecognizerState::ended, {30, -20});
    EXPECT_EQ(controller->controlFrame(), (Rect{30, -20, 1024, 680}));
    controller->view()->setNeedsLayout();
    render();
    EXPECT_EQ(face(), (Rect{0, 0, 1024, 680}));
}

TEST_F(FaceLayout, PinchBoundaries)
{
    show();
    // Scale about the centre (512, 340) of a 1024-wide face: widths 127.99, 128, 2048, 2048.01;
    // a refused width leaves the last accepted frame.
    const struct
    {
        double scale;
        double width;
    } rows[] = {{127.99 / 1024, 512}, {128.0 / 1024, 128}, {2048.0 / 1024, 2048}, {2048.01 / 1024, 2048}};
    controller->onPinchGesture(GestureRecognizerState::began, 1.0);
    controller->onPinchGesture(GestureRecognizerState::changed, 0.5);
    EXPECT_EQ(face(), (Rect{256, 170, 512, 340}));
    for (const auto& row : rows)
    {
        controller->onPinchGesture(GestureRecognizerState::changed, row.scale);
        EXPECT_DOUBLE_EQ(face().width, row.width) << row.scale;
        EXPECT_DOUBLE_EQ(face().midX(), 512.0);
    }
    controller->onPinchGesture(GestureRecognizerState::changed, 0.1); // refused: keeps 2048
    EXPECT_DOUBLE_EQ(face().width, 2048.0);
}

TEST_F(FaceLayout, FlagInterplay)
{
    show();
    // Frozen: pan and pinch do nothing, a double tap still re-fits.
    controller->onPanGesture(GestureRecognizerState::began, {});
    controller->onPanGesture(GestureRecognizerState::changed, {50, 0});
    controller->onFreezeButton(*controller->freezeButton);
    EXPECT_FALSE(controller->isSizeable);
    EXPECT_EQ(controller->freezeButton->alpha(), 1.0);
    controller->onPanGesture(GestureRecognizerState::changed, {90, 0});
    controller->onPinchGesture(GestureRecognizerState::changed, 0.5);
    EXPECT_EQ(face(), (Rect{50, 0, 1024, 680}));
    controller->onDoubleTapGesture();
    EXPECT_EQ(face(), (Rect{0, 0, 1024, 680}));
    controller->onFreezeButton(*controller->freezeButton);
    EXPECT_EQ(controller->freezeButton->alpha(), 0.5);

    // While the slider is shown a pan does nothing; a pinch still scales and clears the lock.
    controller->onContrastButton(*controller->contrastButton);
    EXPECT_FALSE(controller->brightnessSlider->isHidden());
    EXPECT_TRUE(controller->touchesLocked);
    EXPECT_EQ(controller->contrastButton->alpha(), 1.0);
    controller->onPanGesture(GestureRecognizerState::began, {});
    controller->onPanGesture(GestureRecognizerState::changed, {70, 0});
    EXPECT_EQ(face(), (Rect{0, 0, 1024, 680}));
    controller->onPinchGesture(GestureRecognizerState::began, 1.0);
    EXPECT_FALSE(controller->touchesLocked);
    controller->onPinchGesture(GestureRecognizerState::changed, 0.5);
    EXPECT_EQ(face().width, 512.0);
    controller->onPinchGesture(GestureRecognizerState::ended, 0.5);

    // A pan whose began was refused does not jump when a later change arrives.
    controller->touchesLocked = true;
    controller->onPanGesture(GestureRecognizerState::began, {});
    controller->touchesLocked = false;
    const Rect before = face();
    controller->onPanGesture(GestureRecognizerState::changed, {300, 300});
    controller->onPanGesture(GestureRecognizerState::ended, {300, 300});
    EXPECT_EQ(face(), before);
}

TEST_F(FaceLayout, LongPressShowsAndHidesThePanel)
{
    show();
    controller->onlongPressGesture(GestureRecognizerState::began);
    EXPECT_FALSE(controller->contrastButton->isHidden());
    EXPECT_FALSE(controller->freezeButton->isHidden());
    EXPECT_TRUE(controller->brightnessSlider->isHidden()); // left as it was
    EXPECT_TRUE(controller->touchesLocked);
    controller->onlongPressGesture(GestureRecognizerState::ended);
    EXPECT_EQ(controller->contrastButton->alpha(), 1.0);
    EXPECT_FALSE(controller->touchesLocked);

    controller->onContrastButton(*controller->contrastButton); // slider shown
    controller->onlongPressGesture(GestureRecognizerState::began);
    EXPECT_TRUE(controller->contrastButton->isHidden());
    EXPECT_TRUE(controller->freezeButton->isHidden());
    EXPECT_TRUE(controller->brightnessSlider->isHidden()); // hidden with the panel
    EXPECT_FALSE(controller->touchesLocked);

    controller->onContrastButton(*controller->contrastButton);
    controller->onContrastButton(*controller->contrastButton);
    EXPECT_EQ(controller->contrastButton->alpha(), 0.5);
    EXPECT_TRUE(controller->brightnessSlider->isHidden());
}

TEST_F(FaceLayout, BrightnessSliderSetsTheContrastOfAllThree)
{
    show();
    for (const float value : {0.0f, 0.3f, 0.123456789f, 1.0f})
    {
        controller->brightnessSlider->setValue(value);
        controller->onBrightnessSlider(*controller->brightnessSlider);
        EXPECT_EQ(controller->pluginFrame->contrast(), value);
        EXPECT_EQ(controller->mainView->baseClass().colorContrastInverted,
                  platform::ui::Color::white(static_cast<double>(value)));
        EXPECT_EQ(controller->displayView->baseClass().colorContrastInverted,
                  platform::ui::Color::white(static_cast<double>(value)));
        EXPECT_TRUE(controller->touchesLocked);
    }
}

// End to end: real recognisers fed synthetic touches through the window.
TEST_F(FaceLayout, GesturesThroughTheRecognisers)
{
    show();
    // A drag that starts on the face outside every hotspot moves it.
    touch->down({10, 10});
    clock.advanceBy(0.05);
    touch->drag({10, 10}, {10 + 60, 10 + 40}, 6);
    // The pan began at the first step past the slop (10, 6.67 from the start) and moves by the
    // travel since then.
    EXPECT_DOUBLE_EQ(face().x, 50.0);
    EXPECT_NEAR(face().y, 40.0 - 40.0 / 6.0, 1e-9);
    touch->up({70, 50});
    EXPECT_FALSE(controller->lockAutoLayout());
    const Rect moved = face();
    EXPECT_NE(moved, (Rect{0, 0, 1024, 680}));

    // A knob drag does not move the face (the face holds the touches).
    touch->down(onFace({84, 93}));
    clock.advanceBy(0.05);
    touch->drag(onFace({84, 93}), {onFace({84, 93}).x, onFace({84, 93}).y - 60}, 6);
    touch->up({onFace({84, 93}).x, onFace({84, 93}).y - 60});
    EXPECT_EQ(face(), moved);

    // A double tap re-fits.
    clock.advanceBy(1.0);
    touch->tap({10, 600});
    clock.advanceBy(0.1);
    touch->tap({10, 600});
    EXPECT_EQ(face(), (Rect{0, 0, 1024, 680}));

    // A pinch of two fingers scales about the centre.
    clock.advanceBy(1.0);
    touch->pinch({512, 600}, 200, 100, 5);
    EXPECT_NEAR(face().width, 512.0, 1e-9);
    EXPECT_NEAR(face().midX(), 512.0, 1e-9);

    // A long press shows the panel.
    clock.advanceBy(1.0);
    touch->down({10, 600});
    clock.advanceBy(0.6);
    EXPECT_FALSE(controller->contrastButton->isHidden());
    touch->up({10, 600});
}

TEST_F(FaceLayout, StoryboardConnectsEveryOutletAndAction)
{
    show();
    const auto outlets = PluginStoryboard::outletConnections(*controller);
    ASSERT_EQ(outlets.size(), 14u);
    for (const auto& [name, connected] : outlets)
        EXPECT_TRUE(connected) << name;
    const auto actions = PluginStoryboard::actionConnections(*controller, controller->view().get());
    ASSERT_EQ(actions.size(), 8u);
    for (const auto& [name, wired] : actions)
        EXPECT_TRUE(wired) << name;
    EXPECT_EQ(controller->currentView, controller->pluginView);
    EXPECT_FALSE(controller->pluginView->isHidden());
    EXPECT_FALSE(controller->displayView->isUserInteractionEnabled());
}

} // namespace
