/*
 * Fakes user and window-manager input on the X server behind GTK's default display. Pointer,
 * button and key events go through the XTest extension, and a resize and a close request go
 * through plain Xlib; each function flushes its request at once.
 */
#include "tests/platform/gtk/XTestInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace yoxtest::x11
{

namespace
{

// Looked up on every call from GDK's default display, so GTK must already be open on X11.
Display* display()
{
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

::Window xid(GtkWidget* toplevel)
{
    return gdk_x11_window_get_xid(gtk_widget_get_window(toplevel));
}

} // namespace

void pointerTo(int x, int y)
{
    // Screen -1 means the pointer's current screen; CurrentTime as the delay sends the event
    // without waiting.
    XTestFakeMotionEvent(display(), -1, x, y, CurrentTime);
    XFlush(display());
}

void button(unsigned number, bool down)
{
    XTestFakeButtonEvent(display(), number, down ? True : False, CurrentTime);
    XFlush(display());
}

void key(const char* name, bool down)
{
    XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), XStringToKeysym(name)), down ? True : False,
                      CurrentTime);
    XFlush(display());
}

void resize(GtkWidget* toplevel, int width, int height)
{
    XResizeWindow(display(), xid(toplevel), static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display());
}

void requestClose(GtkWidget* toplevel)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid(toplevel);
    // A WM_PROTOCOLS client message carrying WM_DELETE_WINDOW in its first 32-bit field asks the
    // window's client to close it, as a window manager would.
    event.xclient.message_type = XInternAtom(display(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display(), event.xclient.window, False, NoEventMask, &event);
    XFlush(display());
}

} // namespace yoxtest::x11
