/*
 * Puts a platform Window on screen in a GTK top-level window with one drawing area, and keeps the
 * two in step. Damage the view layer marks is gathered by an idle flush, which is queued whenever
 * the window asks for passes. The flush turns it into whole-pixel invalidations, and the draw
 * handler draws them, requeuing any damage its clip does not cover. Allocation changes become the
 * window's frame, and minimise and focus changes reach the state handler. Destroying the GTK
 * window, by the user or by close(), runs onDestroy: it drops the flush, cancels and frees the
 * touch translator, clears both widget pointers and then calls the close handler once.
 */
#include "platform/gtk/WindowHost.h"

#include "platform/ui/CairoContext.h"
#include "platform/ui/ViewController.h"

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

// Recovers the host from the user data that every signal and idle source here is connected with.
WindowHost& host(gpointer self)
{
    return *static_cast<WindowHost*>(self);
}

} // namespace

WindowHost::WindowHost(std::shared_ptr<ui::Window> window, const std::string& title)
    : window_(std::move(window))
{
    ui::Rect frame = window_->frame();
    // An empty frame falls back to 800 × 600; the origin is then reset to 0,0, because the frame
    // serves as the drawing area's bounds, as onSizeAllocate also sets it.
    if (frame.isEmpty())
    {
        frame = ui::Rect{0.0, 0.0, kDefaultWidth, kDefaultHeight};
    }
    window_->setFrame(ui::Rect{0.0, 0.0, frame.width, frame.height});

    toplevel_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(toplevel_), title.c_str());
    // GTK takes whole points: a width of 800.4 becomes 800, and 800.5 becomes 801.
    gtk_window_set_default_size(GTK_WINDOW(toplevel_), static_cast<int>(std::lround(frame.width)),
                                static_cast<int>(std::lround(frame.height)));
    area_ = gtk_drawing_area_new();
    gtk_widget_add_events(area_, TouchTranslator::kEventMask);
    gtk_container_add(GTK_CONTAINER(toplevel_), area_);

    g_signal_connect(area_, "draw", G_CALLBACK(onDraw), this);
    g_signal_connect(area_, "size-allocate", G_CALLBACK(onSizeAllocate), this);
    // The translator connects itself to the area's input signals; onDestroy resets it while the
    // area still exists.
    input_ = std::make_unique<TouchTranslator>(area_, *window_);
    g_signal_connect(toplevel_, "window-state-event", G_CALLBACK(onWindowState), this);
    g_signal_connect(toplevel_, "notify::is-active", G_CALLBACK(onActiveChanged), this);
    g_signal_connect(toplevel_, "destroy", G_CALLBACK(onDestroy), this);

    // Any later request for passes queues a flush, and one is queued now so the first layout and
    // damage are collected even if nothing asks.
    window_->setNeedsPassesHandler([this] { scheduleFlush(); });
    scheduleFlush();
}

WindowHost::~WindowHost()
{
    // Cleared first, so closing from the destructor calls neither the close handler nor the state
    // handler.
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
        // A second call does nothing, since onDestroy sets toplevel_ to null.
        gtk_widget_destroy(toplevel_); // onDestroy does the rest
    }
}

void WindowHost::setMinimumSize(ui::Size size)
{
    if (area_ == nullptr)
    {
        return;
    }
    // Non-finite, zero or negative lengths become -1, which GTK takes as no request for that side;
    // others round up, so 320.2 asks for 321.
    const auto points = [](double length)
    { return std::isfinite(length) && length > 0.0 ? static_cast<int>(std::ceil(length)) : -1; };
    // The drawing area's size request is the least GTK gives it, and so the least the window's
    // content can be.
    gtk_widget_set_size_request(area_, points(size.width), points(size.height));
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
    // Pending means a flush is still queued, or a draw was queued while the area was mapped and
    // has not run yet.
    return flushSource_ != 0 || drawQueued_;
}

// Drawing --------------------------------------------------------------------------------------------

void WindowHost::scheduleFlush()
{
    // At most one flush source exists at a time, and none is added once the window is destroyed.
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
    // Cleared only after layout, so layout's own requests for passes find a source still set and
    // add none; the damage they mark is taken just below.
    flushSource_ = 0;
    for (const ui::Rect& rect : window_->takeDamage())
    {
        queueDamage(rect);
    }
}

