/*
 * Turns GDK input on one widget into the window's touches. The primary mouse button drags one
 * touch; Control with the wheel, and touchpad pinch gestures, drive two synthetic fingers spread
 * horizontally around a centre; and each touch-screen sequence becomes a touch of its own. Pointer
 * events that GDK emulated from a touch are ignored, so a screen touch is not delivered twice.
 * cancelAll() or a broken grab sends cancelled for whatever is still down.
 */
#include "platform/gtk/TouchTranslator.h"

#include <array>
#include <cmath>

namespace platform::gtk
{

namespace
{

TouchTranslator& translator(gpointer self)
{
    return *static_cast<TouchTranslator*>(self);
}

bool emulatedFromTouch(const GdkEvent* event)
{
    return gdk_event_get_pointer_emulated(const_cast<GdkEvent*>(event)) != FALSE;
}

} // namespace

TouchTranslator::TouchTranslator(GtkWidget* area, ui::Window& window) : area_(area), window_(window)
{
    g_signal_connect(area, "button-press-event", G_CALLBACK(onButton), this);
    g_signal_connect(area, "button-release-event", G_CALLBACK(onButton), this);
    g_signal_connect(area, "motion-notify-event", G_CALLBACK(onMotion), this);
    g_signal_connect(area, "grab-broken-event", G_CALLBACK(onGrabBroken), this);
    g_signal_connect(area, "scroll-event", G_CALLBACK(onScroll), this);
    g_signal_connect(area, "touch-event", G_CALLBACK(onTouch), this);
    // The generic "event" signal carries touchpad pinches; the handler passes every other event
    // type on by returning FALSE.
    g_signal_connect(area, "event", G_CALLBACK(onTouchpadPinch), this);
}

TouchTranslator::~TouchTranslator()
{
    // The timer is stopped first, so onWheelPinchTimeout cannot run on a destroyed translator.
    stopWheelPinchTimer();
    g_signal_handlers_disconnect_by_data(area_, this);
}

void TouchTranslator::cancelAll()
{
    cancelPointer();
    stopWheelPinchTimer();
    if (pinchDown_)
    {
        pinchDown_ = false;
        sendPinch(ui::TouchPhase::cancelled);
    }
    for (const auto& [sequence, touch] : screenTouches_)
    {
        window_.sendTouch(touch.identifier, ui::TouchPhase::cancelled, touch.location);
    }
    screenTouches_.clear();
}

// Signals --------------------------------------------------------------------------------------------

gboolean TouchTranslator::onButton(GtkWidget*, GdkEventButton* event, gpointer self)
{
    return translator(self).button(*event) ? TRUE : FALSE;
}

gboolean TouchTranslator::onMotion(GtkWidget*, GdkEventMotion* event, gpointer self)
{
    return translator(self).motion(*event) ? TRUE : FALSE;
}

gboolean TouchTranslator::onGrabBroken(GtkWidget*, GdkEvent*, gpointer self)
{
    translator(self).cancelPointer();
    // Returning FALSE lets other handlers see the broken grab too.
    return FALSE;
}

gboolean TouchTranslator::onScroll(GtkWidget*, GdkEventScroll* event, gpointer self)
{
    return translator(self).scroll(*event) ? TRUE : FALSE;
}

gboolean TouchTranslator::onTouch(GtkWidget*, GdkEventTouch* event, gpointer self)
{
    return translator(self).touch(*event) ? TRUE : FALSE;
}

gboolean TouchTranslator::onTouchpadPinch(GtkWidget*, GdkEvent* event, gpointer self)
{
    if (event->type != GDK_TOUCHPAD_PINCH)
    {
        return FALSE;
    }
    return translator(self).touchpadPinch(event->touchpad_pinch) ? TRUE : FALSE;
}

gboolean TouchTranslator::onWheelPinchTimeout(gpointer self)
{
    TouchTranslator& me = translator(self);
    // Cleared before endWheelPinch(), so that call does not remove the source that is already
    // returning G_SOURCE_REMOVE.
    me.wheelPinchTimer_ = 0;
    me.endWheelPinch();
    return G_SOURCE_REMOVE;
}

// The pointer ----------------------------------------------------------------------------------------

bool TouchTranslator::button(const GdkEventButton& event)
{
    // Returning false for other buttons and for emulated presses leaves them to other handlers.
    if (event.button != GDK_BUTTON_PRIMARY || emulatedFromTouch(reinterpret_cast<const GdkEvent*>(&event)))
    {
        return false;
    }
    const ui::Point location{event.x, event.y};
    // A second press while down, or a release while up, is swallowed without sending anything, so
    // each began is followed by exactly one ended or cancelled.
    if (event.type == GDK_BUTTON_PRESS && !pointerDown_)
    {
        // A wheel pinch still waiting for its end timer is ended before the drag begins.
        endWheelPinch();
        pointerDown_ = true;
        pointerLocation_ = location;
        window_.sendTouch(kPointerTouch, ui::TouchPhase::began, location);
    }
    else if (event.type == GDK_BUTTON_RELEASE && pointerDown_)
    {
        pointerDown_ = false;
        window_.sendTouch(kPointerTouch, ui::TouchPhase::ended, location);
    }
    // GDK_2BUTTON_PRESS and GDK_3BUTTON_PRESS repeat a press already delivered: the window counts
    // the taps itself.
    return true;
}

bool TouchTranslator::motion(const GdkEventMotion& event)
{
    if (!pointerDown_ || emulatedFromTouch(reinterpret_cast<const GdkEvent*>(&event)))
    {
        return false;
    }
    const ui::Point location{event.x, event.y};
    // Motion to the same point sends nothing.
    if (!(location == pointerLocation_))
    {
        pointerLocation_ = location;
        window_.sendTouch(kPointerTouch, ui::TouchPhase::moved, location);
    }
    return true;
}

void TouchTranslator::cancelPointer()
{
    if (pointerDown_)
    {
        pointerDown_ = false;
        window_.sendTouch(kPointerTouch, ui::TouchPhase::cancelled, pointerLocation_);
    }
}

// Pinches --------------------------------------------------------------------------------------------

void TouchTranslator::beginPinch(ui::Point centre)
{
    pinchDown_ = true;
    pinchCentre_ = centre;
    // Each pinch starts at the spread kWheelPinchSpread, which the wheel then scales and the
    // touchpad replaces.
    pinchSpread_ = kWheelPinchSpread;
    sendPinch(ui::TouchPhase::began);
}

void TouchTranslator::sendPinch(ui::TouchPhase phase)
{
    // The two fingers sit on one horizontal line, half the spread to either side: centre (100, 50)
    // and spread 80 give (60, 50) and (140, 50).
    const std::array<ui::Window::TouchInput, 2> fingers = {
        ui::Window::TouchInput{
            kPinchTouches[0], phase, {pinchCentre_.x - pinchSpread_ / 2.0, pinchCentre_.y}},
        ui::Window::TouchInput{
            kPinchTouches[1], phase, {pinchCentre_.x + pinchSpread_ / 2.0, pinchCentre_.y}},
    };
    window_.sendTouches(fingers);
}

bool TouchTranslator::scroll(GdkEventScroll& event)
{
    auto* plain = reinterpret_cast<GdkEvent*>(&event);
    // Only scrolling with Control pinches, and never during a pointer drag; other scrolls are left
    // to other handlers.
    if ((event.state & GDK_CONTROL_MASK) == 0 || emulatedFromTouch(plain) || pointerDown_)
    {
        return false;
    }
    double notches = 0.0;
    switch (event.direction)
    {
    case GDK_SCROLL_UP:
        notches = 1.0;
        break;
    case GDK_SCROLL_DOWN:
        notches = -1.0;
        break;
    case GDK_SCROLL_SMOOTH:
    {
        double dx = 0.0;
        double dy = 0.0;
        gdk_event_get_scroll_deltas(plain, &dx, &dy);
        // Smooth deltas are negated so scrolling up counts as positive, like GDK_SCROLL_UP; left
        // and right scrolls leave zero.
        notches = -dy;
        break;
    }
    default:
        break;
    }
    if (notches == 0.0 || !std::isfinite(notches))
    {
        // A zero or non-finite step is consumed without starting or moving a pinch.
        return true;
    }
    if (!pinchDown_)
    {
        beginPinch({event.x, event.y});
    }
    // The spread scales by the step for each notch: two notches up multiply it by kWheelPinchStep
    // squared, and one up then one down restores it.
    pinchSpread_ *= std::pow(kWheelPinchStep, notches);
    sendPinch(ui::TouchPhase::moved);
    stopWheelPinchTimer();
    // The timer restarts on every notch, so the pinch ends kWheelPinchEnd seconds after the last
    // one.
    wheelPinchTimer_ = g_timeout_add(static_cast<guint>(kWheelPinchEnd * 1000.0), onWheelPinchTimeout, this);
    return true;
}

void TouchTranslator::stopWheelPinchTimer()
{
    if (wheelPinchTimer_ != 0)
    {
        g_source_remove(wheelPinchTimer_);
        wheelPinchTimer_ = 0;
    }
}

void TouchTranslator::endWheelPinch()
{
    stopWheelPinchTimer();
    if (pinchDown_)
    {
        pinchDown_ = false;
        sendPinch(ui::TouchPhase::ended);
    }
}

bool TouchTranslator::touchpadPinch(const GdkEventTouchpadPinch& pinch)
{
    switch (pinch.phase)
    {
    case GDK_TOUCHPAD_GESTURE_PHASE_BEGIN:
        // A touchpad pinch cannot start while the mouse button holds a touch; the begin is
        // consumed, and later updates find no pinch.
        if (pointerDown_)
        {
            return true;
        }
        endWheelPinch();
        beginPinch({pinch.x, pinch.y});
        break;
    case GDK_TOUCHPAD_GESTURE_PHASE_UPDATE:
        if (pinchDown_ && std::isfinite(pinch.scale) && pinch.scale > 0.0)
        {
            // Updates set the spread from the gesture's scale instead of multiplying it, so a
            // scale of 1.5 gives 1.5 times the starting spread however many updates came before.
            pinchSpread_ = kWheelPinchSpread * pinch.scale;
            sendPinch(ui::TouchPhase::moved);
        }
        break;
    case GDK_TOUCHPAD_GESTURE_PHASE_END:
    case GDK_TOUCHPAD_GESTURE_PHASE_CANCEL:
        // An end is ignored while the wheel timer runs: a Control scroll during the gesture handed
        // the pinch to the wheel, and that timer ends it.
        if (pinchDown_ && wheelPinchTimer_ == 0)
        {
            pinchDown_ = false;
            sendPinch(pinch.phase == GDK_TOUCHPAD_GESTURE_PHASE_END ? ui::TouchPhase::ended
                                                                    : ui::TouchPhase::cancelled);
        }
        break;
    }
    return true;
}

// The touch screen -----------------------------------------------------------------------------------

bool TouchTranslator::touch(const GdkEventTouch& event)
{
    const ui::Point location{event.x, event.y};
    const auto found = screenTouches_.find(event.sequence);
    switch (event.type)
    {
    case GDK_TOUCH_BEGIN:
        if (found == screenTouches_.end())
        {
            // Identifiers count up per translator and are not reused; a repeated begin for a known
            // sequence is ignored.
            const int identifier = nextScreenTouch_++;
            screenTouches_.emplace(event.sequence, ScreenTouch{identifier, location});
            window_.sendTouch(identifier, ui::TouchPhase::began, location);
        }
        break;
    case GDK_TOUCH_UPDATE:
        if (found != screenTouches_.end())
        {
            found->second.location = location;
            window_.sendTouch(found->second.identifier, ui::TouchPhase::moved, location);
        }
        break;
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
        if (found != screenTouches_.end())
        {
            const int identifier = found->second.identifier;
            // The entry is erased before sending, so a cancelAll() reached from the window's
            // handling does not cancel this touch again.
            screenTouches_.erase(found);
            window_.sendTouch(identifier,
                              event.type == GDK_TOUCH_END ? ui::TouchPhase::ended : ui::TouchPhase::cancelled,
                              location);
        }
        break;
    default:
        break;
    }
    return true;
}

} // namespace platform::gtk
