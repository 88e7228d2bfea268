/*
 * Declares the delegate that the GTK platform layer calls at launch and at each change of
 * activity. Its one piece of state is a shared window pointer: setWindow stores it and window
 * hands it back. Every other override is defined empty in AppDelegate.cpp.
 */
#pragma once
// The application's delegate: keeps the main window the application gives it and does nothing
// else; launching always succeeds. Main thread only.

#include "platform/gtk/ApplicationDelegate.h"
#include "platform/ui/Window.h"

#include <memory>

class AppDelegate : public platform::ui::ApplicationDelegate
{
public:
    std::shared_ptr<platform::ui::Window> window() const override { return window_; }
    // The argument is moved in, so storing it adds no reference beyond the caller's copy.
    void setWindow(std::shared_ptr<platform::ui::Window> window) override { window_ = std::move(window); }

    bool applicationDidFinishLaunching(platform::ui::Application& application,
                                       const platform::ui::LaunchOptions& options) override;
    void applicationWillResignActive(platform::ui::Application& application) override;
    void applicationDidEnterBackground(platform::ui::Application& application) override;
    void applicationWillEnterForeground(platform::ui::Application& application) override;
    void applicationDidBecomeActive(platform::ui::Application& application) override;
    void applicationWillTerminate(platform::ui::Application& application) override;

private:
    // Null until setWindow is called; because the pointer is shared, the window lives at least as
    // long as the delegate holds it.
    std::shared_ptr<platform::ui::Window> window_;
};
