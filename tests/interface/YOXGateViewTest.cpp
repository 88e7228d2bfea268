// The gate face view on its own: the drag rule, the switches, the inert and empty places, the
// mirror of outside values, and the text of the mirror line. A recording delegate stands in for
// the view controller's receiver; a bare controller takes the touch lock.

#include "interface/AudioUnitViewController.h"
#include "interface/FloatText.h"
#include "platform/ui/CairoContext.h"
#include "platform/ui/ImageSurface.h"
#include "platform/ui/Window.h"

#include "tests/support/ConsoleCapture.h"
#include "tests/support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{

using platform::ui::Control;
using platform::ui::Point;
using platform::ui::Rect;

// Keeps every reported parameter as an address and value pair. It also writes "report" into the
// same log that the fixture's touch-down target writes to, so a test can check which of the two
// came first.
class RecordingDelegate : public YOXGateViewDelegate
{
public:
    void onYOXGateViewParameter(int64_t address, float value) override
    {
        reports.emplace_back(address, value);
        log.push_back("report");
    }
    // Option reports are dropped; none of these tests look at them.
    void onYOXGateViewOption(int64_t, float) override {}
    // The lock goes to the controller the face is given, not to this receiver.
    void setTouchesLocked(bool) override { ADD_FAILURE() << "the lock reached the edits' receiver"; }
    std::vector<std::pair<int64_t, float>> reports;
    std::vector<std::string> log;
};

// Each test gets its own clock, captured console, recording delegate and bare controller. The
// window and face are built later by make().
class GateViewTest : public ::testing::Test
{
protected:
    // Builds a fresh window and face of the given size on every call, which is what lets DragTable
    // loop over rows. Delegate and controller are set before any touch. The first touchDown target
    // writes into the delegate's log, so that log shows whether a report came before or after the
    // touch-down event.
    void make(double width, double height)
    {
        window = std::make_shared<platform::ui::Window>(Rect{0.0, 0.0, width, height});
        face = platform::ui::View::create<YOXGateView>(Rect{0.0, 0.0, width, height});
        window->addSubview(face);
        face->setDelegate(delegate);
        face->setViewController(controller);
        face->addTarget([this](Control&) { delegate->log.push_back("redraw-before-event"); },
                        platform::ui::touchDown);
        // Each of the five control events is appended to events, so a test can compare the exact
        // sequence the face sent.
        for (const auto event :
             {platform::ui::touchDown, platform::ui::valueChanged, platform::ui::touchUpInside,
              platform::ui::touchUpOutside, platform::ui::touchCancel})
            face->addTarget([this, event](Control&) { events.push_back(event); }, event);
    }
    // Draws the face once into an offscreen surface the size of its bounds. Until this has run,
    // touches select nothing (see BeforeTheFirstDrawingNothingIsSelected), so tests draw before
    // they touch.
    void draw()
    {
        platform::ui::ImageSurface surface(static_cast<int>(face->bounds().width),
                                           static_cast<int>(face->bounds().height));
        platform::ui::CairoContext ctx(surface);
        platform::ui::GraphicsContext::Scope scope(&ctx);
        face->draw(face->bounds());
    }
    // A view point for a design point of the drawn face.
    Point at(Point design) const
    {
        // Scale and fit origin come from the last drawing. For example, at scale 1 with the origin
        // at x 244, design x 84 lands at view x 328.
        const auto scale = face->baseClass().viewScale;
        return {face->fitOrigin().x + design.x * scale.width, face->fitOrigin().y + design.y * scale.height};
    }
    // All four helpers use touch id 1, so together they make up a single touch sequence.
    void down(Point p) { window->sendTouch(1, platform::ui::TouchPhase::began, p); }
    void move(Point p) { window->sendTouch(1, platform::ui::TouchPhase::moved, p); }
    void up(Point p) { window->sendTouch(1, platform::ui::TouchPhase::ended, p); }
    void cancel(Point p) { window->sendTouch(1, platform::ui::TouchPhase::cancelled, p); }

