#pragma once
// Synthetic input and window requests sent to the X server, as a user and a window manager would
// send them: pointer motion, buttons and keys through the X test extension, a resize and a close
// request. Each call is flushed at once; the events arrive when the GTK loop runs. Kept apart from
// the tests so that Xlib's macros (None, Bool, Window ...) stay out of them.

#include <gtk/gtk.h>

namespace yoxtest::x11
{

// Screen coordinates.
void pointerTo(int x, int y);
// Button 1 left, 3 right, 4 and 5 the wheel up and down.
void button(unsigned number, bool down);
// A key by its X name ("Control_L").
void key(const char* name, bool down);
// Resizes a toplevel window directly (there is no window manager under Xvfb).
void resize(GtkWidget* toplevel, int width, int height);
// The window manager's close request (WM_DELETE_WINDOW).
void requestClose(GtkWidget* toplevel);

} // namespace yoxtest::x11
