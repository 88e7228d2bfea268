#pragma once
// A control: a view that turns touches into control events and sends them to its targets
// (target-action). Targets are closures registered for a set of events; `sendActions` calls every
// target registered for that event, in registration order, with the control.
//
// Default tracking (subclasses may replace the touch callbacks): the first touch that begins on an
// enabled control is tracked; touch-down sends `touchDown` (and `touchDownRepeat` for a tap count
// above 1) and highlights the control; moves send `touchDragInside` or `touchDragOutside` (plus
// `touchDragEnter` / `touchDragExit` when crossing the bounds) and highlight only inside; the
// lift sends `touchUpInside` inside the bounds, `touchUpOutside` outside; a cancellation sends
// `touchCancel`. Touches are not passed on to the superview.
//
// Main thread only. Targets are stored closures: capture weak_ptr or raw `this`.

#include "platform/ui/View.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace platform::ui
{

enum ControlEvent : uint32_t
{
    touchDown = 1u << 0,
    touchDownRepeat = 1u << 1,
    touchDragInside = 1u << 2,
    touchDragOutside = 1u << 3,
    touchDragEnter = 1u << 4,
    touchDragExit = 1u << 5,
    touchUpInside = 1u << 6,
    touchUpOutside = 1u << 7,
    touchCancel = 1u << 8,
    valueChanged = 1u << 12,
    editingDidBegin = 1u << 16,
    editingChanged = 1u << 17,
    editingDidEnd = 1u << 18,
    editingDidEndOnExit = 1u << 19,
    allTouchEvents = 0x0FFFu,
    allEditingEvents = 0x000F0000u,
    allEvents = 0xFFFFFFFFu,
};

class Control : public View
{
public:
    using Action = std::function<void(Control& sender)>;

    explicit Control(const Rect& frame = Rect{});

    // Registers `action` for every event in the mask.
    void addTarget(Action action, uint32_t events);
    // Drops every target registered for any event in the mask.
    void removeTargets(uint32_t events);
    // Calls the targets registered for `event`.
    void sendActions(ControlEvent event);
    // How many targets are registered for `event`.
    std::size_t targetCount(ControlEvent event) const;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    bool isTracking() const { return tracking_ != nullptr; }
    // Whether the tracked touch is inside the bounds now.
    bool isTouchInside() const { return touchInside_; }

    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;

protected:
    // Tracking hooks for subclasses (sliders): return false from beginTracking to ignore the touch.
    virtual bool beginTracking(const Touch& touch, const Event* event);
    virtual void continueTracking(const Touch& touch, const Event* event);
    virtual void endTracking(const Touch& touch, const Event* event);
    virtual void cancelTracking(const Event* event);

private:
    struct Target
    {
        Action action;
        uint32_t events;
    };
    std::vector<Target> targets_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool touchInside_ = false;
    const Touch* tracking_ = nullptr;
};

} // namespace platform::ui
