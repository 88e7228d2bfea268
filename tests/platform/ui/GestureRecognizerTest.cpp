/*
 * Tests pan, pinch, tap and long-press gesture recognisers by feeding synthetic touches into a
 * window through a touch driver and advancing a manual clock. A fixture template places one view
 * over the whole window, attaches a recogniser of the given type to it, and logs every target call
 * as the recogniser's state name. Each test can then compare the exact sequence of states
 * reported. The tests cover movement thresholds, translation and scale arithmetic, extra fingers,
 * tap timing and counting, long-press timers, cancellation, and a recogniser that outlives its
 * window.
 */
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockScope.h"
#include "tests/support/TouchDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::ui;
using State = GestureRecognizerState;

namespace
{

// Turns each state into the text used in the call logs and failure messages. "?" appears only for
// a value outside the enumerators.
std::string name(State s)
{
    switch (s)
    {
    case State::possible:
        return "possible";
    case State::began:
        return "began";
    case State::changed:
        return "changed";
    case State::ended:
        return "ended";
    case State::cancelled:
        return "cancelled";
    case State::failed:
        return "failed";
    }
    return "?";
}

// A window with one plain view (0, 0, 400, 300) inside it, and a recogniser of type R on it whose
// target calls are logged as state names.
template <class R> class RecognizerFixture : public ::testing::Test
{
protected:
    RecognizerFixture()
    {
        window->addSubview(view);
        view->addGestureRecognizer(recognizer);
        recognizer->addTarget([this](GestureRecognizer& r) { calls.push_back(name(r.state())); });
    }

    // Declared first, so the manual clock exists before the window and recogniser are built and
    // outlasts them.
    yoxtest::ManualClockScope scope;
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 400, 300});
    std::shared_ptr<View> view = std::make_shared<View>(Rect{0, 0, 400, 300});
    std::shared_ptr<R> recognizer = std::make_shared<R>();
    yoxtest::TouchDriver touch{*window};
    std::vector<std::string> calls;
};

using PanTest = RecognizerFixture<PanGestureRecognizer>;
using PinchTest = RecognizerFixture<PinchGestureRecognizer>;
using TapTest = RecognizerFixture<TapGestureRecognizer>;
using LongPressTest = RecognizerFixture<LongPressGestureRecognizer>;

TEST_F(PanTest, BeginsOnlyOnceAFingerHasMovedTheSlop)
{
    struct Case
    {
        Point to;
        bool begins;
    };
    // Movement is measured from the touch-down at (100, 100). 9.9 and 9.99 points stay possible,
    // while exactly 10, including the diagonal (6, 8), begins.
    for (const Case& c : {Case{{109.9, 100}, false}, Case{{110, 100}, true}, Case{{106, 108}, true},
                          Case{{100, 90.01}, false}})
    {
        calls.clear();
        touch.down({100, 100});
        touch.move(c.to);
        EXPECT_EQ(recognizer->state() == State::began, c.begins) << c.to.x << "," << c.to.y;
        touch.up(c.to);
        const std::vector<std::string> expected =
            c.begins ? std::vector<std::string>{"began", "ended"} : std::vector<std::string>{};
        EXPECT_EQ(calls, expected) << c.to.x << "," << c.to.y;
        // Lifting the finger returns the recogniser to possible, so the next case in the loop
        // starts fresh.
        EXPECT_EQ(recognizer->state(), State::possible) << "reset after the finger lifted";
    }
}

TEST_F(PanTest, TranslationCountsFromWhereThePanBeganInTheAskedView)
{
    // The view's scale of 2 is why its translations below are half the window's.
    view->setTransform(AffineTransform::scale(2.0, 2.0)); // the view's units are two window points
    std::vector<Point> translations;
    std::vector<Point> inView;
    recognizer->addTarget(
        [&](GestureRecognizer& r)
        {
            translations.push_back(static_cast<PanGestureRecognizer&>(r).translationInView(nullptr));
            inView.push_back(static_cast<PanGestureRecognizer&>(r).translationInView(view.get()));
        });
    touch.down({100, 50});
    touch.move({112, 50}); // began here
    touch.move({130, 45});
    touch.move({90, 70});
    touch.up({90, 70});
    // Translation counts from (112, 50), where the pan began, not from the touch-down. (130, 45)
    // gives (18, −5), (90, 70) gives (−22, 20), and the end repeats the last value.
    const std::vector<Point> expected = {{0, 0}, {18, -5}, {-22, 20}, {-22, 20}};
    EXPECT_EQ(translations, expected);
    const std::vector<Point> halved = {{0, 0}, {9, -2.5}, {-11, 10}, {-11, 10}};
    EXPECT_EQ(inView, halved);
    EXPECT_EQ(calls, (std::vector<std::string>{"began", "changed", "changed", "ended"}));
}

