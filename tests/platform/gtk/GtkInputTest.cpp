/*
 * Drives the GTK input path into the view layer and checks the touches and gesture states that
 * come out of it. Pointer, button and key input goes through XTest from the fixture, so it travels
 * the whole way from the X server. Xvfb cannot produce touch-screen or touchpad events, so
 * SynthesisedEvents builds them and hands them straight to the host's drawing area. RecordingView
 * keeps one TouchRecord per touch in each callback. attach adds a recogniser whose target appends
 * its state, and for pinches its scale, to a GestureLog. Expected identifiers and steps come from
 * TouchTranslator's constants.
 */
#include "platform/gtk/TouchTranslator.h"
#include "platform/ui/Event.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "tests/platform/gtk/GtkTestWindow.h"

#include <cmath>
#include <vector>

using namespace platform::ui;
using platform::gtk::TouchTranslator;

namespace
{

// A snapshot taken inside the callback, so later phases of the same touch do not overwrite earlier
// entries.
struct TouchRecord
{
    int identifier;
    TouchPhase phase;
    Point location; // in the view
    int tapCount;
};

// A view that records every touch it is handed.
class RecordingView : public View
{
public:
    using View::View;
    void touchesBegan(const TouchSet& t, const Event*) override { note(t); }
    void touchesMoved(const TouchSet& t, const Event*) override { note(t); }
    void touchesEnded(const TouchSet& t, const Event*) override { note(t); }
    void touchesCancelled(const TouchSet& t, const Event*) override { note(t); }

    std::vector<TouchRecord> records;

    // False on an empty log, so waitFor keeps waiting until a touch has arrived.
    bool lastPhaseIs(TouchPhase phase) const { return !records.empty() && records.back().phase == phase; }

private:
    // One entry per touch in the set, so a callback that carries two fingers adds two records.
    void note(const TouchSet& touches)
    {
        for (Touch* touch : touches)
        {
            records.push_back(
                {touch->identifier(), touch->phase(), touch->locationInView(this), touch->tapCount()});
        }
    }
};

// The states a recogniser's targets saw, and its pinch scale at each.
struct GestureLog
{
    std::vector<GestureRecognizerState> states;
    std::vector<double> scales;
};

// The target captures log by reference, so the GestureLog must outlive the recogniser's callbacks;
// scales are logged only for pinch recognisers and stay empty for the others.
template <class Recognizer> std::shared_ptr<Recognizer> attach(View& view, GestureLog& log)
{
    auto recognizer = std::make_shared<Recognizer>();
    recognizer->addTarget(
        [&log](GestureRecognizer& r)
        {
            log.states.push_back(r.state());
            if (auto* pinch = dynamic_cast<PinchGestureRecognizer*>(&r))
            {
                log.scales.push_back(pinch->scale());
            }
        });
    view.addGestureRecognizer(recognizer);
    return recognizer;
}

class GtkInputTest : public yoxtest::GtkWindowFixture
{
protected:
    // Every test starts with a 400 by 300 RecordingView as the root of a window that is open and
    // already drawn.
    void SetUp() override
    {
        GtkWindowFixture::SetUp();
        view = View::create<RecordingView>(Rect{0, 0, 400, 300});
        open(view);
    }

    std::shared_ptr<RecordingView> view;
};

TEST_F(GtkInputTest, ALeftButtonDragArrivesAsOneTouchFromPressToRelease)
{
    pointerTo({40, 50});
    // Lets the motion arrive before the press, so the touch begins at (40, 50).
    settle();
    button(1, true);
    for (int step = 1; step <= 5; ++step)
    {
        // Five steps of (20, 8); the last one lands at (140, 90), the expected end location.
        pointerTo({40.0 + 20.0 * step, 50.0 + 8.0 * step});
        settle(0.02);
    }
    button(1, false);
    ASSERT_TRUE(waitFor([&] { return view->lastPhaseIs(TouchPhase::ended); }));

    const auto& r = view->records;
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r.front().phase, TouchPhase::began);
    EXPECT_EQ(r.front().location, (Point{40, 50}));
    EXPECT_EQ(r.back().location, (Point{140, 90}));
    // Every record between the first and the last must be a move.
    for (std::size_t i = 1; i + 1 < r.size(); ++i)
    {
        EXPECT_EQ(r[i].phase, TouchPhase::moved) << i;
    }
    for (const TouchRecord& record : r)
    {
        // The mouse always uses one fixed touch identifier, and a drag keeps a tap count of 1.
        EXPECT_EQ(record.identifier, TouchTranslator::kPointerTouch);
        EXPECT_EQ(record.tapCount, 1);
    }
    // After the release, no touch remains active in the window.
    EXPECT_TRUE(window->activeTouches().empty());
}

