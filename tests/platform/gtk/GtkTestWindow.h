#pragma once
// Test support for the GTK back end: one Application per test process (started on the X11 back
// end, since the input is synthesised through the X test extension), a window on screen around a
// given root view, and a pointer and keyboard driven through XTest, so that the whole way from
// the X server to the view layer's touches is exercised.

#include "platform/gtk/Application.h"
#include "platform/gtk/WindowHost.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/gtk/XTestInput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace yoxtest
{

// A controller whose root view is given.
class FixedViewController : public platform::ui::ViewController
{
public:
    explicit FixedViewController(std::shared_ptr<platform::ui::View> root) : root_(std::move(root)) {}
    void loadView() override { setView(root_); }

private:
    std::shared_ptr<platform::ui::View> root_;
};

// Bounded waits: every wait of these tests ends after this long.
constexpr double kEventTimeout = 5.0;

class GtkWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("GDK_BACKEND", "x11", 1);
        application = std::make_unique<platform::ui::Application>(nullptr);
        if (const auto failure = application->start())
        {
            GTEST_FAIL() << failure->description << " (these tests need a display: run under xvfb-run -a)";
        }
    }

    void TearDown() override
    {
        window.reset();
        application.reset();
    }

    // Shows `root` in a window of `size` and waits until it has been drawn.
    void open(std::shared_ptr<platform::ui::View> root, platform::ui::Size size = {400.0, 300.0})
    {
        open(std::make_shared<FixedViewController>(std::move(root)), size);
    }
    void open(std::shared_ptr<platform::ui::ViewController> controller, platform::ui::Size size)
    {
        window = platform::ui::View::create<platform::ui::Window>(
            platform::ui::Rect{0, 0, size.width, size.height});
        window->setRootViewController(std::move(controller));
        application->showWindow(window, "test");
        host = application->hostOf(*window);
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(waitFor([&] { return host->drawCount() > 0 && !host->hasPendingDrawing(); }))
            << "the window was never drawn";
    }

    bool waitFor(const std::function<bool()>& done, double timeout = kEventTimeout)
    {
        return application->runUntil(done, timeout);
    }

    // Where a window point is on the screen.
    void screenPoint(platform::ui::Point p, int& x, int& y) const
    {
        int originX = 0;
        int originY = 0;
        gdk_window_get_origin(gtk_widget_get_window(host->drawingArea()), &originX, &originY);
        x = originX + static_cast<int>(p.x);
        y = originY + static_cast<int>(p.y);
    }

    // XTest input; every call is flushed to the server at once.
    void pointerTo(platform::ui::Point p)
    {
        int x = 0;
        int y = 0;
        screenPoint(p, x, y);
        x11::pointerTo(x, y);
    }
    void button(unsigned number, bool down) { x11::button(number, down); }
    void key(const char* name, bool down) { x11::key(name, down); }
    // Lets the events sent so far arrive and be handled.
    void settle(double seconds = 0.05)
    {
        bool never = false;
        waitFor([&] { return never; }, seconds);
    }

    std::unique_ptr<platform::ui::Application> application;
    std::shared_ptr<platform::ui::Window> window;
    platform::gtk::WindowHost* host = nullptr;
};

} // namespace yoxtest