TEST_F(PanTest, ASecondFingerDoesNotMakeTheTranslationJump)
{
    touch.down({100, 100}, 1);
    touch.move({120, 100}, 1);
    // The second finger shifts the centroid from (120, 100) to (160, 150), but the translation
    // stays 0.
    touch.down({200, 200}, 2);
    EXPECT_EQ(recognizer->translationInView(nullptr), (Point{0, 0}));
    touch.move({130, 100}, 1);
    EXPECT_EQ(recognizer->translationInView(nullptr), (Point{5, 0}))
        << "the centroid moved half the finger's way";
    touch.up({130, 100}, 1);
    touch.move({210, 200}, 2);
    // Once finger 1 lifts, the centroid is finger 2 alone. Its 10-point move adds to the earlier
    // 5, giving 15.
    EXPECT_EQ(recognizer->translationInView(nullptr), (Point{15, 0}));
    touch.up({210, 200}, 2);
    EXPECT_EQ(calls.back(), "ended");
}

TEST_F(PanTest, CancellationCancelsAPanAndFailsAnUnstartedOne)
{
    touch.down({100, 100});
    touch.move({150, 100});
    // A pan that had begun reports cancelled. Below, one that never began fails without any target
    // call.
    touch.cancel({150, 100});
    EXPECT_EQ(calls, (std::vector<std::string>{"began", "cancelled"}));
    calls.clear();
    touch.down({100, 100});
    touch.cancel({100, 100});
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(recognizer->state(), State::possible);
}

TEST_F(PinchTest, ScaleIsTheDistanceOverTheDistanceWhenBothFingersWereDown)
{
    std::vector<double> scales;
    recognizer->addTarget([&](GestureRecognizer& r)
                          { scales.push_back(static_cast<PinchGestureRecognizer&>(r).scale()); });
    // The fingers start 100 apart, and each reported scale is the current distance over that 100.
    touch.pinch({200, 150}, 100, 200, 4); // distances 125, 150, 175, 200
    EXPECT_EQ(calls, (std::vector<std::string>{"began", "changed", "changed", "changed", "ended"}));
    EXPECT_EQ(scales, (std::vector<double>{1.25, 1.5, 1.75, 2.0, 2.0}));
    EXPECT_EQ(recognizer->state(), State::possible);
}

TEST_F(PinchTest, NeedsTwoFingersAndMoreThanTheSlop)
{
    touch.down({100, 100});
    touch.drag({100, 100}, {300, 100}, 5);
    touch.up({300, 100});
    EXPECT_TRUE(calls.empty()) << "one finger never pinches";

    touch.both({200, 150}, 100, TouchPhase::began);
    // A change of 9 in the fingers' distance stays possible. The change of 10 to a distance of 90
    // begins, with scale 90 / 100.
    touch.both({200, 150}, 109, TouchPhase::moved);
    EXPECT_EQ(recognizer->state(), State::possible);
    touch.both({200, 150}, 90, TouchPhase::moved);
    EXPECT_EQ(recognizer->state(), State::began);
    EXPECT_DOUBLE_EQ(recognizer->scale(), 0.9);
    touch.both({200, 150}, 90, TouchPhase::ended);
    EXPECT_EQ(calls, (std::vector<std::string>{"began", "ended"}));
}

TEST_F(PinchTest, CoincidentFingersWaitUntilTheyAreApartAndTheScaleStaysFinite)
{
    touch.both({200, 150}, 0, TouchPhase::began);
    touch.both({200, 150}, 0, TouchPhase::moved);
    touch.both({200, 150}, 20, TouchPhase::moved); // the reference is taken here
    EXPECT_EQ(recognizer->state(), State::possible);
    touch.both({200, 150}, 40, TouchPhase::moved);
    // The scale is 40 / 20, taken against the reference of 20, so the distance of 0 was never
    // divided by.
    EXPECT_DOUBLE_EQ(recognizer->scale(), 2.0);
    touch.both({200, 150}, 40, TouchPhase::ended);
}

TEST_F(TapTest, SingleTapRecognisesAtTheLiftUnlessTheFingerWandered)
{
    touch.tap({100, 100});
    EXPECT_EQ(calls, (std::vector<std::string>{"ended"}));
    calls.clear();
    touch.down({100, 100});
    touch.move({110, 100}); // exactly the allowed movement
    touch.up({110, 100});
    EXPECT_EQ(calls, (std::vector<std::string>{"ended"}));
    calls.clear();
    touch.down({100, 100});
    // 10.5 points exceeds the allowed movement, so this tap is not recognised.
    touch.move({110.5, 100});
    touch.up({110.5, 100});
    EXPECT_TRUE(calls.empty());
    touch.tap({100, 100});
    EXPECT_EQ(calls, (std::vector<std::string>{"ended"})) << "a failed tap resets for the next touch";
}