TEST_F(GtkInputTest, ADoubleClickIsADoubleTapAndOtherButtonsAreNoTouches)
{
    GestureLog log;
    auto doubleTap = attach<TapGestureRecognizer>(*view, log);
    doubleTap->setNumberOfTapsRequired(2);
    pointerTo({200, 150});
    settle();
    button(3, true); // the right button is no touch
    button(3, false);
    for (int click = 0; click < 2; ++click)
    {
        button(1, true);
        button(1, false);
    }
    ASSERT_TRUE(waitFor([&] { return !log.states.empty(); }));
    // The target fires once, when the second tap ends the gesture.
    EXPECT_EQ(log.states, (std::vector<GestureRecognizerState>{GestureRecognizerState::ended}));
    // records[2] is the second left press, and its tap count of 2 marks the double click.
    ASSERT_EQ(view->records.size(), 4u) << "two presses, two releases, nothing from the right button";
    EXPECT_EQ(view->records[2].tapCount, 2);
}

TEST_F(GtkInputTest, PressAndHoldIsALongPressTimedByTheRunLoop)
{
    GestureLog log;
    auto longPress = attach<LongPressGestureRecognizer>(*view, log);
    // The began state must arrive while the button is still down with no further input, so the run
    // loop's timer is what fires it.
    longPress->setMinimumPressDuration(0.2);
    pointerTo({100, 100});
    settle();
    button(1, true);
    ASSERT_TRUE(waitFor([&] { return !log.states.empty(); })) << "the press is held, nothing else happens";
    EXPECT_EQ(log.states.front(), GestureRecognizerState::began);
    // The touch itself has not ended when the long press begins.
    EXPECT_FALSE(view->lastPhaseIs(TouchPhase::ended));
    button(1, false);
    ASSERT_TRUE(waitFor([&] { return log.states.back() == GestureRecognizerState::ended; }));
}

TEST_F(GtkInputTest, ControlAndTheWheelPinchAboutThePointer)
{
    GestureLog log;
    attach<PinchGestureRecognizer>(*view, log);
    pointerTo({200, 150});
    settle();
    // Holding Control turns wheel clicks into a pinch.
    key("Control_L", true);
    for (int notch = 0; notch < 3; ++notch)
    {
        button(4, true); // wheel up: spread out
        button(4, false);
        settle(0.02);
    }
    key("Control_L", false);
    ASSERT_TRUE(
        waitFor([&] { return !log.states.empty() && log.states.back() == GestureRecognizerState::ended; }))
        << "the pinch ends a moment after the last notch";
    EXPECT_EQ(log.states.front(), GestureRecognizerState::began);
    // The notches multiply: three up notches end at kWheelPinchStep cubed.
    EXPECT_NEAR(log.scales.back(), std::pow(TouchTranslator::kWheelPinchStep, 3), 1e-9);
    // The two fingers are mirrored about the pointer.
    std::vector<Point> firstDown;
    // The pinch is made of two touches, and their began records show where they were put down.
    for (const TouchRecord& r : view->records)
    {
        if (r.phase == TouchPhase::began)
        {
            firstDown.push_back(r.location);
        }
    }
    ASSERT_EQ(firstDown.size(), 2u);
    // The two touches are kWheelPinchSpread apart horizontally, centred on the pointer at (200,
    // 150).
    EXPECT_EQ(firstDown[0], (Point{200 - TouchTranslator::kWheelPinchSpread / 2, 150}));
    EXPECT_EQ(firstDown[1], (Point{200 + TouchTranslator::kWheelPinchSpread / 2, 150}));

    // Down the wheel: a new pinch, inwards. Without the control key the wheel does nothing.
    log = {};
    view->records.clear();
    button(5, true);
    button(5, false);
    settle(0.1);
    // Wheel-down without Control produced no touches at all.
    EXPECT_TRUE(view->records.empty());
    key("Control_L", true);
    for (int notch = 0; notch < 2; ++notch)
    {
        button(5, true);
        button(5, false);
        settle(0.02);
    }
    key("Control_L", false);
    ASSERT_TRUE(
        waitFor([&] { return !log.states.empty() && log.states.back() == GestureRecognizerState::ended; }));
    // Two down notches give kWheelPinchStep to the power of -2, so each down notch divides by the
    // step.
    EXPECT_NEAR(log.scales.back(), std::pow(TouchTranslator::kWheelPinchStep, -2), 1e-9);
}

// GDK events made by hand, as the touch screen and the touchpad would deliver them. Xvfb has
// neither device, so these go straight to the drawing area's handlers.
class SynthesisedEvents
{
public:
    explicit SynthesisedEvents(GtkWidget* area) : area_(area) {}

    void touch(GdkEventType type, int finger, Point p)
    {
        GdkEvent* event = make(type);
        // GDK touch sequences are opaque pointers; casting the finger number into one makes 7 and
        // 9 two distinct sequences.
        event->touch.sequence = reinterpret_cast<GdkEventSequence*>(static_cast<std::intptr_t>(finger));
        event->touch.x = p.x;
        event->touch.y = p.y;
        send(event);
    }
    // A two-finger touchpad pinch centred at p; scale is GDK's value relative to the start of the
    // gesture.
    void touchpadPinch(GdkTouchpadGesturePhase phase, Point p, double scale)
    {
        GdkEvent* event = make(GDK_TOUCHPAD_PINCH);
        event->touchpad_pinch.phase = phase;
        event->touchpad_pinch.n_fingers = 2;
        event->touchpad_pinch.x = p.x;
        event->touchpad_pinch.y = p.y;
        event->touchpad_pinch.scale = scale;
        send(event);
    }

private:
    GdkEvent* make(GdkEventType type)
    {
        GdkEvent* event = gdk_event_new(type);
        // The event holds a reference to the area's GdkWindow, which gdk_event_free releases; the
        // default seat's pointer is set as its device.
        event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area_)));
        gdk_event_set_device(event,
                             gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        return event;
    }
    void send(GdkEvent* event)
    {
        // Handled synchronously, so the records already exist when touch() or touchpadPinch()
        // returns and the tests do not wait.
        gtk_widget_event(area_, event);
        gdk_event_free(event);
    }
    GtkWidget* area_;
};