    yoxtest::ManualClockScope clock;
    // Holds what the face prints. InertAndEmptyPlaces checks the hotspot name printed on
    // touch-down.
    yoxtest::ConsoleCapture console;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<AudioUnitViewController> controller = std::make_shared<AudioUnitViewController>();
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<YOXGateView> face;
    std::vector<platform::ui::ControlEvent> events;
};

// Face size, start value, finger travel in points, then the value reported at every move.
TEST_F(GateViewTest, DragTable)
{
    // Each expected value is start + (x travel − y travel) / (200 · scale²), clamped to 0..1. At
    // 1024×680 the scale is 2, so 100 points up gives 0.5 + 100/800 = 0.625. At 768×510 the scale
    // is 1.5, so 30 right and 30 up give 0.2 + 60/2.25/200.
    const struct
    {
        double width, height;
        double start;
        Point travel;
        double expected;
    } rows[] = {
        {512, 340, 0.5, {40, 0}, 0.7},      // right raises
        {512, 340, 0.5, {0, -100}, 1.0},    // up raises, delta -0.5
        {512, 340, 0.5, {0, -300}, 1.0},    // delta clamped to -1, value to 1
        {512, 340, 0.5, {0, 300}, 0.0},     // down to the floor
        {512, 340, 0.5, {-40, 0}, 0.3},     // left lowers
        {1024, 680, 0.5, {0, -100}, 0.625}, // d / s^2 at scale 2
        {768, 510, 0.2, {30, -30}, 0.2 + 60.0 / 1.5 / 1.5 / 200.0},
    };
    for (const auto& row : rows)
    {
        make(row.width, row.height);
        draw();
        face->baseClass().valueAttack = row.start;
        delegate->reports.clear();
        // Design point 84,93 is the attack control. TouchesLandOnTheFitted… shows hotspotMode
        // "attack" there.
        const Point start = at({84, 93});
        down(start);
        move({start.x + row.travel.x, start.y + row.travel.y});
        up({start.x + row.travel.x, start.y + row.travel.y});
        // Two reports per row, one for the move and one for lift-off at the same point, so both
        // must carry the row's expected value.
        ASSERT_EQ(delegate->reports.size(), 2u) << row.width;
        for (const auto& [address, value] : delegate->reports)
        {
            EXPECT_EQ(address, 0);
            EXPECT_NEAR(value, row.expected, 1e-6) << row.width << " " << row.travel.x << "," << row.travel.y;
        }
        // After lift-off the attack is no longer active and the controller's lock is released.
        EXPECT_FALSE(face->baseClass().isAttackActive);
        EXPECT_FALSE(controller->touchesLocked);
    }
}

TEST_F(GateViewTest, TouchesLandOnTheFittedCanvasWhateverTheAspect)
{
    // The canvas is 512 wide at scale 1, so it is centred (1000 − 512) / 2 = 244 in from the left.
    make(1000, 340); // canvas fitted at scale 1, 244 units in from the left
    draw();
    EXPECT_EQ(face->fitOrigin().x, 244.0);
    down({244.0 + 84.0, 93.0});
    EXPECT_EQ(face->hotspotMode(), "attack");
}

TEST_F(GateViewTest, BypassReportsBeforeRedrawAndEventThenTogglesBack)
{
    make(512, 340);
    draw();
    // Design point 89,284 is the bypass switch. It reports address 7 on touch-down.
    down(at({89, 284}));
    EXPECT_TRUE(face->baseClass().isBypassSelected);
    // Two log entries, the report first: the delegate hears of the switch before the touch-down
    // target runs.
    ASSERT_EQ(delegate->log.size(), 2u);
    EXPECT_EQ(delegate->log[0], "report");
    EXPECT_EQ(delegate->reports.back(), (std::pair<int64_t, float>{7, 1.0f}));
    // Dragging away and lifting off after pressing the switch adds no further report.
    move(at({200, 200}));
    up(at({200, 200}));
    EXPECT_EQ(delegate->reports.size(), 1u);
    // A second press toggles the switch back and reports 0.
    down(at({89, 284}));
    up(at({89, 284}));
    EXPECT_EQ(delegate->reports.back(), (std::pair<int64_t, float>{7, 0.0f}));
}

