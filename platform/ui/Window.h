#pragma once
// A window: the root of a view tree, the place touches come in, and the driver of the layout and
// display passes. Window coordinates are the window's bounds coordinates.
//
// Touch routing (`sendTouches`):
// 1. At touch-down the window hit-tests the deepest visible view that takes touches; the touch
//    belongs to that view until it ends. A touch that hits nothing reaches no view.
// 2. Each event first goes to the views (touchesBegan / Moved / Ended / Cancelled with the touches
//    of that view that changed, grouped by phase), then to the gesture recognisers of the view and
//    of its ancestors, as fixed at touch-down. Recognisers never cancel or delay view touches, and
//    all of them recognise side by side.
// 3. Touches that begin on a view whose `takesTouchesFromAncestorRecognizers()` is true (buttons,
//    sliders, text fields) go only to that view's own recognisers, not to its ancestors'.
//
// Passes: any change that needs layout or drawing marks the window; the application's run-loop
// turn (events, timers, main queue) ends with `layoutIfNeeded()` and, when `needsDisplayPass()`,
// `display(context)`, which draws the whole tree. Tests call them directly.
//
// Damage: the window also collects which parts of it need drawing again, in window coordinates,
// so that a back end can redraw only those (clipping the display pass to them): a view's
// `setNeedsDisplay` damages the bounding box of that view; any change of geometry, visibility or
// of the tree damages the whole window. A window back end learns of every such mark through the
// passes handler and collects the damage with `takeDamage()`.
//
// Main thread only.

#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform::ui
{

class TextField;
class ViewController;

class Window : public View
{
public:
    // Quick taps at one place count up `Touch::tapCount`.
    static constexpr double kMultiTapInterval = 0.3;
    static constexpr double kMultiTapDistance = 10.0;

    struct TouchInput
    {
        int identifier = 0;
        TouchPhase phase = TouchPhase::began;
        Point location; // window coordinates
    };

    explicit Window(const Rect& frame = Rect{});
    ~Window() override;

    // The controller whose view fills the window (resized with it); setting one loads its view.
    ViewController* rootViewController() const { return rootViewController_.get(); }
    void setRootViewController(std::shared_ptr<ViewController> controller);

    // Input. One event with several touches (a pinch moves two at once). A `began` for a touch
    // identifier already down, or any other phase for one that is not, is ignored; `stationary`
    // inputs only take part in the event. Timestamps come from the main run loop's clock.
    void sendTouches(std::span<const TouchInput> inputs);
    void sendTouch(int identifier, TouchPhase phase, Point location);
    // The touches currently down.
    TouchSet activeTouches() const;

    // Keyboard: the text field being edited (typed text goes to it), or none.
    TextField* editingTextField() const;

    // Passes.
    bool needsDisplayPass() const { return needsPasses_; }
    // Called (main thread) every time something in the tree asks for layout or drawing; a window
    // back end schedules its passes from it. None removes it.
    void setNeedsPassesHandler(std::function<void()> handler) { needsPassesHandler_ = std::move(handler); }
    // The rectangles (window coordinates, at most kMaxDamageRects) damaged since the last call;
    // the whole bounds when the whole window is. Empties the list.
    std::vector<Rect> takeDamage();
    static constexpr std::size_t kMaxDamageRects = 8;
    // Draws the whole tree into `context` (its current transform is the window's bounds space)
    // and clears the marks.
    void display(GraphicsContext& context);
    // Layout pass, then (when something changed) display pass.
    void runPasses(GraphicsContext& context);

private:
    friend class TextField;
    friend class View;

    // The steps of sendTouches, in order.
    // Every touch down becomes stationary, then each input begins, moves, ends or cancels its
    // touch; the touches that changed, in input order.
    TouchSet applyInputs(std::span<const TouchInput> inputs, double now);
    // A new touch at the input's place with its tap count, its view and its recognisers.
    std::unique_ptr<Touch> beginTouch(const TouchInput& input, double now);
    // 1, or one more than the last lone tap's count when that tap ended within kMultiTapDistance of
    // `location` less than kMultiTapInterval ago.
    int tapCountAt(Point location, double now) const;
    // Hit-tests the touch's place: the deepest view that takes it, and the enabled recognisers of
    // that view and its ancestors (only the view's own for a view that takes them from its ancestors).
    void attachReceivers(Touch& touch);
    // The changed touches to their views, phase by phase, grouped by view.
    void deliverToViews(const TouchSet& changed, const Event& event);
    // Then to their recognisers the same way, and each recogniser involved learns the event is done.
    void deliverToRecognizers(const TouchSet& changed, const Event& event);
    // Ended and cancelled touches leave; a lone ended touch is remembered for the next tap count.
    void retireFinished(const TouchSet& changed, double now);

    void noteNeedsPasses();
    // `rect` in window coordinates; none damages the whole window.
    void noteDamage(std::optional<Rect> rect);

    struct TapMemory
    {
        Point location;
        double time = 0.0;
        int count = 0;
    };

    std::shared_ptr<ViewController> rootViewController_;
    std::map<int, std::unique_ptr<Touch>> touches_;
    std::weak_ptr<View> editing_;
    TapMemory lastTap_;
    bool hasLastTap_ = false;
    bool needsPasses_ = true;
    std::function<void()> needsPassesHandler_;
    std::vector<Rect> damage_;
    bool wholeDamaged_ = true;
};

} // namespace platform::ui
