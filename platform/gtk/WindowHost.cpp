#include "platform/gtk/WindowHost.h"

#include "platform/ui/CairoContext.h"
#include "platform/ui/ViewController.h"

#include <array>
#include <cmath>
#include <system_error>

namespace platform::gtk
{

namespace
{

constexpr double kDefaultWidth = 800.0;
constexpr double kDefaultHeight = 600.0;
// Just before GTK's own redraw (GDK_PRIORITY_REDRAW is G_PRIORITY_HIGH_IDLE + 20), after its resize.
constexpr int kFlushPriority = G_PRIORITY_HIGH_IDLE + 15;
// Upper bound for drawing what is pending before a screenshot.
constexpr gint64 kScreenshotWaitMicroseconds = 2'000'000;

WindowHost& host(gpointer self)
{
    return *static_cast<WindowHost*>(self);
}

bool emulatedFromTouch(const GdkEvent* event)
{
    return gdk_event_get_pointer_emulated(const_cast<GdkEvent*>(event)) != FALSE;
}

} // namespace

WindowHost::WindowHost(std::shared_ptr<ui::Window> window, const std::string& title)
    : window_(std::move(window))
{
    ui::Rect frame = window_->frame();
    if (frame.isEmpty())
    {
        frame = ui::Rect{0.0, 0.0, kDefaultWidth, kDefaultHeight};
    }
    window_->setFrame(ui::Rect{0.0, 0.0, frame.width, frame.height});

    toplevel_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(toplevel_), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(toplevel_), static_cast<int>(std::lround(frame.width)),
                                static_cast<int>(std::lround(frame.height)));
    area_ = gtk_drawing_area_new();
    gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK |
                                     GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_TOUCH_MASK |
                                     GDK_TOUCHPAD_GESTURE_MASK);
    gtk_container_add(GTK_CONTAINER(toplevel_), area_);

    g_signal_connect(area_, "draw", G_CALLBACK(onDraw), this);
    g_signal_connect(area_, "size-allocate", G_CALLBACK(onSizeAllocate), this);
    g_signal_connect(area_, "button-press-event", G_CALLBACK(onButton), this);
    g_signal_connect(area_, "button-release-event", G_CALLBACK(onButton), this);
    g_signal_connect(area_, "motion-notify-event", G_CALLBACK(onMotion), this);
    g_signal_connect(area_, "grab-broken-event", G_CALLBACK(onGrabBroken), this);
    g_signal_connect(area_, "scroll-event", G_CALLBACK(onScroll), this);
    g_signal_connect(area_, "touch-event", G_CALLBACK(onTouch), this);
    g_signal_connect(area_, "event", G_CALLBACK(onTouchpadPinch), this);
    g_signal_connect(toplevel_, "window-state-event", G_CALLBACK(onWindowState), this);
    g_signal_connect(toplevel_, "notify::is-active", G_CALLBACK(onActiveChanged), this);
    g_signal_connect(toplevel_, "destroy", G_CALLBACK(onDestroy), this);

    window_->setNeedsPassesHandler([this] { scheduleFlush(); });
    scheduleFlush();
}

WindowHost::~WindowHost()
{
    closeHandler_ = nullptr;
    stateHandler_ = nullptr;
    close();
}

void WindowHost::show()
{
    if (toplevel_ == nullptr)
    {
        return;
    }
    ui::ViewController* root = window_->rootViewController();
    if (root != nullptr)
    {
        root->viewWillAppear(false);
    }
    gtk_widget_show_all(toplevel_);
    gtk_window_present(GTK_WINDOW(toplevel_));
    if (root != nullptr)
    {
        root->viewDidAppear(false);
    }
}

void WindowHost::close()
{
    if (toplevel_ != nullptr)
    {
        gtk_widget_destroy(toplevel_); // onDestroy does the rest
    }
}

bool WindowHost::isActive() const
{
    return toplevel_ != nullptr && gtk_window_is_active(GTK_WINDOW(toplevel_)) != FALSE;
}

int WindowHost::scaleFactor() const
{
    return area_ != nullptr ? gtk_widget_get_scale_factor(area_) : 1;
}

bool WindowHost::hasPendingDrawing() const
{
    return flushSource_ != 0 || drawQueued_;
}

// Drawing --------------------------------------------------------------------------------------------

void WindowHost::scheduleFlush()
{
    if (flushSource_ == 0 && toplevel_ != nullptr)
    {
        flushSource_ = g_idle_add_full(kFlushPriority, onFlush, this, nullptr);
    }
}