TEST_F(GateViewTest, InertAndEmptyPlaces)
{
    make(512, 340);
    draw();
    // The caption, meter and mode places each print their name and take the touch lock, but none
    // of them reports a value.
    for (const auto& [name, point] : {std::pair{"caption", Point{256, 282}},
                                      std::pair{"meter", Point{256, 196}}, std::pair{"mode", Point{255, 76}}})
    {
        events.clear();
        console.clear();
        down(at(point));
        EXPECT_EQ(console.text(), std::string(name) + "\n");
        EXPECT_TRUE(controller->touchesLocked);
        move(at(point));
        up(at(point));
        // Even inert places send touchDown, two valueChanged and touchUpInside for one down, one
        // move and one up.
        EXPECT_EQ(events, (std::vector<platform::ui::ControlEvent>{
                              platform::ui::touchDown, platform::ui::valueChanged, platform::ui::valueChanged,
                              platform::ui::touchUpInside}));
    }
    EXPECT_TRUE(delegate->reports.empty());

    events.clear();
    console.clear();
    // An empty place prints an empty line, clears a lock that was set beforehand, and sends no
    // events until lift-off.
    controller->touchesLocked = true;
    down(at({5, 5}));
    EXPECT_EQ(console.text(), "\n");
    EXPECT_FALSE(controller->touchesLocked);
    move(at({50, 50}));
    EXPECT_TRUE(events.empty());
    up(at({50, 50}));
    EXPECT_EQ(events, (std::vector<platform::ui::ControlEvent>{platform::ui::touchUpInside}));
}

TEST_F(GateViewTest, CancelKeepsTheLastValueAndReportsNothing)
{
    make(512, 340);
    draw();
    // After a 40-point drag right from 0.5 (0.7), a cancel keeps that value and sends touchCancel
    // without a second report.
    const Point start = at({84, 93});
    down(start);
    move({start.x + 40, start.y});
    cancel({start.x + 40, start.y});
    EXPECT_EQ(delegate->reports.size(), 1u);
    EXPECT_NEAR(face->baseClass().valueAttack, 0.7, 1e-6);
    EXPECT_FALSE(face->baseClass().isAttackActive);
    EXPECT_FALSE(controller->touchesLocked);
    EXPECT_EQ(events.back(), platform::ui::touchCancel);
}

TEST_F(GateViewTest, BeforeTheFirstDrawingNothingIsSelected)
{
    make(512, 340);
    // Without a drawing, the design point is used directly and no hotspot is selected.
    down({84, 93});
    EXPECT_EQ(face->hotspotMode(), "");
    EXPECT_FALSE(controller->touchesLocked);
    move({184, 93});
    EXPECT_TRUE(delegate->reports.empty());
}

TEST_F(GateViewTest, WithoutADelegateLiftOffStillClearsTheLock)
{
    make(512, 340);
    draw();
    // With no delegate, touch-down leaves the preset lock alone, but lift-off still clears it and
    // sends touchUpInside.
    face->setDelegate(nullptr);
    controller->touchesLocked = true;
    down(at({84, 93}));
    EXPECT_TRUE(controller->touchesLocked); // touch-down does nothing
    up(at({84, 93}));
    EXPECT_FALSE(controller->touchesLocked);
    EXPECT_EQ(events.back(), platform::ui::touchUpInside);
}