void WindowHost::queueDamage(const ui::Rect& rect)
{
    // Rounding outward covers every pixel the rect touches: {10.4, 2.6, 5.0, 3.0} gives left 10,
    // top 2, right 16 and bottom 6, so 6 × 4 is queued. Empty rects are skipped.
    const int left = static_cast<int>(std::floor(rect.minX()));
    const int top = static_cast<int>(std::floor(rect.minY()));
    const int right = static_cast<int>(std::ceil(rect.maxX()));
    const int bottom = static_cast<int>(std::ceil(rect.maxY()));
    if (right > left && bottom > top)
    {
        gtk_widget_queue_draw_area(area_, left, top, right - left, bottom - top);
        // An unmapped area gets no draw signal, so the flag stays false there and
        // hasPendingDrawing does not wait for a draw that will not come.
        drawQueued_ = gtk_widget_get_mapped(area_) != FALSE;
    }
}

bool WindowHost::clipHolds(cairo_t* cr, const ui::Rect& rect)
{
    // The copied list is destroyed below on every path; when the clip is not representable as
    // rectangles the status is an error, the rect counts as not held and it is redrawn later.
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    bool holds = false;
    if (clip->status == CAIRO_STATUS_SUCCESS)
    {
        for (int i = 0; i < clip->num_rectangles && !holds; ++i)
        {
            const cairo_rectangle_t& r = clip->rectangles[i];
            // The rect must fit inside a single clip rectangle; a rect spread over two adjacent
            // ones counts as not held and is queued again.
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
    // Cleared before the loop, because damage requeued below sets it again.
    me.drawQueued_ = false;
    // Layout runs before the damage is taken, so the damage the layout marks is included.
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
    // Black fills the clip first, so places where no view draws stay black; save and restore keep
    // that source out of the display pass.
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    cairo_paint(cr);
    cairo_restore(cr);
    {
        ui::CairoContext context(cr);
        me.window_->display(context);
    }
    ++me.drawCount_;
    // TRUE stops the draw signal from reaching other handlers.
    return TRUE;
}

void WindowHost::onSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer self)
{
    WindowHost& me = host(self);
    const ui::Rect bounds{0.0, 0.0, static_cast<double>(allocation->width),
                          static_cast<double>(allocation->height)};
    // Only a changed size reaches setFrame, so a reallocation at the same size starts no layout.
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
    // Runs the main loop without blocking until pending drawing is done or two seconds pass,
    // sleeping 1 ms when no event was ready; drawing still pending at the deadline is captured as
    // it stands.
    while (hasPendingDrawing() && g_get_monotonic_time() < until)
    {
        if (g_main_context_iteration(nullptr, FALSE) == FALSE)
        {
            g_usleep(1000);
        }
    }
    GdkWindow* surface = gtk_widget_get_window(area_);
    // Waits until the windowing system has handled all queued requests before the pixels are read.
    gdk_display_sync(gdk_window_get_display(surface));
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(surface, 0, 0, gtk_widget_get_allocated_width(area_),
                                                   gtk_widget_get_allocated_height(area_));
    if (pixels == nullptr)
    {
        return Error{"screenshot: the window's pixels cannot be read"};
    }
    std::error_code folderError;
    // A folder that cannot be created is not reported here; the save below then fails, and its
    // error is what is returned.
    if (file.has_parent_path())
    {
        std::filesystem::create_directories(file.parent_path(), folderError);
    }
    GError* error = nullptr;
    // The trailing nullptr ends gdk_pixbuf_save's option list.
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

// Window state ---------------------------------------------------------------------------------------

gboolean WindowHost::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self)
{
    WindowHost& me = host(self);
    // Only the iconified bit is compared, so changes to other state bits never call the handler;
    // FALSE lets other handlers see the event.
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
    // The idle source carries this host as its data, so it is removed before the host can go away.
    if (me.flushSource_ != 0)
    {
        g_source_remove(me.flushSource_);
        me.flushSource_ = 0;
    }
    me.drawQueued_ = false;
    // Touches still down end as cancelled, so no view waits for a lift that never comes.
    // The drawing area is still there: the translator lets go of its signals before it goes.
    if (me.input_)
    {
        me.input_->cancelAll();
        me.input_.reset();
    }
    // The window may outlive the host, so its requests for passes must no longer call into it.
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
        // Moved out and cleared before the call, so the handler runs once even if it closes again,
        // and the call does not use the member if the handler destroys this host.
        const auto handler = std::move(me.closeHandler_);
        me.closeHandler_ = nullptr;
        handler();
    }
}

} // namespace platform::gtk
