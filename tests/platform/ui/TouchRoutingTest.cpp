/*
 * Drives a window with synthetic touches and checks where they go. Hit-testing sends each touch to
 * the deepest view that is visible, opaque enough and interactive; recognisers on its ancestors
 * hear the touch after that view does. Controls keep their touches from ancestors' recognisers but
 * not from their own. The fixtures put a full-size face view holding a small knob into a window,
 * with a pan recogniser on the face that logs its state; later tests cover control target events,
 * slider value tracking and geometry, and switching text field editing.
 */
#include "platform/ui/Button.h"
#include "platform/ui/Event.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockScope.h"
#include "tests/support/TouchDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::ui;

namespace
{

using Log = std::vector<std::string>;

// A view that logs its touch callbacks as "<name>:<phase>:<number of touches>".
class LoggingView : public View
{
public:
    // The log is held by reference, so it must outlive the view; the fixture declares it before
    // the views, so it is destroyed after them.
    LoggingView(std::string name, const Rect& frame, Log& log)
        : View(frame), name_(std::move(name)), log_(log)
    {
    }
    void touchesBegan(const TouchSet& t, const Event*) override { note("began", t); }
    void touchesMoved(const TouchSet& t, const Event*) override { note("moved", t); }
    void touchesEnded(const TouchSet& t, const Event*) override { note("ended", t); }
    void touchesCancelled(const TouchSet& t, const Event*) override { note("cancelled", t); }

private:
    void note(const char* phase, const TouchSet& t)
    {
        log_.push_back(name_ + ":" + phase + ":" + std::to_string(t.size()));
    }
    std::string name_;
    Log& log_;
};

class TouchRoutingTest : public ::testing::Test
{
protected:
    TouchRoutingTest()
    {
        // The face covers the whole window, and the knob sits inside it at (10, 10) with size 50 ×
        // 50.
        window->addSubview(face);
        face->addSubview(knob);
        face->addGestureRecognizer(pan);
        pan->addTarget([this](GestureRecognizer& r)
                       { log.push_back(std::string("pan:") + std::to_string(static_cast<int>(r.state()))); });
    }

    // Declared first, so it is built before the window and views and destroyed after them.
    yoxtest::ManualClockScope scope;
    Log log;
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 400, 300});
    std::shared_ptr<LoggingView> face = std::make_shared<LoggingView>("face", Rect{0, 0, 400, 300}, log);
    std::shared_ptr<LoggingView> knob = std::make_shared<LoggingView>("knob", Rect{10, 10, 50, 50}, log);
    std::shared_ptr<PanGestureRecognizer> pan = std::make_shared<PanGestureRecognizer>();
    // The driver takes the window by reference, so it has to be declared after the window.
    yoxtest::TouchDriver touch{*window};
};

TEST_F(TouchRoutingTest, TheDeepestViewGetsEachEventBeforeTheRecognisersOfItsAncestors)
{
    // (20, 20) lies inside the knob. The first 40-point move already begins the pan, and each
    // recogniser entry follows the knob's own callback for the same event.
    touch.down({20, 20});
    touch.move({60, 20});
    touch.move({80, 20});
    touch.up({80, 20});
    // began = 1, changed = 2, ended = 3; the view keeps every touch (nothing is cancelled)
    EXPECT_EQ(log, (Log{"knob:began:1", "knob:moved:1", "pan:1", "knob:moved:1", "pan:2", "knob:ended:1",
                        "pan:3"}));
}

