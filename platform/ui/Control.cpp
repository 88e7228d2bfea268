/*
 * Keeps a list of target closures, each with an event mask, and turns one tracked touch into
 * control events. touchesBegan stores the address of the first touch in its set. The moved, ended
 * and cancelled callbacks act only when that same touch is in their set, and ended or cancelled
 * clear it. Highlighting follows the touch: on at the begin, on only while inside during moves,
 * off at the end. The subclass hooks run before the events they belong to are sent.
 */
#include "platform/ui/Control.h"

#include "platform/ui/Touch.h"

#include <algorithm>

namespace platform::ui
{

Control::Control(const Rect& frame) : View(frame) {}

void Control::addTarget(Action action, uint32_t events)
{
    // An empty closure or a zero mask registers nothing.
    if (action && events != 0)
    {
        targets_.push_back({std::move(action), events});
    }
}

void Control::removeTargets(uint32_t events)
{
    for (Target& target : targets_)
    {
        // Only the given bits are cleared, so a target still registered for other events stays.
        // Targets left with no events are removed.
        target.events &= ~events;
    }
    std::erase_if(targets_, [](const Target& t) { return t.events == 0; });
}

void Control::sendActions(ControlEvent event)
{
    // Keeps the control alive while actions run, in case one drops its last owner.
    const auto keep = weak_from_this().lock();
    // The due actions are collected first, so an action that adds or removes targets does not
    // change this dispatch.
    std::vector<Action> due;
    for (const Target& target : targets_)
    {
        if ((target.events & event) != 0)
        {
            due.push_back(target.action);
        }
    }
    for (const Action& action : due)
    {
        action(*this);
    }
}

std::size_t Control::targetCount(ControlEvent event) const
{
    return static_cast<std::size_t>(std::count_if(
        targets_.begin(), targets_.end(), [event](const Target& t) { return (t.events & event) != 0; }));
}

void Control::setEnabled(bool enabled)
{
    enabled_ = enabled;
    setNeedsDisplay();
}

void Control::setSelected(bool selected)
{
    selected_ = selected;
    setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted)
{
    highlighted_ = highlighted;
    setNeedsDisplay();
}

bool Control::beginTracking(const Touch&, const Event*)
{
    return true;
}

void Control::continueTracking(const Touch&, const Event*) {}

void Control::endTracking(const Touch&, const Event*) {}

void Control::cancelTracking(const Event*) {}

void Control::touchesBegan(const TouchSet& touches, const Event* event)
{
    // While one touch is tracked, new touches are ignored.
    if (!enabled_ || tracking_ != nullptr || touches.empty())
    {
        return;
    }
    const Touch& touch = *touches.front();
    if (!beginTracking(touch, event))
    {
        return;
    }
    tracking_ = &touch;
    touchInside_ = true;
    setHighlighted(true);
    sendActions(touchDown);
    if (touch.tapCount() > 1)
    {
        sendActions(touchDownRepeat);
    }
}

void Control::touchesMoved(const TouchSet& touches, const Event* event)
{
    if (tracking_ == nullptr || std::find(touches.begin(), touches.end(), tracking_) == touches.end())
    {
        return;
    }
    const bool inside = bounds().contains(tracking_->locationInView(this));
    const bool wasInside = touchInside_;
    touchInside_ = inside;
    setHighlighted(inside);
    continueTracking(*tracking_, event);
    // Crossing events come before the plain drag event: moving out sends touchDragExit, then
    // touchDragOutside.
    if (inside != wasInside)
    {
        sendActions(inside ? touchDragEnter : touchDragExit);
    }
    sendActions(inside ? touchDragInside : touchDragOutside);
}

void Control::touchesEnded(const TouchSet& touches, const Event* event)
{
    if (tracking_ == nullptr || std::find(touches.begin(), touches.end(), tracking_) == touches.end())
    {
        return;
    }
    const Touch& touch = *tracking_;
    const bool inside = bounds().contains(touch.locationInView(this));
    // Tracking is cleared before endTracking and the actions run, so both see isTracking as false.
    tracking_ = nullptr;
    touchInside_ = inside;
    setHighlighted(false);
    endTracking(touch, event);
    if (inside)
    {
        sendActions(touchUpInside);
    }
    else
    {
        sendActions(touchUpOutside);
    }
}

void Control::touchesCancelled(const TouchSet& touches, const Event* event)
{
    if (tracking_ == nullptr || std::find(touches.begin(), touches.end(), tracking_) == touches.end())
    {
        return;
    }
    tracking_ = nullptr;
    touchInside_ = false;
    setHighlighted(false);
    cancelTracking(event);
    sendActions(touchCancel);
}

} // namespace platform::ui