TEST_F(GateViewTest, NonFiniteDragValuesNeverReachTheDelegate)
{
    make(512, 340);
    draw();
    // A NaN start value makes the move's drag value non-finite, so nothing is reported.
    face->baseClass().valueAttack = std::numeric_limits<double>::quiet_NaN();
    const Point start = at({84, 93});
    down(start);
    move({start.x + 10, start.y});
    EXPECT_TRUE(delegate->reports.empty());
    EXPECT_EQ(YOXGateView::dragValue(std::numeric_limits<double>::infinity(), 1, 1, 1, 1), std::nullopt);
    // The exact double shows that 40/200 = 0.2 passes through float precision before it is added
    // to 0.5.
    EXPECT_EQ(YOXGateView::dragValue(0.5, 40, 0, 1, 1), 0.7000000029802322); // delta is a float
}

TEST_F(GateViewTest, MirrorTable)
{
    make(512, 340);
    const struct
    {
        int64_t address;
        float value;
        const char* line;
    } rows[] = {{8, 1.0f, "editor received parameter : address: 8, value: 1.0\n"},
                {8, 0.999f, "editor received parameter : address: 8, value: 0.999\n"},
                {6, 2.0f, "editor received parameter : address: 6, value: 2.0\n"},
                {3, 1e-05f, "editor received parameter : address: 3, value: 1e-05\n"},
                {4, 1.5f, "editor received parameter : address: 4, value: 1.5\n"}};
    // Address 8 selects audition only at exactly 1.0; 0.999 clears it.
    face->baseClass().isAuditioSelected = false;
    face->setParameter(8, 1.0f);
    EXPECT_TRUE(face->baseClass().isAuditioSelected);
    face->setParameter(8, 0.999f);
    EXPECT_FALSE(face->baseClass().isAuditioSelected);
    face->setParameter(4, 1.5f);
    EXPECT_EQ(face->baseClass().valueGain, 1.5); // stored unclamped
    console.clear();
    // Each setParameter prints one mirror line, with the value formatted as floatText formats it.
    for (const auto& row : rows)
    {
        console.clear();
        face->setParameter(row.address, row.value);
        EXPECT_EQ(console.text(), row.line);
    }
    // Mirroring outside values into the face never reports them back to the delegate.
    EXPECT_TRUE(delegate->reports.empty());
}

TEST_F(GateViewTest, FloatText)
{
    // Whole numbers keep ".0", small values use a two-digit exponent, and 16777216 and 3e38 switch
    // to exponent form.
    const std::pair<float, const char*> rows[] = {{0.5f, "0.5"},           {1.0f, "1.0"},
                                                  {0.0f, "0.0"},           {2.0f, "2.0"},
                                                  {0.1f, "0.1"},           {1e-05f, "1e-05"},
                                                  {0.0001f, "0.0001"},     {-0.25f, "-0.25"},
                                                  {100000.0f, "100000.0"}, {16777216.0f, "1.6777216e+07"},
                                                  {1.5e-7f, "1.5e-07"},    {3.0e38f, "3e+38"}};
    for (const auto& [value, text] : rows)
        EXPECT_EQ(floatText(value), text) << text;
    EXPECT_EQ(floatText(std::numeric_limits<float>::quiet_NaN()), "nan");
}

TEST_F(GateViewTest, ContrastAndHiddenDrawing)
{
    make(512, 340);
    // A contrast of 0.25 gives white 0.75 (1 − 0.25) as the contrast and main colour, and white
    // 0.25 as the inverse.
    face->setContrast(0.25);
    EXPECT_EQ(face->baseClass().colorContrast, platform::ui::Color::white(0.75));
    EXPECT_EQ(face->baseClass().colorContrastInverted, platform::ui::Color::white(0.25));
    EXPECT_EQ(face->baseClass().colorMain, platform::ui::Color::white(0.75));
    // A hidden face draws nothing, so viewScale keeps its zero width.
    face->setHidden(true);
    draw();
    EXPECT_EQ(face->baseClass().viewScale.width, 0.0); // nothing drawn, no scale
}

} // namespace