gboolean WindowHost::onFlush(gpointer self)
{
    host(self).flush();
    return G_SOURCE_REMOVE;
}

void WindowHost::flush()
{
    // Marks made by the layout pass itself need no second flush: this one collects them.
    window_->layoutIfNeeded();
    flushSource_ = 0;
    for (const ui::Rect& rect : window_->takeDamage())
    {
        queueDamage(rect);
    }
}

void WindowHost::queueDamage(const ui::Rect& rect)
{
    const int left = static_cast<int>(std::floor(rect.minX()));
    const int top = static_cast<int>(std::floor(rect.minY()));
    const int right = static_cast<int>(std::ceil(rect.maxX()));
    const int bottom = static_cast<int>(std::ceil(rect.maxY()));
    if (right > left && bottom > top)
    {
        gtk_widget_queue_draw_area(area_, left, top, right - left, bottom - top);
        drawQueued_ = gtk_widget_get_mapped(area_) != FALSE;
    }
}

bool WindowHost::clipHolds(cairo_t* cr, const ui::Rect& rect)
{
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    bool holds = false;
    if (clip->status == CAIRO_STATUS_SUCCESS)
    {
        for (int i = 0; i < clip->num_rectangles && !holds; ++i)
        {
            const cairo_rectangle_t& r = clip->rectangles[i];
            holds = rect.minX() >= r.x && rect.minY() >= r.y && rect.maxX() <= r.x + r.width &&
                    rect.maxY() <= r.y + r.height;
        }
    }
    cairo_rectangle_list_destroy(clip);
    return holds;
}

gboolean WindowHost::onDraw(GtkWidget*, cairo_t* cr, gpointer self)
{
    WindowHost& me = host(self);
    me.drawQueued_ = false;
    me.window_->layoutIfNeeded();
    // GTK also draws on its own (the window appearing, uncovered, refocused): what this drawing
    // covers is done; damage outside it waits for a drawing of its own.
    for (const ui::Rect& rect : me.window_->takeDamage())
    {
        if (!clipHolds(cr, rect))
        {
            me.queueDamage(rect);
        }
    }
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    cairo_paint(cr);
    cairo_restore(cr);
    {
        ui::CairoContext context(cr);
        me.window_->display(context);
    }
    ++me.drawCount_;
    return TRUE;
}

void WindowHost::onSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer self)
{
    WindowHost& me = host(self);
    const ui::Rect bounds{0.0, 0.0, static_cast<double>(allocation->width),
                          static_cast<double>(allocation->height)};
    if (!(me.window_->frame() == bounds))
    {
        me.window_->setFrame(bounds);
    }
}

std::optional<Error> WindowHost::writeScreenshot(const std::filesystem::path& file)
{
    if (toplevel_ == nullptr || gtk_widget_get_mapped(area_) == FALSE)
    {
        return Error{"screenshot: the window is not on screen"};
    }
    const gint64 until = g_get_monotonic_time() + kScreenshotWaitMicroseconds;
    while (hasPendingDrawing() && g_get_monotonic_time() < until)
    {
        if (g_main_context_iteration(nullptr, FALSE) == FALSE)
        {
            g_usleep(1000);
        }
    }
    GdkWindow* surface = gtk_widget_get_window(area_);
    gdk_display_sync(gdk_window_get_display(surface));
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(surface, 0, 0, gtk_widget_get_allocated_width(area_),
                                                   gtk_widget_get_allocated_height(area_));
    if (pixels == nullptr)
    {
        return Error{"screenshot: the window's pixels cannot be read"};
    }
    std::error_code folderError;
    if (file.has_parent_path())
    {
        std::filesystem::create_directories(file.parent_path(), folderError);
    }
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixels, file.c_str(), "png", &error, nullptr) != FALSE;
    g_object_unref(pixels);
    if (!saved)
    {
        Error failure{"screenshot: " +
                      std::string(error != nullptr ? error->message : "cannot write the file")};
        g_clear_error(&error);
        return failure;
    }
    return std::nullopt;
}

// Input ----------------------------------------------------------------------------------------------

