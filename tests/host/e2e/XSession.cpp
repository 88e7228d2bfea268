/*
 * XSession opens one X display connection when built and closes it when destroyed. waitForWindow
 * stores the window it finds, and the later calls act on that stored window: size queries, pointer
 * input, screenshots and the close request. Pointer input goes through XTEST: moveTo turns window
 * coordinates into screen coordinates, and click and drag press and release button 1 around it,
 * with a short sleep after each flush. screenshot copies the window's pixels into a cairo surface
 * and writes a PNG, downscaled on request.
 */
#include "XSession.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace yoxtest
{

namespace
{

void pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

XSession::XSession() : display_(XOpenDisplay(nullptr)) {}

XSession::~XSession()
{
    if (display_ != nullptr)
    {
        XCloseDisplay(display_);
    }
}

// Searches depth first, testing each child for an exact title and a viewable map state before its
// own subtree. The first match stops the loop. Returns 0 when XQueryTree fails or nothing matches.
unsigned long XSession::findWindow(unsigned long parent, const std::string& title) const
{
    Window root = 0;
    Window parentOut = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, parent, &root, &parentOut, &children, &count) == 0)
    {
        return 0;
    }
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i)
    {
        char* name = nullptr;
        XWindowAttributes attributes{};
        // XFetchName can succeed with no name, so the name is freed only when one came back.
        if (XFetchName(display_, children[i], &name) != 0 && name != nullptr)
        {
            if (title == name && XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable)
            {
                found = children[i];
            }
            XFree(name);
        }
        if (found == 0)
        {
            found = findWindow(children[i], title);
        }
    }
    if (children != nullptr)
    {
        XFree(children);
    }
    return found;
}

bool XSession::waitForWindow(const std::string& title, double timeoutSeconds)
{
    // Each attempt searches again from the root, with 50 ms between attempts. With a timeout of 0
    // the loop never runs and the call returns false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        window_ = findWindow(DefaultRootWindow(display_), title);
        if (window_ != 0)
        {
            return true;
        }
        pause(50);
    }
    return false;
}

int XSession::width() const
{
    XWindowAttributes attributes{};
    // The attributes start zeroed, so a failed query gives a width of 0.
    XGetWindowAttributes(display_, window_, &attributes);
    return attributes.width;
}

int XSession::height() const
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window_, &attributes);
    return attributes.height;
}

void XSession::moveTo(int x, int y)
{
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    // XTestFakeMotionEvent takes screen coordinates, so the window point is first translated to
    // the root window.
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
    XFlush(display_);
    pause(15);
}

void XSession::click(int x, int y)
{
    moveTo(x, y);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XFlush(display_);
    pause(60);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
    pause(60);
}

void XSession::drag(int fromX, int fromY, int toX, int toY, int steps)
{
    moveTo(fromX, fromY);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XFlush(display_);
    pause(60);
    for (int i = 1; i <= steps; ++i)
    {
        // Example: fromY 100, toY 20 and 16 steps give 100 + (-80)*1/16 = 95 at step 1 and exactly
        // 20 at step 16. With 0 or fewer steps the loop is skipped, so press and release both
        // happen at the start point.
        moveTo(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    }
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
    pause(60);
}

bool XSession::screenshot(const std::filesystem::path& file, int scaleDown)
{
    const int w = width();
    const int h = height();
    XImage* image = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap);
    if (image == nullptr)
    {
        return false;
    }
    cairo_surface_t* full = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    unsigned char* data = cairo_image_surface_get_data(full);
    const int stride = cairo_image_surface_get_stride(full);
    for (int y = 0; y < h; ++y)
    {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x)
        {
            // The X pixel value is copied as is into cairo's RGB24 word, with its top byte
            // cleared.
            row[x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0x00FFFFFFu;
        }
    }
    XDestroyImage(image);
    // cairo must be told its data was written directly before it reads the surface.
    cairo_surface_mark_dirty(full);
    std::filesystem::create_directories(file.parent_path());
    cairo_surface_t* out = full;
    if (scaleDown > 1)
    {
        // Sides are divided with truncation: 760 x 516 halved gives 380 x 258, and an odd 517
        // becomes 258.
        out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w / scaleDown, h / scaleDown);
        cairo_t* cr = cairo_create(out);
        cairo_scale(cr, 1.0 / scaleDown, 1.0 / scaleDown);
        cairo_set_source_surface(cr, full, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    const bool written = cairo_surface_write_to_png(out, file.c_str()) == CAIRO_STATUS_SUCCESS;
    // The scaled surface is freed only when it was made. The full surface is always freed.
    if (out != full)
    {
        cairo_surface_destroy(out);
    }
    cairo_surface_destroy(full);
    return written;
}

void XSession::requestClose()
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    // The close request is a ClientMessage of type WM_PROTOCOLS carrying WM_DELETE_WINDOW in its
    // first data word. It is sent with no event mask, so it goes to the client that created the
    // window.
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window_, False, NoEventMask, &event);
    XFlush(display_);
}

} // namespace yoxtest