TEST_F(TapTest, DoubleTapNeedsTheSecondTapWithinTheIntervalAndNear)
{
    recognizer->setNumberOfTapsRequired(2);
    struct Case
    {
        double pause;
        Point second;
        bool recognised;
    };
    // The second tap must come within 0.3 seconds and near the first. 0.29 seconds at 8 points
    // passes, while exactly 0.3 seconds, or 20 points away, does not.
    for (const Case& c : {Case{0.2, {100, 100}, true}, Case{0.29, {108, 100}, true},
                          Case{0.3, {100, 100}, false}, Case{0.1, {120, 100}, false}})
    {
        calls.clear();
        touch.tap({100, 100});
        // Nothing is reported after the first tap while a second may still follow.
        EXPECT_TRUE(calls.empty());
        scope.advanceBy(c.pause);
        touch.tap(c.second);
        EXPECT_EQ(calls.size(), c.recognised ? 1u : 0u) << "pause " << c.pause << " at " << c.second.x;
        scope.advanceBy(1.0); // any pending wait runs out before the next case
        EXPECT_EQ(recognizer->state(), State::possible);
    }
}

TEST_F(TapTest, TouchesCarryTheirTapCount)
{
    std::vector<int> counts;
    // This view is added after the fixture's view and only records the tap count of the first
    // touch that begins on it.
    class Recorder : public View
    {
    public:
        explicit Recorder(std::vector<int>& counts) : View(Rect{0, 0, 400, 300}), counts_(counts) {}
        void touchesBegan(const TouchSet& touches, const Event*) override
        {
            counts_.push_back(touches[0]->tapCount());
        }

    private:
        std::vector<int>& counts_;
    };
    window->addSubview(std::make_shared<Recorder>(counts));
    touch.tap({50, 50});
    scope.advanceBy(0.2);
    touch.tap({52, 50});
    scope.advanceBy(0.2);
    touch.tap({52, 51});
    scope.advanceBy(0.5);
    touch.tap({52, 51});
    touch.tap({200, 51});
    // Taps 0.2 seconds apart and near each other count up to 3. The 0.5-second pause and the tap
    // 148 points away each start again at 1.
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 1, 1}));
}

TEST_F(LongPressTest, BeginsAfterHalfASecondThenFollowsTheFingerUntilItLifts)
{
    touch.down({100, 100});
    // Nothing has happened at 0.499 seconds, and the press begins at exactly 0.5 seconds on the
    // manual clock.
    scope.advanceBy(0.499);
    EXPECT_TRUE(calls.empty());
    scope.advanceBy(0.001);
    EXPECT_EQ(calls, (std::vector<std::string>{"began"}));
    // Any move after the press has begun is reported as changed.
    touch.move({200, 150}); // any distance once it has begun
    touch.up({200, 150});
    EXPECT_EQ(calls, (std::vector<std::string>{"began", "changed", "ended"}));
    EXPECT_EQ(recognizer->state(), State::possible);
}

TEST_F(LongPressTest, FailsWhenTheFingerLiftsOrWandersTooEarly)
{
    touch.down({100, 100});
    scope.advanceBy(0.3);
    // Lifting at 0.3 seconds fails the press, and the extra second confirms that no late began
    // arrives.
    touch.up({100, 100});
    scope.advanceBy(1.0);
    EXPECT_TRUE(calls.empty());

    touch.down({100, 100});
    touch.move({107, 107}); // 9.9 points away: still allowed
    scope.advanceBy(0.2);
    // (111, 100) is 11 points from the touch-down, beyond the allowed distance, so the press fails
    // before its half second is up.
    touch.move({111, 100});
    scope.advanceBy(1.0);
    EXPECT_TRUE(calls.empty());
    touch.up({111, 100});
    // Once the finger lifts after the failed press, no timer is left scheduled on the loop.
    EXPECT_EQ(scope.loop().scheduledTimerCount(), 0u);
}

TEST_F(LongPressTest, ASecondFingerCancelsAPressInProgress)
{
    touch.down({100, 100}, 1);
    scope.advanceBy(0.5);
    // The second finger arrives after the press began at 0.5 seconds, so it turns the press into
    // cancelled.
    touch.down({200, 100}, 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"began", "cancelled"}));
    touch.up({100, 100}, 1);
    touch.up({200, 100}, 2);
    EXPECT_EQ(recognizer->state(), State::possible);
}

} // namespace

namespace
{

TEST(GestureRecognizerLifetime, ARecogniserOutlivingItsWindowForgetsTheWindowsTouches)
{
    yoxtest::ManualClockScope scope;
    // The test holds the recogniser, so it survives the window, which is destroyed at the end of
    // the inner block.
    auto press = std::make_shared<LongPressGestureRecognizer>();
    int calls = 0;
    press->addTarget([&](GestureRecognizer&) { ++calls; });
    {
        auto window = std::make_shared<Window>(Rect{0, 0, 100, 100});
        window->addGestureRecognizer(press);
        window->sendTouch(1, TouchPhase::began, {10, 10});
        EXPECT_EQ(press->numberOfTouches(), 1u);
    }
    // After the window is destroyed, the recogniser has dropped its touch and is back to possible.
    EXPECT_EQ(press->numberOfTouches(), 0u);
    EXPECT_EQ(press->state(), State::possible);
    scope.advanceBy(1.0); // its timer finds no touch and does nothing
    EXPECT_EQ(calls, 0);
}

} // namespace