gboolean WindowHost::onButton(GtkWidget*, GdkEventButton* event, gpointer self)
{
    WindowHost& me = host(self);
    if (event->button != GDK_BUTTON_PRIMARY || emulatedFromTouch(reinterpret_cast<GdkEvent*>(event)))
    {
        return FALSE;
    }
    const ui::Point location{event->x, event->y};
    if (event->type == GDK_BUTTON_PRESS && !me.pointerDown_)
    {
        me.endWheelPinch();
        me.pointerDown_ = true;
        me.pointerLocation_ = location;
        me.window_->sendTouch(kPointerTouch, ui::TouchPhase::began, location);
    }
    else if (event->type == GDK_BUTTON_RELEASE && me.pointerDown_)
    {
        me.pointerDown_ = false;
        me.window_->sendTouch(kPointerTouch, ui::TouchPhase::ended, location);
    }
    // GDK_2BUTTON_PRESS and GDK_3BUTTON_PRESS repeat a press already delivered: the window counts
    // the taps itself.
    return TRUE;
}

gboolean WindowHost::onMotion(GtkWidget*, GdkEventMotion* event, gpointer self)
{
    WindowHost& me = host(self);
    if (!me.pointerDown_ || emulatedFromTouch(reinterpret_cast<GdkEvent*>(event)))
    {
        return FALSE;
    }
    const ui::Point location{event->x, event->y};
    if (!(location == me.pointerLocation_))
    {
        me.pointerLocation_ = location;
        me.window_->sendTouch(kPointerTouch, ui::TouchPhase::moved, location);
    }
    return TRUE;
}

gboolean WindowHost::onGrabBroken(GtkWidget*, GdkEvent*, gpointer self)
{
    host(self).cancelPointer();
    return FALSE;
}

void WindowHost::cancelPointer()
{
    if (pointerDown_)
    {
        pointerDown_ = false;
        window_->sendTouch(kPointerTouch, ui::TouchPhase::cancelled, pointerLocation_);
    }
}

void WindowHost::sendPinch(ui::TouchPhase phase, ui::Point centre, double spread)
{
    const std::array<ui::Window::TouchInput, 2> fingers = {
        ui::Window::TouchInput{kPinchTouches[0], phase, {centre.x - spread / 2.0, centre.y}},
        ui::Window::TouchInput{kPinchTouches[1], phase, {centre.x + spread / 2.0, centre.y}},
    };
    window_->sendTouches(fingers);
}

gboolean WindowHost::onScroll(GtkWidget*, GdkEventScroll* event, gpointer self)
{
    WindowHost& me = host(self);
    auto* plain = reinterpret_cast<GdkEvent*>(event);
    if ((event->state & GDK_CONTROL_MASK) == 0 || emulatedFromTouch(plain) || me.pointerDown_)
    {
        return FALSE;
    }
    double notches = 0.0;
    switch (event->direction)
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
        notches = -dy;
        break;
    }
    default:
        break;
    }
    if (notches == 0.0 || !std::isfinite(notches))
    {
        return TRUE;
    }
    if (!me.pinchDown_)
    {
        me.pinchDown_ = true;
        me.pinchCentre_ = {event->x, event->y};
        me.pinchSpread_ = kWheelPinchSpread;
        me.sendPinch(ui::TouchPhase::began, me.pinchCentre_, me.pinchSpread_);
    }
    me.pinchSpread_ *= std::pow(kWheelPinchStep, notches);
    me.sendPinch(ui::TouchPhase::moved, me.pinchCentre_, me.pinchSpread_);
    if (me.wheelPinchTimer_ != 0)
    {
        g_source_remove(me.wheelPinchTimer_);
    }
    me.wheelPinchTimer_ =
        g_timeout_add(static_cast<guint>(kWheelPinchEnd * 1000.0), onWheelPinchTimeout, &me);
    return TRUE;
}

gboolean WindowHost::onWheelPinchTimeout(gpointer self)
{
    WindowHost& me = host(self);
    me.wheelPinchTimer_ = 0;
    me.endWheelPinch();
    return G_SOURCE_REMOVE;
}

void WindowHost::endWheelPinch()
{
    if (wheelPinchTimer_ != 0)
    {
        g_source_remove(wheelPinchTimer_);
        wheelPinchTimer_ = 0;
    }
    if (pinchDown_)
    {
        pinchDown_ = false;
        sendPinch(ui::TouchPhase::ended, pinchCentre_, pinchSpread_);
    }
}