TEST_F(TouchRoutingTest, HiddenTransparentAndNonInteractiveViewsAreLookedThrough)
{
    struct Case
    {
        const char* name;
        std::function<void(View&)> change;
    };
    const Case cases[] = {
        {"hidden", [](View& v) { v.setHidden(true); }},
        {"alpha 0", [](View& v) { v.setAlpha(0.0); }},
        {"no interaction", [](View& v) { v.setUserInteractionEnabled(false); }},
    };
    for (const Case& c : cases)
    {
        // The cover spans the window and is added last, so it is on top. Each change makes
        // hit-testing pass through it to the knob, and the tap does not move, so no pan is logged.
        auto cover = std::make_shared<LoggingView>("cover", Rect{0, 0, 400, 300}, log);
        c.change(*cover);
        window->addSubview(cover);
        log.clear();
        touch.tap({20, 20});
        EXPECT_EQ(log, (Log{"knob:began:1", "knob:ended:1"})) << c.name;
        // The cover is removed so the next case starts from the same view tree.
        cover->removeFromSuperview();
    }
}

TEST_F(TouchRoutingTest, TouchesOnButtonsSlidersAndTextFieldsDoNotReachAncestorRecognisers)
{
    auto button = std::make_shared<Button>(Rect{100, 100, 80, 40});
    auto slider = std::make_shared<Slider>(Rect{100, 160, 200, 40});
    auto field = std::make_shared<TextField>(Rect{100, 220, 200, 40});
    auto own = std::make_shared<TapGestureRecognizer>();
    int ownTaps = 0;
    own->addTarget([&](GestureRecognizer&) { ++ownTaps; });
    button->addGestureRecognizer(own);
    for (const auto& control : std::vector<std::shared_ptr<View>>{button, slider, field})
    {
        face->addSubview(control);
    }
    // One start point lies in each control: the button at y 100–140, the slider at 160–200 and the
    // text field at 220–260.
    for (const Point start : {Point{110, 120}, Point{110, 180}, Point{110, 240}})
    {
        log.clear();
        touch.down(start);
        // A 60-point drag, farther than the 40-point move that began a pan from the knob.
        touch.drag(start, {start.x + 60, start.y}, 3);
        touch.up({start.x + 60, start.y});
        // An empty log means neither the face's own callbacks nor the pan recogniser saw the drag.
        EXPECT_TRUE(log.empty()) << "a drag starting at " << start.x << "," << start.y << " panned the face";
    }
    // The tap goes to the button's own tap recogniser, which must still fire.
    touch.tap({110, 120});
    EXPECT_EQ(ownTaps, 1) << "the control's own recognisers still see its touches";
}

TEST_F(TouchRoutingTest, AnEventWithTwoTouchesGroupsThemByViewAndPhase)
{
    auto other = std::make_shared<LoggingView>("other", Rect{200, 10, 50, 50}, log);
    face->addSubview(other);
    // Finger 1 goes down on the knob.
    touch.down({20, 20}, 1);
    const std::array<Window::TouchInput, 3> inputs = {
        Window::TouchInput{1, TouchPhase::moved, {22, 20}},
        Window::TouchInput{2, TouchPhase::began, {210, 20}},
        Window::TouchInput{3, TouchPhase::began, {220, 20}},
    };
    log.clear();
    // Fingers 2 and 3 both begin on the other view (x 200–250), so it gets one began call with two
    // touches. The knob gets one moved call, and the began group comes first.
    window->sendTouches(inputs);
    EXPECT_EQ(log, (Log{"other:began:2", "knob:moved:1"}));
    EXPECT_EQ(window->activeTouches().size(), 3u);
}

TEST_F(TouchRoutingTest, UnmatchedPhasesAreIgnored)
{
    // A move and an up with no finger down are dropped, and the second down repeats the same
    // finger id, so only the first down counts.
    touch.move({20, 20});
    touch.up({20, 20});
    touch.down({20, 20});
    touch.down({30, 30}); // the same finger again
    EXPECT_EQ(log, (Log{"knob:began:1"}));
    EXPECT_EQ(window->activeTouches().size(), 1u);
}

