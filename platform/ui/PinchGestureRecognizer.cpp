/*
 * Recognises a two-finger pinch from touch callbacks. `spread` measures the first two live
 * fingers, and the first usable spread becomes `reference_`. Moves then compare the spread against
 * that reference: the move that differs by kSlop or more begins the gesture, and later moves
 * report `changed`. The scale is the spread over the reference, for example 112 / 100 = 1.12.
 * `reset` clears the reference and scale between gestures.
 */
#include "platform/ui/PinchGestureRecognizer.h"

#include <cmath>

namespace platform::ui
{

namespace
{

bool inProgress(GestureRecognizerState state)
{
    return state == GestureRecognizerState::began || state == GestureRecognizerState::changed;
}

// A reference below one point would make the later division blow up, so nearly coincident fingers
// wait.
constexpr double kSmallestReference = 1.0;

} // namespace

std::optional<double> PinchGestureRecognizer::spread() const
{
    // Only the first two live touches count, so a third finger never changes the spread.
    const TouchSet live = liveTouches();
    if (live.size() < 2)
    {
        return std::nullopt;
    }
    const Point a = live[0]->locationInWindow();
    const Point b = live[1]->locationInWindow();
    const double d = std::hypot(a.x - b.x, a.y - b.y);
    // Keeps `scale_` finite: a non-finite distance is treated as having no spread.
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

void PinchGestureRecognizer::touchesBegan(const TouchSet&, const Event&)
{
    // The reference is taken only once per gesture and only before it begins.
    if (state() == GestureRecognizerState::possible && !reference_)
    {
        if (const auto d = spread(); d && *d >= kSmallestReference)
        {
            reference_ = d;
        }
    }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet&, const Event&)
{
    const auto d = spread();
    if (!d)
    {
        return;
    }
    if (!reference_)
    {
        if (*d >= kSmallestReference)
        {
            reference_ = d;
        }
        // The move that sets the reference never begins the gesture, because the distance has not
        // yet changed.
        return;
    }
    if (inProgress(state()))
    {
        scale_ = *d / *reference_;
        setState(GestureRecognizerState::changed);
        return;
    }
    // With reference 100, a spread of 112 differs by 12, which is at least kSlop, so the gesture
    // begins with scale 1.12; a spread of 95 differs by only 5 and waits.
    if (std::fabs(*d - *reference_) >= kSlop)
    {
        scale_ = *d / *reference_;
        setState(GestureRecognizerState::began);
    }
}

void PinchGestureRecognizer::touchesEnded(const TouchSet&, const Event&)
{
    if (inProgress(state()))
    {
        // The gesture runs until fewer than two live fingers remain.
        if (!spread())
        {
            setState(GestureRecognizerState::ended);
        }
        return;
    }
    // With one finger left, the reference is dropped so that a new second finger sets a fresh one;
    // failure comes only when every finger has lifted.
    if (numberOfTouches() < 2)
    {
        reference_.reset();
    }
    if (numberOfTouches() == 0)
    {
        setState(GestureRecognizerState::failed);
    }
}

void PinchGestureRecognizer::touchesCancelled(const TouchSet&, const Event&)
{
    setState(inProgress(state()) ? GestureRecognizerState::cancelled : GestureRecognizerState::failed);
}

void PinchGestureRecognizer::reset()
{
    reference_.reset();
    scale_ = 1.0;
}

} // namespace platform::ui
