#pragma once
// One platform Window on screen: a GTK 3 top-level window holding one drawing area, in which the
// window's view tree is laid out and drawn and from which input reaches it as touches.
//
// Drawing. The view layer marks damage (Window::takeDamage); the host collects it in an idle
// callback just before GTK's redraw (layout pass first, so the damage of the layout is included)
// and invalidates only those rectangles. The draw handler then runs the display pass straight into
// the drawing area's Cairo context, which GTK has clipped to the damaged region and scaled to the
// screen's scale factor (drawing stays sharp on a high-density screen: there is no intermediate
// image at one pixel per point; GTK's own image of the region is at the screen's pixels, which
// the context's deviceTransform reaches, so that caches of drawn pictures are made at them too).
// Where no view draws, the window is black.
//
// Input: the drawing area's input reaches the window as touches through a TouchTranslator
// (pointer = one touch, ctrl + wheel or a touchpad pinch = two touches, screen fingers = touches;
// see TouchTranslator.h). The drawing area's new size becomes the window's bounds (a layout pass
// follows).
//
// Closing the window (the window manager's close button or `close()`) destroys the GTK window;
// the application is told through the close handler. The view tree belongs to the caller.
//
// Main thread only.

#include "platform/foundation/Error.h"
#include "platform/gtk/TouchTranslator.h"
#include "platform/ui/Window.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::gtk
{

class WindowHost
{
public:
    // Builds (but does not show) the GTK window for `window`, sized to its frame.
    WindowHost(std::shared_ptr<ui::Window> window, const std::string& title);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Shows the window and asks for the keyboard focus; the root view controller gets its
    // appearance calls around it.
    void show();
    // Destroys the GTK window (the close handler runs); nothing after that but destruction.
    void close();
    // The smallest size (in points) the window's content may be resized to: the user cannot shrink
    // the window below it. Sizes are rounded up to whole points; 0 × 0 lifts the limit.
    void setMinimumSize(ui::Size size);
    // Called once when the GTK window is gone (closed by the user or by close()).
    void setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }
    // Called when the window's focus or minimised state changes.
    void setStateHandler(std::function<void()> handler) { stateHandler_ = std::move(handler); }

    const std::shared_ptr<ui::Window>& window() const { return window_; }
    GtkWindow* gtkWindow() const { return GTK_WINDOW(toplevel_); }
    GtkWidget* drawingArea() const { return area_; }
    bool isOpen() const { return toplevel_ != nullptr; }
    bool isActive() const;
    bool isMinimised() const { return minimised_; }
    // Device pixels per point (1, or 2 on a high-density screen).
    int scaleFactor() const;
    // How many times the display pass ran.
    unsigned long drawCount() const { return drawCount_; }
    // True while damage waits to be drawn.
    bool hasPendingDrawing() const;

    // Writes the window's current pixels (as the screen shows them, in device pixels) to a PNG
    // file, after drawing whatever is pending; creates the folder. Fails when the window is not
    // on screen or the file cannot be written.
    std::optional<Error> writeScreenshot(const std::filesystem::path& file);

private:
    static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer self);
    static void onSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer self);
    static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static void onActiveChanged(GObject*, GParamSpec*, gpointer self);
    static void onDestroy(GtkWidget*, gpointer self);
    static gboolean onFlush(gpointer self);

    void scheduleFlush();
    void flush();
    void queueDamage(const ui::Rect& rect);
    // True when the drawing's clip region holds all of `rect` (user coordinates).
    static bool clipHolds(cairo_t* cr, const ui::Rect& rect);

    std::shared_ptr<ui::Window> window_;
    GtkWidget* toplevel_ = nullptr;
    GtkWidget* area_ = nullptr;
    guint flushSource_ = 0;
    bool drawQueued_ = false;
    unsigned long drawCount_ = 0;
    bool minimised_ = false;
    std::unique_ptr<TouchTranslator> input_; // while the drawing area exists

    std::function<void()> closeHandler_;
    std::function<void()> stateHandler_;
};

} // namespace platform::gtk