class ControlTest : public ::testing::Test
{
protected:
    ControlTest()
    {
        window->addSubview(button);
        // Each control event logs its own label, so the order of events can be checked.
        button->addTarget([this](Control&) { events.push_back("down"); }, touchDown);
        button->addTarget([this](Control&) { events.push_back("up-in"); }, touchUpInside);
        button->addTarget([this](Control&) { events.push_back("up-out"); }, touchUpOutside);
        button->addTarget([this](Control&) { events.push_back("exit"); }, touchDragExit);
        button->addTarget([this](Control&) { events.push_back("enter"); }, touchDragEnter);
        button->addTarget([this](Control&) { events.push_back("cancel"); }, touchCancel);
    }

    yoxtest::ManualClockScope scope;
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 400, 300});
    std::shared_ptr<Button> button = std::make_shared<Button>(Rect{100, 100, 80, 40});
    yoxtest::TouchDriver touch{*window};
    Log events;
};

TEST_F(ControlTest, TargetsHearTheEventsOfATrackedTouch)
{
    // (120, 120) is inside the button's frame, x 100–180 and y 100–140.
    touch.tap({120, 120});
    EXPECT_EQ(events, (Log{"down", "up-in"}));
    events.clear();
    touch.down({120, 120});
    EXPECT_TRUE(button->isHighlighted());
    // x 300 is outside the button, so the drag exits it and the highlight goes off.
    touch.move({300, 120});
    EXPECT_FALSE(button->isHighlighted());
    // Coming back inside sends enter, and going out again sends a second exit.
    touch.move({130, 120});
    touch.move({300, 120});
    // Lifting the finger outside gives up-out, not up-in.
    touch.up({300, 120});
    EXPECT_EQ(events, (Log{"down", "exit", "enter", "exit", "up-out"}));
    events.clear();
    touch.down({120, 120});
    // A cancelled touch sends cancel and ends the tracking.
    touch.cancel({120, 120});
    EXPECT_EQ(events, (Log{"down", "cancel"}));
    EXPECT_FALSE(button->isTracking());
}

TEST_F(ControlTest, ADisabledControlSendsNothingAndRemovedTargetsAreSilent)
{
    // While disabled, even touchDown is not sent.
    button->setEnabled(false);
    touch.tap({120, 120});
    EXPECT_TRUE(events.empty());
    button->setEnabled(true);
    // The events are combined as bits; only the targets for those two are removed, and the others
    // stay, as the count for touchUpOutside shows.
    button->removeTargets(touchDown | touchUpInside);
    touch.tap({120, 120});
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(button->targetCount(touchUpOutside), 1u);
}

TEST(SliderTest, DraggingTheThumbMovesTheValueWithTheFingerAndSendsValueChanged)
{
    yoxtest::ManualClockScope scope;
    auto window = std::make_shared<Window>(Rect{0, 0, 400, 300});
    // The track is 234 − 34 = 200 points long.
    auto slider = std::make_shared<Slider>(Rect{0, 0, 234, 40}); // track 200 points long
    window->addSubview(slider);
    std::vector<float> values;
    slider->addTarget([&](Control& c) { values.push_back(static_cast<Slider&>(c).value()); }, valueChanged);
    slider->setValue(0.25f);
    EXPECT_TRUE(values.empty()) << "setting the value sends nothing";
    yoxtest::TouchDriver touch(*window);
    const Point thumb{slider->thumbRect().midX(), 20};
    // 3 + 0.25 × 200 + 14 = 67, where 14 is half the thumb.
    EXPECT_EQ(thumb.x, 67.0); // 3 points in, a quarter of the track, half the thumb
    touch.down(thumb);
    // 50 points along a 200-point track adds 0.25, taking 0.25 to 0.5.
    touch.move({thumb.x + 50, 20});
    touch.move({thumb.x + 50, 30}); // no horizontal change: no event
    // 500 points is far past the end, so the value is clamped to 1.0.
    touch.move({thumb.x + 500, 20});
    touch.up({thumb.x + 500, 20});
    // Only the two horizontal moves change the value; neither the vertical move nor lifting the
    // finger sends anything.
    EXPECT_EQ(values, (std::vector<float>{0.5f, 1.0f}));

    values.clear();
    // The thumb is now at the right end, so neither this tap nor the drag from x 20 to 60 starts
    // on it, and the value stays put.
    touch.tap({200, 20}); // on the track, away from the thumb (now at the right end)
    touch.down({20, 20});
    touch.move({60, 20});
    EXPECT_TRUE(values.empty());
    touch.up({60, 20});
    // The bounds are given in reverse order and are sorted to −2 and 2. The value 1 lies inside
    // and is kept, and 5 is clamped to 2.
    slider->setRange(2.0f, -2.0f);
    EXPECT_EQ(slider->minimumValue(), -2.0f);
    EXPECT_EQ(slider->value(), 1.0f);
    slider->setValue(5.0f);
    EXPECT_EQ(slider->value(), 2.0f);
}