TEST_F(GtkInputTest, TouchScreenFingersAreTouchesOfTheirOwnAndTwoOfThemPinch)
{
    GestureLog log;
    attach<PinchGestureRecognizer>(*view, log);
    SynthesisedEvents events(host->drawingArea());
    // Fingers 7 and 9 start 100 apart and end 150 apart (125 to 275), which gives a pinch scale of
    // 1.5.
    events.touch(GDK_TOUCH_BEGIN, 7, {150, 100});
    events.touch(GDK_TOUCH_BEGIN, 9, {250, 100});
    events.touch(GDK_TOUCH_UPDATE, 7, {125, 100});
    events.touch(GDK_TOUCH_UPDATE, 9, {275, 100});
    events.touch(GDK_TOUCH_END, 7, {125, 100});
    events.touch(GDK_TOUCH_CANCEL, 9, {275, 100});

    std::vector<std::pair<int, TouchPhase>> seen;
    for (const TouchRecord& r : view->records)
    {
        seen.push_back({r.identifier, r.phase});
    }
    // GDK sequence values are not passed through: fingers get consecutive identifiers from
    // kFirstScreenTouch, in the order they first touch.
    const int first = TouchTranslator::kFirstScreenTouch;
    EXPECT_EQ(seen, (std::vector<std::pair<int, TouchPhase>>{{first, TouchPhase::began},
                                                             {first + 1, TouchPhase::began},
                                                             {first, TouchPhase::moved},
                                                             {first + 1, TouchPhase::moved},
                                                             {first, TouchPhase::ended},
                                                             {first + 1, TouchPhase::cancelled}}));
    ASSERT_FALSE(log.scales.empty());
    EXPECT_DOUBLE_EQ(log.scales.back(), 1.5);
    EXPECT_EQ(log.states.back(), GestureRecognizerState::ended);
    EXPECT_TRUE(window->activeTouches().empty());
}

TEST_F(GtkInputTest, ATouchpadPinchFollowsTheTouchpadsScale)
{
    GestureLog log;
    attach<PinchGestureRecognizer>(*view, log);
    SynthesisedEvents events(host->drawingArea());
    events.touchpadPinch(GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, {200, 150}, 1.0);
    events.touchpadPinch(GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, {200, 150}, 1.3);
    events.touchpadPinch(GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, {200, 150}, 0.6);
    events.touchpadPinch(GDK_TOUCHPAD_GESTURE_PHASE_END, {200, 150}, 0.6);
    // Four events give three states: the begin event alone reports nothing, the first update at
    // 1.3 is reported as began, the one at 0.6 as changed, and the end as ended.
    EXPECT_EQ(log.states, (std::vector<GestureRecognizerState>{GestureRecognizerState::began,
                                                               GestureRecognizerState::changed,
                                                               GestureRecognizerState::ended}));
    ASSERT_EQ(log.scales.size(), 3u);
    EXPECT_DOUBLE_EQ(log.scales[0], 1.3);
    EXPECT_DOUBLE_EQ(log.scales[1], 0.6);
    EXPECT_TRUE(window->activeTouches().empty());
}

TEST_F(GtkInputTest, ClosingTheWindowCancelsThePinchAndTheFingersStillDown)
{
    SynthesisedEvents events(host->drawingArea());
    events.touch(GDK_TOUCH_BEGIN, 7, {150, 100});
    events.touchpadPinch(GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, {200, 150}, 1.0);
    // One screen finger plus the two kPinchTouches of the touchpad pinch make three active
    // touches.
    ASSERT_EQ(window->activeTouches().size(), 3u);
    // The cancellations are recorded synchronously during close, so the records can be read
    // straight away.
    host->close();

    std::vector<std::pair<int, TouchPhase>> lifted;
    for (const TouchRecord& r : view->records)
    {
        if (r.phase != TouchPhase::began)
        {
            lifted.push_back({r.identifier, r.phase});
        }
    }
    // The pinch's two touches are cancelled first, then the screen finger.
    EXPECT_EQ(lifted, (std::vector<std::pair<int, TouchPhase>>{
                          {TouchTranslator::kPinchTouches[0], TouchPhase::cancelled},
                          {TouchTranslator::kPinchTouches[1], TouchPhase::cancelled},
                          {TouchTranslator::kFirstScreenTouch, TouchPhase::cancelled}}));
    EXPECT_TRUE(window->activeTouches().empty());
}

} // namespace
