#pragma once
// A gesture recogniser: a state machine over the touches of the view it is attached to (and of
// that view's subviews), which calls its targets when the gesture begins, changes and ends.
//
// States: `possible` until the gesture is seen; continuous gestures (pan, pinch, long press) then
// go `began` -> `changed`* -> `ended` or `cancelled`; a discrete gesture (tap) goes straight to
// `ended` (recognised). A gesture that turns out to be something else goes to `failed`. Targets
// are called on every change to began, changed, ended and cancelled, with the recogniser. After
// `ended`, `cancelled` or `failed`, the recogniser ignores touches until every touch it tracks is
// up, then returns to `possible` (`reset()`).
//
// Recognisers never cancel or delay the touches of their view, and every recogniser recognises
// side by side with the others (see Window for the routing). Timing comes from the touches'
// timestamps and from timers on the main run loop, so a manual clock drives them in tests.
//
// Main thread only. Targets are stored closures: capture weak_ptr or raw `this`, never a strong
// reference to the recogniser's owner.

#include "platform/ui/Geometry.h"
#include "platform/ui/Touch.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::ui
{

class Event;
class View;

enum class GestureRecognizerState
{
    possible,
    began,
    changed,
    ended, // also "recognised" for discrete gestures
    cancelled,
    failed
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer>
{
public:
    using Action = std::function<void(GestureRecognizer&)>;

    GestureRecognizer() = default;
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    void addTarget(Action action);
    GestureRecognizerState state() const { return state_; }
    // The view it is attached to, or none.
    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    // Disabling a gesture in progress cancels it.
    void setEnabled(bool enabled);

    // The centroid of the touches it tracks that are still down, in `view`'s bounds coordinates
    // (none: window coordinates); the last known one when none is down.
    Point locationInView(const View* view) const;
    // The touches it tracks that are still down.
    std::size_t numberOfTouches() const;

protected:
    // Subclass hooks: the touches of one phase that this recogniser tracks (already added to or,
    // for ends, still in the tracked list). Called only while the state is possible, began or
    // changed.
    virtual void touchesBegan(const TouchSet& touches, const Event& event) = 0;
    virtual void touchesMoved(const TouchSet& touches, const Event& event) = 0;
    virtual void touchesEnded(const TouchSet& touches, const Event& event) = 0;
    virtual void touchesCancelled(const TouchSet& touches, const Event& event) = 0;
    // Back to a fresh `possible`: drop per-gesture values, stop timers.
    virtual void reset() {}

    // After a change that no touch brought (a timer): returns to `possible` when the gesture is
    // over and no tracked touch is down.
    void settle();
    // Moves the state machine; calls the targets for began, changed, ended and cancelled.
    void setState(GestureRecognizerState state);
    // The tracked touches still down.
    TouchSet liveTouches() const;
    // The centroid of the live touches in window coordinates (the last one when none is down).
    Point centroidInWindow() const;

private:
    friend class View;
    friend class Window;

    void deliver(TouchPhase phase, const TouchSet& touches, const Event& event);
    void eventDone();
    void resetToPossible();
    // The touch is going away without an end (its window is destroyed).
    void forgetTouch(const Touch* touch);

    View* view_ = nullptr;
    bool enabled_ = true;
    GestureRecognizerState state_ = GestureRecognizerState::possible;
    std::vector<Action> actions_;
    TouchSet tracked_;
    Point lastCentroid_;
};

} // namespace platform::ui
