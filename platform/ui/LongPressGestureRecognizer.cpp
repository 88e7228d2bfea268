/*
 * Tracks one finger with a one-shot timer scheduled when it comes down; the timer's expiry begins
 * the press if it is still possible. Moves, lifts, cancels and extra fingers stop the timer and
 * then change, end, cancel or fail the gesture. reset clears the timer and down point for the next
 * gesture.
 */
#include "platform/ui/LongPressGestureRecognizer.h"

#include <cmath>

namespace platform::ui
{

namespace
{

bool inProgress(GestureRecognizerState state)
{
    return state == GestureRecognizerState::began || state == GestureRecognizerState::changed;
}

} // namespace

LongPressGestureRecognizer::~LongPressGestureRecognizer()
{
    stopTimer();
}

void LongPressGestureRecognizer::stopTimer()
{
    if (timer_)
    {
        timer_->invalidate();
        timer_.reset();
    }
}

void LongPressGestureRecognizer::fail()
{
    stopTimer();
    setState(GestureRecognizerState::failed);
}

void LongPressGestureRecognizer::timerExpired()
{
    // The timer has fired, so only the handle is dropped; the press begins only if nothing failed
    // it meanwhile and exactly one finger is down.
    timer_.reset();
    if (state() == GestureRecognizerState::possible && numberOfTouches() == 1)
    {
        setState(GestureRecognizerState::began);
    }
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&)
{
    if (numberOfTouches() > 1)
    {
        // A second finger cancels a press that has begun and fails one still waiting.
        if (inProgress(state()))
        {
            stopTimer();
            setState(GestureRecognizerState::cancelled);
        }
        else
        {
            fail();
        }
        return;
    }
    down_ = touches.front()->locationInWindow();
    // The callback holds only a weak reference, so a pending timer neither keeps the recognizer
    // alive nor reaches it after destruction.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    stopTimer();
    timer_ = platform::Timer::scheduledTimer(
        minimumPressDuration_, false,
        [weak](platform::Timer&)
        {
            if (const auto self = weak.lock())
            {
                static_cast<LongPressGestureRecognizer&>(*self).timerExpired();
            }
        });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&)
{
    if (inProgress(state()))
    {
        setState(GestureRecognizerState::changed);
        return;
    }
    const Point p = touches.front()->locationInWindow();
    // Measured from the down point, not from the previous move: with the default 10, moving from
    // (0, 0) to (6, 8) is exactly 10 and keeps the press, while (6, 9) fails it.
    if (std::hypot(p.x - down_.x, p.y - down_.y) > allowableMovement_)
    {
        fail();
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const Event&)
{
    stopTimer();
    if (inProgress(state()))
    {
        setState(GestureRecognizerState::ended);
    }
    else
    {
        fail();
    }
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet&, const Event&)
{
    stopTimer();
    setState(inProgress(state()) ? GestureRecognizerState::cancelled : GestureRecognizerState::failed);
}

void LongPressGestureRecognizer::reset()
{
    stopTimer();
    down_ = {};
}

} // namespace platform::ui
