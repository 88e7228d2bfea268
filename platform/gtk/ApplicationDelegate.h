#pragma once
// What an application tells its delegate about its life: launch, activation, going to the
// background and back, and termination; and where the delegate keeps the main window.
//
// Order of the calls (Application):
// - launch: `setWindow` (when the main interface makes a window), then
//   `applicationDidFinishLaunching`; the window is shown after it returns;
// - `applicationDidBecomeActive` when one of the application's windows gets the keyboard focus,
//   `applicationWillResignActive` when none has it any more;
// - `applicationDidEnterBackground` when every window is minimised, `applicationWillEnterForeground`
//   when one is shown again (before it becomes active);
// - `applicationWillTerminate` once, when the last window has closed or `terminate()` was asked,
//   after `applicationWillResignActive` if the application was active.
//
// The defaults do nothing (launching returns true) and keep no window. Main thread only.

#include <map>
#include <memory>
#include <string>

namespace platform::ui
{

class Application;
class Window;

// Launch options: always empty on this platform (nothing starts the application with a reason).
using LaunchOptions = std::map<std::string, std::string>;

class ApplicationDelegate
{
public:
    virtual ~ApplicationDelegate() = default;

    // The main window, filled in by the application from its main interface.
    virtual std::shared_ptr<Window> window() const { return nullptr; }
    virtual void setWindow(std::shared_ptr<Window> /*window*/) {}

    // The result is kept for the platform's sake; the launch goes on either way.
    virtual bool applicationDidFinishLaunching(Application& /*application*/, const LaunchOptions& /*options*/)
    {
        return true;
    }
    virtual void applicationWillResignActive(Application& /*application*/) {}
    virtual void applicationDidEnterBackground(Application& /*application*/) {}
    virtual void applicationWillEnterForeground(Application& /*application*/) {}
    virtual void applicationDidBecomeActive(Application& /*application*/) {}
    virtual void applicationWillTerminate(Application& /*application*/) {}
};

} // namespace platform::ui