TEST(SliderTest, TheThumbLiesInsideTheBoundsAtBothEnds)
{
    const struct
    {
        double height;
        double diameter;
    } sliders[] = {{40, Slider::kThumbDiameter}, {34, Slider::kThumbDiameter}, {20, 14}};
    for (const auto& s : sliders)
    {
        Slider slider(Rect{10, 5, 120, s.height});
        // The thumb has to stay inside the bounds inset by kThumbInset on every side.
        const Rect inside = slider.bounds().insetBy(Slider::kThumbInset, Slider::kThumbInset);
        for (const float end : {0.0f, 1.0f})
        {
            slider.setValue(end);
            const Rect thumb = slider.thumbRect();
            EXPECT_EQ(thumb.width, s.diameter) << s.height;
            EXPECT_EQ(thumb.height, s.diameter) << s.height;
            EXPECT_GE(thumb.minX(), inside.minX()) << s.height << " at " << end;
            EXPECT_LE(thumb.maxX(), inside.maxX()) << s.height << " at " << end;
            EXPECT_GE(thumb.minY(), inside.minY()) << s.height << " at " << end;
            EXPECT_LE(thumb.maxY(), inside.maxY()) << s.height << " at " << end;
        }
        // After the loop the value is 1.0, and the thumb's right edge lies exactly on the inset's
        // right edge.
        EXPECT_EQ(slider.thumbRect().maxX(), inside.maxX()) << "the maximum at the inset's edge";
    }
}

TEST(TextFieldTest, ATapStartsEditingAndTypedTextChangesIt)
{
    yoxtest::ManualClockScope scope;
    auto window = std::make_shared<Window>(Rect{0, 0, 400, 300});
    auto first = std::make_shared<TextField>(Rect{0, 0, 200, 40});
    auto second = std::make_shared<TextField>(Rect{0, 50, 200, 40});
    window->addSubview(first);
    window->addSubview(second);
    Log events;
    first->addTarget([&](Control&) { events.push_back("begin"); }, editingDidBegin);
    first->addTarget([&](Control&) { events.push_back("changed"); }, editingChanged);
    first->addTarget([&](Control&) { events.push_back("end"); }, editingDidEnd);
    // Typing before the field is editing changes nothing and sends no event.
    first->insertText("ignored");
    yoxtest::TouchDriver touch(*window);
    touch.tap({20, 20});
    EXPECT_EQ(window->editingTextField(), first.get());
    // "K" followed by one two-byte UTF-8 character; deleteBackward removes both bytes at once and
    // leaves "K".
    first->insertText("K\xC3\xB6");
    first->deleteBackward();
    EXPECT_EQ(first->text(), "K");
    // Tapping the second field moves editing to it, and the first field sends its end event.
    touch.tap({20, 70});
    EXPECT_EQ(window->editingTextField(), second.get());
    EXPECT_FALSE(first->isEditing());
    // One begin, one change each for the insert and the delete, then end.
    EXPECT_EQ(events, (Log{"begin", "changed", "changed", "end"}));
}

} // namespace
