#pragma once
// The input of one GTK drawing area turned into the touches of one platform Window (window
// coordinates are the drawing area's, in points):
// - the left mouse button is one touch (identifier kPointerTouch): press = began, motion while
//   pressed = moved, release = ended, a broken grab = cancelled. Quick clicks at one place count
//   up the touch's tap count (a double click is a double tap); holding still is a long press for
//   the recogniser that times it. Other buttons are ignored.
// - ctrl + wheel is a pinch: two touches (kPinchTouches) placed kWheelPinchSpread apart about the
//   pointer, spread by kWheelPinchStep per notch outwards (up) or inwards (down), lifted
//   kWheelPinchEnd seconds after the last notch (or when the button is pressed); ignored while the
//   button is down;
// - a touchpad pinch is the same two touches, their spread following the touchpad's scale
//   (ignored while the button is down; a touchpad pinch ends a ctrl + wheel pinch first);
// - a touch screen's fingers are touches of their own (identifiers from kFirstScreenTouch, one
//   more for each new finger); the pointer events the system emulates from them are ignored.
//
// The translator connects itself to the drawing area's input signals at construction (the area
// must take the events of kEventMask) and disconnects them when destroyed, which must happen while
// the area still exists; `cancelAll` ends every touch still down as cancelled, so no view waits
// for a lift that never comes. Failures: none (events it does not translate are left to GTK).
//
// Main thread only.

#include "platform/ui/Window.h"

#include <gtk/gtk.h>

#include <map>

namespace platform::gtk
{

class TouchTranslator
{
public:
    static constexpr int kPointerTouch = 1;
    static constexpr int kPinchTouches[2] = {2, 3};
    static constexpr int kFirstScreenTouch = 100;
    static constexpr double kWheelPinchSpread = 100.0;
    static constexpr double kWheelPinchStep = 1.1;
    static constexpr double kWheelPinchEnd = 0.3; // seconds
    // The events the drawing area must take for the translation.
    static constexpr int kEventMask = GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                      GDK_BUTTON1_MOTION_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK |
                                      GDK_TOUCH_MASK | GDK_TOUCHPAD_GESTURE_MASK;

    // Sends the touches of `area`'s input to `window`; both must outlive the translator.
    TouchTranslator(GtkWidget* area, ui::Window& window);
    ~TouchTranslator();
    TouchTranslator(const TouchTranslator&) = delete;
    TouchTranslator& operator=(const TouchTranslator&) = delete;

    // Ends the pointer touch, the pinch and the screen's touches still down as cancelled (in that
    // order) and stops the pinch's timer.
    void cancelAll();

private:
    static gboolean onButton(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
    static gboolean onGrabBroken(GtkWidget*, GdkEvent* event, gpointer self);
    static gboolean onScroll(GtkWidget*, GdkEventScroll* event, gpointer self);
    static gboolean onTouch(GtkWidget*, GdkEventTouch* event, gpointer self);
    static gboolean onTouchpadPinch(GtkWidget*, GdkEvent* event, gpointer self);
    static gboolean onWheelPinchTimeout(gpointer self);

    bool button(const GdkEventButton& event);
    bool motion(const GdkEventMotion& event);
    bool scroll(GdkEventScroll& event);
    bool touchpadPinch(const GdkEventTouchpadPinch& pinch);
    bool touch(const GdkEventTouch& event);

    void cancelPointer();
    void beginPinch(ui::Point centre);
    void sendPinch(ui::TouchPhase phase);
    void endWheelPinch();
    void stopWheelPinchTimer();

    GtkWidget* area_;
    ui::Window& window_;

    // The left button.
    bool pointerDown_ = false;
    ui::Point pointerLocation_;

    // ctrl + wheel and touchpad pinches.
    bool pinchDown_ = false;
    ui::Point pinchCentre_;
    double pinchSpread_ = kWheelPinchSpread;
    guint wheelPinchTimer_ = 0;

    // Touch-screen sequences: the identifier given to each and where it was last.
    struct ScreenTouch
    {
        int identifier;
        ui::Point location;
    };
    std::map<GdkEventSequence*, ScreenTouch> screenTouches_;
    int nextScreenTouch_ = kFirstScreenTouch;
};

} // namespace platform::gtk