gboolean WindowHost::onTouchpadPinch(GtkWidget*, GdkEvent* event, gpointer self)
{
    if (event->type != GDK_TOUCHPAD_PINCH)
    {
        return FALSE;
    }
    WindowHost& me = host(self);
    const GdkEventTouchpadPinch& pinch = event->touchpad_pinch;
    switch (pinch.phase)
    {
    case GDK_TOUCHPAD_GESTURE_PHASE_BEGIN:
        if (me.pointerDown_)
        {
            return TRUE;
        }
        me.endWheelPinch();
        me.pinchDown_ = true;
        me.pinchCentre_ = {pinch.x, pinch.y};
        me.pinchSpread_ = kWheelPinchSpread;
        me.sendPinch(ui::TouchPhase::began, me.pinchCentre_, me.pinchSpread_);
        break;
    case GDK_TOUCHPAD_GESTURE_PHASE_UPDATE:
        if (me.pinchDown_ && std::isfinite(pinch.scale) && pinch.scale > 0.0)
        {
            me.pinchSpread_ = kWheelPinchSpread * pinch.scale;
            me.sendPinch(ui::TouchPhase::moved, me.pinchCentre_, me.pinchSpread_);
        }
        break;
    case GDK_TOUCHPAD_GESTURE_PHASE_END:
    case GDK_TOUCHPAD_GESTURE_PHASE_CANCEL:
        if (me.pinchDown_ && me.wheelPinchTimer_ == 0)
        {
            me.pinchDown_ = false;
            me.sendPinch(pinch.phase == GDK_TOUCHPAD_GESTURE_PHASE_END ? ui::TouchPhase::ended
                                                                       : ui::TouchPhase::cancelled,
                         me.pinchCentre_, me.pinchSpread_);
        }
        break;
    }
    return TRUE;
}

gboolean WindowHost::onTouch(GtkWidget*, GdkEventTouch* event, gpointer self)
{
    WindowHost& me = host(self);
    const ui::Point location{event->x, event->y};
    const auto found = me.screenTouches_.find(event->sequence);
    switch (event->type)
    {
    case GDK_TOUCH_BEGIN:
        if (found == me.screenTouches_.end())
        {
            const int identifier = me.nextScreenTouch_++;
            me.screenTouches_.emplace(event->sequence, ScreenTouch{identifier, location});
            me.window_->sendTouch(identifier, ui::TouchPhase::began, location);
        }
        break;
    case GDK_TOUCH_UPDATE:
        if (found != me.screenTouches_.end())
        {
            found->second.location = location;
            me.window_->sendTouch(found->second.identifier, ui::TouchPhase::moved, location);
        }
        break;
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
        if (found != me.screenTouches_.end())
        {
            const int identifier = found->second.identifier;
            me.screenTouches_.erase(found);
            me.window_->sendTouch(
                identifier, event->type == GDK_TOUCH_END ? ui::TouchPhase::ended : ui::TouchPhase::cancelled,
                location);
        }
        break;
    default:
        break;
    }
    return TRUE;
}

// Window state ---------------------------------------------------------------------------------------

gboolean WindowHost::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self)
{
    WindowHost& me = host(self);
    const bool minimised = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (minimised != me.minimised_)
    {
        me.minimised_ = minimised;
        if (me.stateHandler_)
        {
            me.stateHandler_();
        }
    }
    return FALSE;
}

void WindowHost::onActiveChanged(GObject*, GParamSpec*, gpointer self)
{
    WindowHost& me = host(self);
    if (me.stateHandler_)
    {
        me.stateHandler_();
    }
}

void WindowHost::onDestroy(GtkWidget*, gpointer self)
{
    WindowHost& me = host(self);
    if (me.flushSource_ != 0)
    {
        g_source_remove(me.flushSource_);
        me.flushSource_ = 0;
    }
    me.drawQueued_ = false;
    // Touches still down end as cancelled, so no view waits for a lift that never comes.
    me.cancelPointer();
    if (me.wheelPinchTimer_ != 0)
    {
        g_source_remove(me.wheelPinchTimer_);
        me.wheelPinchTimer_ = 0;
    }
    if (me.pinchDown_)
    {
        me.pinchDown_ = false;
        me.sendPinch(ui::TouchPhase::cancelled, me.pinchCentre_, me.pinchSpread_);
    }
    for (const auto& [sequence, touch] : me.screenTouches_)
    {
        me.window_->sendTouch(touch.identifier, ui::TouchPhase::cancelled, touch.location);
    }
    me.screenTouches_.clear();
    me.window_->setNeedsPassesHandler(nullptr);
    me.toplevel_ = nullptr;
    me.area_ = nullptr;
    ui::ViewController* root = me.window_->rootViewController();
    if (root != nullptr)
    {
        root->viewWillDisappear(false);
        root->viewDidDisappear(false);
    }
    if (me.closeHandler_)
    {
        const auto handler = std::move(me.closeHandler_);
        me.closeHandler_ = nullptr;
        handler();
    }
}

} // namespace platform::gtk
