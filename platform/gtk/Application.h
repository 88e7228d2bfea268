#pragma once
// The application object: starts the window toolkit, builds the main interface, shows its windows,
// tells its delegate about the life cycle (see ApplicationDelegate for the order) and returns when
// the last window has closed.
//
// `main` hands over with `applicationMain(argc, argv, delegate, mainInterface)`, which does all of
// that and returns the process's exit status: 0 after a normal end, 1 when there is no display to
// open windows on (the console then says "no display: <reason>", and nothing else happens).
//
// Start-up, in order: numbers keep the C locale (GTK is told not to set the locale from the
// environment, so printing and parsing never see a decimal comma); windows are painted through
// images rasterised in this process (GTK's "image" rendering, unless GDK_RENDERING names another),
// so a picture looks the same whichever X server shows it; the toolkit opens the display;
// the calling thread becomes the main thread and the main run loop is pumped from GLib's main loop
// (RunLoopSource), so the main queue, timers and the view layer's passes run between events.
// Everything else then happens in callbacks on the main thread.
//
// Tests use the steps one by one: `start()`, `launch()`, then `runUntil()` to pump events with a
// bound, or `run()`.
//
// Main thread only (the thread that called `start()`); at most one application exists at a time.

#include "platform/foundation/Error.h"
#include "platform/gtk/ApplicationDelegate.h"
#include "platform/ui/Geometry.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::gtk
{
class RunLoopSource;
class WindowHost;
} // namespace platform::gtk

namespace platform::ui
{

class ViewController;
class Window;

// What the application builds at launch before the delegate hears of it: one window of `size`
// titled `title`, whose root view controller `makeRootViewController` makes. Without the maker
// no window is made (the delegate may show its own with `showWindow`). Once that window is on
// screen, `minimumSize` (when given) is asked of its root view controller for the smallest size
// the window may be shrunk to (see WindowHost::setMinimumSize).
struct MainInterface
{
    std::string title;
    Size size{800.0, 600.0};
    std::function<std::shared_ptr<ViewController>()> makeRootViewController;
    std::function<Size(ViewController&)> minimumSize = {};
};

class Application
{
public:
    explicit Application(std::shared_ptr<ApplicationDelegate> delegate);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The application between start() and its destruction, or none.
    static Application* shared();

    // Opens the display. Fails (and changes nothing) when there is none: "no display: <reason>".
    std::optional<Error> start(int* argc = nullptr, char*** argv = nullptr);
    // Builds the main interface, gives its window to the delegate, calls
    // applicationDidFinishLaunching and then shows the delegate's window (if it has one).
    void launch(const MainInterface& mainInterface);
    // Runs until the last window has closed or terminate() was asked; then the delegate hears
    // applicationWillTerminate. Returns 0.
    int run();
    // Closes every window; run() returns once they are gone. Also on SIGINT and SIGTERM.
    void terminate();
    // Pumps events, the run loop and drawing until `done()` or `timeoutSeconds` of real time;
    // returns done(). For tests.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);

    const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }
    // True while one of its windows has the keyboard focus.
    bool isActive() const { return active_; }
    // True while every window is minimised.
    bool isInBackground() const { return background_; }

    // Windows. showWindow puts `window` on screen in a toplevel window of its own (again: raises
    // it) and makes it the key window; closeWindow takes it off (the delegate's hooks follow).
    void showWindow(const std::shared_ptr<Window>& window, const std::string& title = {});
    void closeWindow(const Window& window);
    std::vector<std::shared_ptr<Window>> windows() const;
    // The back end of a window on screen, or none.
    gtk::WindowHost* hostOf(const Window& window) const;
    // The window's current pixels to a PNG file (see WindowHost::writeScreenshot).
    std::optional<Error> writeScreenshot(const Window& window, const std::filesystem::path& file);

private:
    void windowClosed(gtk::WindowHost* host);
    void updateState();
    void evaluateState();
    void finish();

    std::shared_ptr<ApplicationDelegate> delegate_;
    std::unique_ptr<gtk::RunLoopSource> runLoopSource_;
    std::vector<std::unique_ptr<gtk::WindowHost>> hosts_;
    std::vector<std::unique_ptr<gtk::WindowHost>> closedHosts_;
    std::vector<unsigned> signalSources_;
    unsigned stateSource_ = 0;
    bool started_ = false;
    bool launched_ = false;
    bool terminating_ = false;
    bool finished_ = false;
    bool active_ = false;
    bool background_ = false;
};

// Hands the process over to the application: start, launch with `mainInterface`, run. Returns the
// exit status (0, or 1 with "no display: <reason>" on the console).
int applicationMain(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate,
                    const MainInterface& mainInterface = {});

} // namespace platform::ui
