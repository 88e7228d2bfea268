/*
 * Records each finger's down location to detect the slop, then measures translation by the
 * touches' centroid. start_ is the centroid where the pan began or was last re-based, and offset_
 * banks the movement made before each re-base when fingers join or lift. So translation = offset_
 * + lastCentroid_ - start_, and reset clears all of it.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include "platform/ui/View.h"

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

Point PanGestureRecognizer::translationInView(const View* view) const
{
    if (!inProgress(state()) && state() != GestureRecognizerState::ended &&
        state() != GestureRecognizerState::cancelled)
    {
        return {};
    }
    const Point now = lastCentroid_;
    // For example, start (100, 100), no offset and last centroid (130, 90) give (30, -10).
    const Point windowDelta{offset_.x + now.x - start_.x, offset_.y + now.y - start_.y};
    if (view == nullptr)
    {
        return windowDelta;
    }
    // Converting both the origin and the delta and subtracting leaves a distance: the view's
    // position drops out and only its scaling or rotation applies.
    const Point a = view->convertPointFrom(Point{0.0, 0.0}, nullptr);
    const Point b = view->convertPointFrom(windowDelta, nullptr);
    return {b.x - a.x, b.y - a.y};
}

void PanGestureRecognizer::rebase(Point centroidBefore)
{
    const Point after = centroidInWindow();
    // Example: start (0, 0), centroid (40, 0) just before a finger joins and (60, 20) after. The
    // offset becomes (40, 0) and the start (60, 20), so the translation stays (40, 0) instead of
    // jumping.
    offset_.x += centroidBefore.x - start_.x;
    offset_.y += centroidBefore.y - start_.y;
    start_ = after;
    lastCentroid_ = after;
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&)
{
    // The centroid as last measured, before these fingers joined.
    const Point before = lastCentroid_;
    for (const Touch* touch : touches)
    {
        downLocations_[touch] = touch->locationInWindow();
    }
    if (inProgress(state()))
    {
        rebase(before);
        return;
    }
    lastCentroid_ = centroidInWindow();
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, const Event&)
{
    lastCentroid_ = centroidInWindow();
    if (inProgress(state()))
    {
        setState(GestureRecognizerState::changed);
        return;
    }
    for (const Touch* touch : liveTouches())
    {
        const auto found = downLocations_.find(touch);
        if (found == downLocations_.end())
        {
            continue;
        }
        const Point p = touch->locationInWindow();
        if (std::hypot(p.x - found->second.x, p.y - found->second.y) >= kSlop)
        {
            // Starting from the current centroid makes the translation zero when the pan begins,
            // not the slop distance already moved.
            start_ = lastCentroid_;
            offset_ = {};
            setState(GestureRecognizerState::began);
            return;
        }
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&)
{
    for (const Touch* touch : touches)
    {
        downLocations_.erase(touch);
    }
    if (numberOfTouches() > 0)
    {
        if (inProgress(state()))
        {
            // The lifted finger's last position still counts; the others carry on from here.
            const Point before = lastCentroid_;
            rebase(before);
        }
        return;
    }
    setState(inProgress(state()) ? GestureRecognizerState::ended : GestureRecognizerState::failed);
}

void PanGestureRecognizer::touchesCancelled(const TouchSet&, const Event&)
{
    setState(inProgress(state()) ? GestureRecognizerState::cancelled : GestureRecognizerState::failed);
}

void PanGestureRecognizer::reset()
{
    downLocations_.clear();
    start_ = offset_ = lastCentroid_ = {};
}

} // namespace platform::ui
