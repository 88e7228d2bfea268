/*
 * Recognises one or more taps of one finger. Each tap's begin checks the finger count and the
 * distance from `firstDown_`, moves check the same distance, and each lift counts a tap. A lift
 * that is not the last starts `waitTimer_`, and the next touch-down stops it. The timer failing, a
 * movement failing or a cancellation all go through `fail`, which stops the timer before setting
 * `failed`. `reset` clears the count, the first point and the timer for the next sequence.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace platform::ui
{

TapGestureRecognizer::~TapGestureRecognizer()
{
    // The timer is stopped so that it does not fire for a recogniser being destroyed.
    stopTimer();
}

void TapGestureRecognizer::setNumberOfTapsRequired(int taps)
{
    tapsRequired_ = std::max(1, taps);
}

void TapGestureRecognizer::stopTimer()
{
    if (waitTimer_)
    {
        waitTimer_->invalidate();
        waitTimer_.reset();
    }
}

void TapGestureRecognizer::fail()
{
    stopTimer();
    setState(GestureRecognizerState::failed);
}

void TapGestureRecognizer::timerExpired()
{
    fail();
    settle();
}

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&)
{
    // A new touch-down within the interval stops the pending timeout.
    stopTimer();
    if (numberOfTouches() > 1)
    {
        fail();
        return;
    }
    const Point p = touches.front()->locationInWindow();
    if (tapsSeen_ == 0)
    {
        firstDown_ = p;
    }
    else if (std::hypot(p.x - firstDown_.x, p.y - firstDown_.y) > kAllowableMovement)
    {
        fail();
    }
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&)
{
    for (const Touch* touch : touches)
    {
        const Point p = touch->locationInWindow();
        if (std::hypot(p.x - firstDown_.x, p.y - firstDown_.y) > kAllowableMovement)
        {
            fail();
            return;
        }
    }
}

void TapGestureRecognizer::touchesEnded(const TouchSet&, const Event&)
{
    ++tapsSeen_;
    // With two taps required, the first lift leaves tapsSeen_ at 1 and starts the timer, and the
    // second lift reaches 2 and ends.
    if (tapsSeen_ >= tapsRequired_)
    {
        setState(GestureRecognizerState::ended);
        return;
    }
    // The timer captures only a weak pointer, so it does not keep the recogniser alive and does
    // nothing once it is gone.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    waitTimer_ =
        platform::Timer::scheduledTimer(kMaximumTapInterval, false,
                                        [weak](platform::Timer&)
                                        {
                                            if (const auto self = weak.lock())
                                            {
                                                static_cast<TapGestureRecognizer&>(*self).timerExpired();
                                            }
                                        });
}

void TapGestureRecognizer::touchesCancelled(const TouchSet&, const Event&)
{
    fail();
}

void TapGestureRecognizer::reset()
{
    stopTimer();
    tapsSeen_ = 0;
    firstDown_ = {};
}

} // namespace platform::ui
