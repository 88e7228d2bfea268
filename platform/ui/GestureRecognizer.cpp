/*
 * Runs the part shared by every gesture recogniser: View and Window hand it touches phase by phase
 * through deliver, then call eventDone once the event is over. deliver adds new touches to the
 * tracked list even while the gesture is finished. It passes a phase to the subclass hook only
 * while the state is possible, began or changed. eventDone drops touches that have ended or been
 * cancelled, and settle returns to possible once none is left and the gesture is over. Targets are
 * called from setState, and resetToPossible runs the subclass's reset.
 */
#include "platform/ui/GestureRecognizer.h"

#include "platform/ui/View.h"

#include <algorithm>

namespace platform::ui
{

namespace
{

// A touch counts as down in every phase but ended and cancelled.
bool isLive(const Touch* touch)
{
    return touch->phase() != TouchPhase::ended && touch->phase() != TouchPhase::cancelled;
}

bool isActiveState(GestureRecognizerState state)
{
    return state == GestureRecognizerState::possible || state == GestureRecognizerState::began ||
           state == GestureRecognizerState::changed;
}

} // namespace

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addTarget(Action action)
{
    // An empty std::function is dropped, so setState never calls one.
    if (action)
    {
        actions_.push_back(std::move(action));
    }
}

void GestureRecognizer::setEnabled(bool enabled)
{
    enabled_ = enabled;
    // A gesture in progress is cancelled first, which calls the targets, before the state is
    // wiped; a possible, ended or failed gesture goes back to possible without any target call.
    if (!enabled && (state_ == GestureRecognizerState::began || state_ == GestureRecognizerState::changed))
    {
        setState(GestureRecognizerState::cancelled);
    }
    if (!enabled)
    {
        // Touches already down are forgotten, and deliver ignores touches while disabled, so after
        // re-enabling only touches that begin afterwards are tracked.
        tracked_.clear();
        resetToPossible();
    }
}

void GestureRecognizer::setState(GestureRecognizerState state)
{
    state_ = state;
    if (state == GestureRecognizerState::possible || state == GestureRecognizerState::failed)
    {
        return;
    }
    // Keeps the recogniser alive while targets run, in case one drops its last owner; the lock is
    // empty when no shared_ptr owns it.
    const auto keep = weak_from_this().lock();
    // Copied so that a target calling addTarget does not disturb the loop; a target added during
    // the calls runs from the next change.
    const std::vector<Action> actions = actions_;
    for (const Action& action : actions)
    {
        action(*this);
    }
}

TouchSet GestureRecognizer::liveTouches() const
{
    TouchSet live;
    std::copy_if(tracked_.begin(), tracked_.end(), std::back_inserter(live), isLive);
    return live;
}

std::size_t GestureRecognizer::numberOfTouches() const
{
    return static_cast<std::size_t>(std::count_if(tracked_.begin(), tracked_.end(), isLive));
}

Point GestureRecognizer::centroidInWindow() const
{
    const TouchSet live = liveTouches();
    if (live.empty())
    {
        return lastCentroid_;
    }
    Point sum;
    for (const Touch* touch : live)
    {
        sum.x += touch->locationInWindow().x;
        sum.y += touch->locationInWindow().y;
    }
    // The mean of the live touches' window positions: touches at (0, 0) and (10, 20) give (5, 10).
    return {sum.x / static_cast<double>(live.size()), sum.y / static_cast<double>(live.size())};
}

Point GestureRecognizer::locationInView(const View* view) const
{
    const Point inWindow = centroidInWindow();
    return view == nullptr ? inWindow : view->convertPointFrom(inWindow, nullptr);
}

void GestureRecognizer::deliver(TouchPhase phase, const TouchSet& touches, const Event& event)
{
    if (!enabled_)
    {
        return;
    }
    const auto keep = weak_from_this().lock();
    // New touches are tracked before the state check, so a finished gesture still waits for them
    // to lift before settle can reset it.
    if (phase == TouchPhase::began)
    {
        for (Touch* touch : touches)
        {
            tracked_.push_back(touch);
        }
    }
    if (!isActiveState(state_))
    {
        return; // finished: waits for every touch to lift
    }
    switch (phase)
    {
    case TouchPhase::began:
        touchesBegan(touches, event);
        break;
    case TouchPhase::moved:
        touchesMoved(touches, event);
        break;
    case TouchPhase::ended:
        touchesEnded(touches, event);
        break;
    default:
        touchesCancelled(touches, event);
        break;
    }
    // Stored after each phase so locationInView still has an answer once the last touch has
    // lifted.
    lastCentroid_ = centroidInWindow();
}

void GestureRecognizer::eventDone()
{
    lastCentroid_ = centroidInWindow();
    std::erase_if(tracked_, [](const Touch* t) { return !isLive(t); });
    settle();
}

void GestureRecognizer::settle()
{
    // A began or changed gesture with no touches left is not reset here.
    if (tracked_.empty() && state_ != GestureRecognizerState::possible &&
        state_ != GestureRecognizerState::began && state_ != GestureRecognizerState::changed)
    {
        resetToPossible();
    }
}

void GestureRecognizer::forgetTouch(const Touch* touch)
{
    // Unlike settle, an empty list resets even a gesture in began or changed, and no target is
    // called.
    std::erase(tracked_, touch);
    if (tracked_.empty())
    {
        resetToPossible();
    }
}

void GestureRecognizer::resetToPossible()
{
    state_ = GestureRecognizerState::possible;
    reset();
}

} // namespace platform::ui
