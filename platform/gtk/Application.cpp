/*
 * Runs the process's single application. start() opens the GTK display once per process, binds the
 * main run loop and hooks SIGINT and SIGTERM; launch() builds the main window and tells the
 * delegate; run() pumps GLib until finish(). Each on-screen window is a WindowHost whose close and
 * state handlers call back into windowClosed() and updateState(). Activity and minimisation are
 * judged in an idle pass and turned into delegate calls, and finished_ stops every later one.
 */
#include "platform/gtk/Application.h"

#include "platform/foundation/Console.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gtk/RunLoopSource.h"
#include "platform/gtk/WindowHost.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace platform::ui
{

namespace
{

Application* sharedApplication = nullptr;
// Stays true for the rest of the process once GTK has opened a display, so a later application
// skips initialisation.
bool toolkitReady = false;

std::string missingDisplayReason()
{
    // An explicit display argument is named first; otherwise the reason falls back to the
    // environment, preferring DISPLAY over WAYLAND_DISPLAY when both are set.
    if (const char* name = gdk_get_display_arg_name())
    {
        return std::string("cannot open display ") + name;
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0'))
    {
        return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    return std::string("cannot open display ") + (x11 != nullptr && *x11 != '\0' ? x11 : wayland);
}

gboolean onTerminationSignal(gpointer application)
{
    static_cast<Application*>(application)->terminate();
    // The source stays installed, so a repeated signal calls terminate() again; the destructor
    // removes it.
    return G_SOURCE_CONTINUE;
}

} // namespace

Application::Application(std::shared_ptr<ApplicationDelegate> delegate) : delegate_(std::move(delegate))
{
    if (!delegate_)
    {
        delegate_ = std::make_shared<ApplicationDelegate>();
    }
}

Application::~Application()
{
    finished_ = true; // closing the windows now tells the delegate nothing more
    if (stateSource_ != 0)
    {
        g_source_remove(stateSource_);
    }
    for (const unsigned source : signalSources_)
    {
        g_source_remove(source);
    }
    hosts_.clear();
    closedHosts_.clear();
    runLoopSource_.reset();
    if (sharedApplication == this)
    {
        sharedApplication = nullptr;
    }
}

Application* Application::shared()
{
    return sharedApplication;
}

std::optional<Error> Application::start(int* argc, char*** argv)
{
    // A second start() on the same application succeeds without doing anything; a new application
    // while another is shared is refused.
    if (started_)
    {
        return std::nullopt;
    }
    if (sharedApplication != nullptr)
    {
        return Error{"an application is running already"};
    }
    if (!toolkitReady)
    {
        // Numbers are printed and parsed in the C locale everywhere: GTK must not take the
        // environment's locale (a decimal comma would break the settings store and the strings).
        gtk_disable_setlocale();
        // Windows are painted through images in this process (GTK's "image" rendering), unless the
        // environment names another way: every picture is then rasterised by Cairo here, as the
        // face's cached layers are, so that a redraw from them shows a direct drawing's pixels on
        // any X server (an X server rasterises edges its own way). GTK reads the setting only
        // while it starts; the environment is given back as it was.
        const bool renderingNamed = g_getenv("GDK_RENDERING") != nullptr;
        if (!renderingNamed)
            g_setenv("GDK_RENDERING", "image", TRUE);
        // When the caller passes no arguments, GTK is given a zero count and a null vector.
        int noArguments = 0;
        char** noVector = nullptr;
        const bool opened = gtk_init_check(argc != nullptr ? argc : &noArguments,
                                           argv != nullptr ? argv : &noVector) != FALSE;
        if (!renderingNamed)
            g_unsetenv("GDK_RENDERING");
        if (!opened)
        {
            Error failure{"no display: " + missingDisplayReason()};
            printLine(failure.description);
            return failure;
        }
        toolkitReady = true;
    }
    // The calling thread is bound as the main run loop's thread before the source attaches to
    // RunLoop::main()'s wake descriptor.
    RunLoop::bindMainThread();
    runLoopSource_ = std::make_unique<gtk::RunLoopSource>();
    signalSources_.push_back(g_unix_signal_add(SIGINT, onTerminationSignal, this));
    signalSources_.push_back(g_unix_signal_add(SIGTERM, onTerminationSignal, this));
    sharedApplication = this;
    started_ = true;
    return std::nullopt;
}

void Application::launch(const MainInterface& mainInterface)
{
    if (!started_ || launched_)
    {
        return;
    }
    launched_ = true;
    std::shared_ptr<Window> window;
    if (mainInterface.makeRootViewController)
    {
        window = View::create<Window>(Rect{0.0, 0.0, mainInterface.size.width, mainInterface.size.height});
        delegate_->setWindow(window);
    }
    delegate_->applicationDidFinishLaunching(*this, LaunchOptions{});
    // The root controller's view loads after the launch hook, as the window is about to appear.
    if (window && window->rootViewController() == nullptr)
    {
        // A root controller the delegate already set during the launch hook is kept; the maker is
        // called only when none is there.
        window->setRootViewController(mainInterface.makeRootViewController());
    }
    if (const std::shared_ptr<Window> shown = delegate_->window())
    {
        showWindow(shown, mainInterface.title);
        // Only the window built here gets the minimum size; a window the delegate put in its place
        // keeps its default.
        gtk::WindowHost* host = shown == window ? hostOf(*shown) : nullptr;
        ViewController* root = shown->rootViewController();
        if (host != nullptr && root != nullptr && mainInterface.minimumSize)
        {
            host->setMinimumSize(mainInterface.minimumSize(*root));
        }
    }
}

int Application::run()
{
    while (started_ && !finished_)
    {
        // Each iteration blocks until some source is ready, and finish() setting finished_ ends
        // the loop after the current one.
        g_main_context_iteration(nullptr, TRUE);
    }
    // Hosts closed during the last iterations are freed here, outside their destroy signals.
    closedHosts_.clear();
    return 0;
}

void Application::terminate()
{
    if (finished_)
    {
        return;
    }
    terminating_ = true;
    // Raw pointers are copied first because close() may reach windowClosed(), which erases from
    // hosts_ while it would be iterated.
    std::vector<gtk::WindowHost*> open;
    for (const auto& host : hosts_)
    {
        open.push_back(host.get());
    }
    for (gtk::WindowHost* host : open)
    {
        host->close();
    }
    // With no window open, finish() runs now; otherwise windowClosed() runs it when the last host
    // goes, since terminating_ is set.
    if (hosts_.empty())
    {
        finish();
    }
}

bool Application::runUntil(const std::function<bool()>& done, double timeoutSeconds)
{
    bool timedOut = false;
    // Clamped to 0..3600 seconds and turned into milliseconds: 2.5 gives 2500, and -1 gives 0,
    // which fires on the next iteration.
    const guint interval = static_cast<guint>(std::clamp(timeoutSeconds, 0.0, 3600.0) * 1000.0);
    const guint timeout = g_timeout_add(
        interval,
        [](gpointer flag) -> gboolean
        {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut);
    while (!done() && !timedOut)
    {
        g_main_context_iteration(nullptr, TRUE);
    }
    if (!timedOut)
    {
        // A fired timer has already removed itself by returning G_SOURCE_REMOVE, so the id is
        // removed only when it has not fired.
        g_source_remove(timeout);
    }
    return done();
}

void Application::showWindow(const std::shared_ptr<Window>& window, const std::string& title)
{
    if (!window || !started_ || finished_)
    {
        return;
    }
    if (gtk::WindowHost* existing = hostOf(*window))
    {
        gtk_window_present(existing->gtkWindow());
        return;
    }
    auto host = std::make_unique<gtk::WindowHost>(window, title);
    gtk::WindowHost* raw = host.get();
    // The raw pointer stays valid for the handler because windowClosed() moves the host to
    // closedHosts_ rather than freeing it.
    raw->setCloseHandler([this, raw] { windowClosed(raw); });
    raw->setStateHandler([this] { updateState(); });
    hosts_.push_back(std::move(host));
    raw->show();
}

void Application::closeWindow(const Window& window)
{
    if (gtk::WindowHost* host = hostOf(window))
    {
        host->close();
    }
}

std::vector<std::shared_ptr<Window>> Application::windows() const
{
    std::vector<std::shared_ptr<Window>> list;
    for (const auto& host : hosts_)
    {
        list.push_back(host->window());
    }
    return list;
}

gtk::WindowHost* Application::hostOf(const Window& window) const
{
    for (const auto& host : hosts_)
    {
        if (host->window().get() == &window)
        {
            return host.get();
        }
    }
    return nullptr;
}

std::optional<Error> Application::writeScreenshot(const Window& window, const std::filesystem::path& file)
{
    gtk::WindowHost* host = hostOf(window);
    if (host == nullptr)
    {
        return Error{"screenshot: the window is not on screen"};
    }
    return host->writeScreenshot(file);
}

void Application::windowClosed(gtk::WindowHost* host)
{
    const auto found =
        std::find_if(hosts_.begin(), hosts_.end(), [host](const auto& h) { return h.get() == host; });
    if (found == hosts_.end())
    {
        return;
    }
    // The host is inside its own destroy signal: it is freed later, outside of it.
    closedHosts_.push_back(std::move(*found));
    hosts_.erase(found);
    if (finished_)
    {
        return;
    }
    // Closing the last window ends the application only after launch() or terminate(); before
    // either, the loop goes on.
    if (hosts_.empty() && (launched_ || terminating_))
    {
        finish();
        return;
    }
    updateState();
}

void Application::updateState()
{
    // Focus moving between two of our windows passes through "none active": judge once the
    // events of this turn are in.
    if (stateSource_ == 0 && !finished_)
    {
        // A nonzero stateSource_ means a pass is already queued, so a burst of events yields one
        // evaluation; the callback clears it first so a later change can queue again.
        stateSource_ = g_idle_add(
            [](gpointer self) -> gboolean
            {
                auto* application = static_cast<Application*>(self);
                application->stateSource_ = 0;
                application->evaluateState();
                return G_SOURCE_REMOVE;
            },
            this);
    }
}

void Application::evaluateState()
{
    // Freed here because this runs from an idle callback, outside any host's destroy signal.
    closedHosts_.clear();
    if (finished_)
    {
        return;
    }
    const bool anyActive =
        std::any_of(hosts_.begin(), hosts_.end(), [](const auto& host) { return host->isActive(); });
    // An empty host list never counts as all minimised, so closing every window does not send the
    // application to the background.
    const bool allMinimised =
        !hosts_.empty() &&
        std::all_of(hosts_.begin(), hosts_.end(), [](const auto& host) { return host->isMinimised(); });
    // In this order, a window coming back from minimised reports foreground before active, and
    // losing focus reports resign before background.
    if (active_ && !anyActive)
    {
        active_ = false;
        delegate_->applicationWillResignActive(*this);
    }
    if (!background_ && allMinimised)
    {
        background_ = true;
        delegate_->applicationDidEnterBackground(*this);
    }
    if (background_ && !allMinimised)
    {
        background_ = false;
        delegate_->applicationWillEnterForeground(*this);
    }
    if (!active_ && anyActive)
    {
        active_ = true;
        delegate_->applicationDidBecomeActive(*this);
    }
}

void Application::finish()
{
    if (finished_)
    {
        return;
    }
    if (stateSource_ != 0)
    {
        g_source_remove(stateSource_);
        stateSource_ = 0;
    }
    if (active_)
    {
        active_ = false;
        delegate_->applicationWillResignActive(*this);
    }
    // Set before applicationWillTerminate, so windows the hook closes reach windowClosed() without
    // calling finish() again, and run() stops.
    finished_ = true;
    delegate_->applicationWillTerminate(*this);
}

int applicationMain(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate,
                    const MainInterface& mainInterface)
{
    Application application(std::move(delegate));
    // start() returns an error only when no display could be opened, and it has printed the
    // failure already.
    if (application.start(&argc, &argv))
    {
        return 1;
    }
    application.launch(mainInterface);
    return application.run();
}

} // namespace platform::ui
