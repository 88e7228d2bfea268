#pragma once
// The test's hands and eyes on an X display: finds a top-level window by its title, moves and
// clicks the pointer with the XTEST extension (synthetic input the toolkit can't tell from a
// mouse), reads the window's pixels into a PNG and asks the window to close.
// One thread; every wait is bounded.

#include <filesystem>
#include <optional>
#include <string>

struct _XDisplay;

namespace yoxtest
{

class XSession
{
public:
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool isOpen() const { return display_ != nullptr; }

    // Waits up to `timeoutSeconds` for a mapped top-level window titled `title`.
    bool waitForWindow(const std::string& title, double timeoutSeconds);
    // The window's size in pixels (after waitForWindow).
    int width() const;
    int height() const;

    // Pointer input at window coordinates.
    void click(int x, int y);
    // Presses at `from`, moves to `to` in `steps` steps, releases.
    void drag(int fromX, int fromY, int toX, int toY, int steps);

    // The window's pixels (as they are on screen) to a PNG; `scaleDown` divides both sides.
    bool screenshot(const std::filesystem::path& file, int scaleDown = 1);
    // Sends the window manager's close request (WM_DELETE_WINDOW).
    void requestClose();

private:
    unsigned long findWindow(unsigned long parent, const std::string& title) const;
    void moveTo(int x, int y);

    ::_XDisplay* display_ = nullptr; // no X headers here: their macros clash with test code
    unsigned long window_ = 0;
};

} // namespace yoxtest
