/*
 * Runs the GTK application end to end on the X11 back end and checks the order in which
 * application and view-controller hooks fire. LoggingDelegate and LoggingController push each
 * hook's name into one shared Log, so a test compares a single sequence across both objects. Once
 * the application becomes active, the delegate posts its whenActive callback to the main queue.
 * That callback ends the run, either by closing the window through XTest or by raising a
 * termination signal. The last test skips applicationMain: it starts and launches an Application
 * by hand, then feeds it synthesised minimise events and polls isInBackground.
 */
#include "platform/foundation/MainQueue.h"
#include "platform/gtk/Application.h"
#include "platform/gtk/WindowHost.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/gtk/XTestInput.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

using namespace platform::ui;

namespace
{

using Log = std::vector<std::string>;

// Records the view life-cycle hooks into the same log as the delegate, so one vector shows how the
// two interleave; the animated flag is ignored.
class LoggingController : public ViewController
{
public:
    explicit LoggingController(Log& log) : log_(log) {}
    void viewDidLoad() override { log_.push_back("viewDidLoad"); }
    void viewWillAppear(bool) override { log_.push_back("viewWillAppear"); }
    void viewDidAppear(bool) override { log_.push_back("viewDidAppear"); }
    void viewWillDisappear(bool) override { log_.push_back("viewWillDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back("viewDidDisappear"); }

private:
    // Held by reference, so the Log must outlive every controller the factory makes.
    Log& log_;
};

// Logs every hook; once active, runs `whenActive` (how the test ends the run).
class LoggingDelegate : public ApplicationDelegate
{
public:
    explicit LoggingDelegate(Log& log) : log_(log) {}
    std::shared_ptr<Window> window() const override { return window_; }
    // Logged first of all the launch hooks in kLaunchHooks: the delegate is given its window
    // before didFinishLaunching.
    void setWindow(std::shared_ptr<Window> window) override
    {
        log_.push_back("setWindow");
        window_ = std::move(window);
    }
    bool applicationDidFinishLaunching(Application&, const LaunchOptions& options) override
    {
        // A different entry when options are present, so matching plain "didFinishLaunching" also
        // checks that a run with only a program name passes empty launch options.
        log_.push_back(options.empty() ? "didFinishLaunching" : "didFinishLaunching with options");
        return true;
    }
    void applicationWillResignActive(Application&) override { log_.push_back("willResignActive"); }
    void applicationDidEnterBackground(Application&) override { log_.push_back("didEnterBackground"); }
    void applicationWillEnterForeground(Application&) override { log_.push_back("willEnterForeground"); }
    void applicationDidBecomeActive(Application& application) override
    {
        log_.push_back("didBecomeActive");
        if (whenActive)
        {
            // Deferred to the main queue so whenActive runs after this hook has returned, not in
            // the middle of activation; the captured delegate and application must still be alive
            // when it runs.
            platform::dispatchMainAsync([this, &application] { whenActive(application); });
        }
    }
    void applicationWillTerminate(Application&) override { log_.push_back("willTerminate"); }

    // Empty by default; when unset, becoming active schedules nothing.
    std::function<void(Application&)> whenActive;

private:
    Log& log_;
    std::shared_ptr<Window> window_;
};

// The window is 320 by 200, and the factory captures log by reference, so each root controller it
// makes logs into the test's Log.
MainInterface mainInterface(Log& log)
{
    return MainInterface{
        "life cycle", {320, 200}, [&log] { return std::make_shared<LoggingController>(log); }};
}

// The expected launch order: window handed over, launch finished, the root controller's view
// loaded and shown, and only then active.
const Log kLaunchHooks = {"setWindow",      "didFinishLaunching", "viewDidLoad",
                          "viewWillAppear", "viewDidAppear",      "didBecomeActive"};

TEST(GtkApplicationTest, MainRunsTheLifeCycleAndReturnsWhenTheLastWindowCloses)
{
    // X11 is forced because the close request is sent through the X test extension.
    setenv("GDK_BACKEND", "x11", 1);
    Log log;
    auto delegate = std::make_shared<LoggingDelegate>(log);
    delegate->whenActive = [&](Application& application)
    {
        EXPECT_EQ(Application::shared(), &application);
        ASSERT_EQ(application.windows().size(), 1u);
        EXPECT_EQ(application.windows().front(), delegate->window());
        // Bounds take the MainInterface size with a zero origin.
        EXPECT_EQ(delegate->window()->bounds(), (Rect{0, 0, 320, 200}));
        EXPECT_TRUE(application.isActive());
        // Closing the only window is what makes applicationMain return; the expected tail shows
        // that closing runs the disappear hooks, then resign-active and terminate, with no
        // background hooks in between.
        yoxtest::x11::requestClose(GTK_WIDGET(application.hostOf(*delegate->window())->gtkWindow()));
    };
    char name[] = "test";
    // argc 1 with a null-terminated argv; name is a writable array because argv holds char*.
    char* argv[] = {name, nullptr};
    const int status = applicationMain(1, argv, delegate, mainInterface(log));
    EXPECT_EQ(status, 0);
    Log expected = kLaunchHooks;
    expected.insert(expected.end(),
                    {"viewWillDisappear", "viewDidDisappear", "willResignActive", "willTerminate"});
    EXPECT_EQ(log, expected);
    // Once applicationMain has returned, no shared application remains.
    EXPECT_EQ(Application::shared(), nullptr);
}

TEST(GtkApplicationTest, TerminationSignalsEndTheRunThroughTheSameHooks)
{
    setenv("GDK_BACKEND", "x11", 1);
    // Each signal gets a fresh log and delegate, and applicationMain must still return 0, so the
    // signal ends the run like a normal quit.
    for (const int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signal);
        Log log;
        auto delegate = std::make_shared<LoggingDelegate>(log);
        // raise delivers the signal on this thread from inside the posted work item, while the
        // loop is running.
        delegate->whenActive = [signal](Application&) { std::raise(signal); };
        char name[] = "test";
        char* argv[] = {name, nullptr};
        EXPECT_EQ(applicationMain(1, argv, delegate, mainInterface(log)), 0);
        // Only the last two entries are fixed, since what comes before them may vary with the
        // signal.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log.back(), "willTerminate");
        EXPECT_EQ(log[log.size() - 2], "willResignActive");
    }
}

// The window manager minimising and restoring the window, synthesised as GDK events (Xvfb has no
// window manager to do it).
void sendWindowState(GtkWidget* toplevel, GdkWindowState state)
{
    // Only the iconified bit is marked as changed; passing GDK_WINDOW_STATE_ICONIFIED minimises
    // and 0 restores.
    GdkEvent* event = gdk_event_new(GDK_WINDOW_STATE);
    // The event holds its own reference to the GdkWindow, which gdk_event_free releases.
    event->window_state.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
    event->window_state.changed_mask = GDK_WINDOW_STATE_ICONIFIED;
    event->window_state.new_window_state = state;
    // Handed straight to the widget and handled synchronously, bypassing the X server.
    gtk_widget_event(toplevel, event);
    gdk_event_free(event);
}

TEST(GtkApplicationTest, MinimisingEveryWindowSendsTheApplicationToTheBackground)
{
    setenv("GDK_BACKEND", "x11", 1);
    Log log;
    auto delegate = std::make_shared<LoggingDelegate>(log);
    Application application(delegate);
    // start returns a failure that is empty on success.
    ASSERT_FALSE(application.start());
    application.launch(mainInterface(log));
    // runUntil reports whether the predicate held within 5 seconds.
    ASSERT_TRUE(application.runUntil([&] { return application.isActive(); }, 5.0));
    auto second = View::create<Window>(Rect{0, 0, 100, 100});
    application.showWindow(second, "second");
    GtkWidget* first = GTK_WIDGET(application.hostOf(*delegate->window())->gtkWindow());
    GtkWidget* other = GTK_WIDGET(application.hostOf(*second)->gtkWindow());
    // Drops the launch hooks so that only the background transitions are compared.
    log.clear();

    sendWindowState(first, GDK_WINDOW_STATE_ICONIFIED);
    // A predicate that never holds: this just runs the loop for 0.1 s, so any reaction has time to
    // appear.
    application.runUntil([] { return false; }, 0.1);
    EXPECT_TRUE(log.empty()) << "one window is still shown";
    sendWindowState(other, GDK_WINDOW_STATE_ICONIFIED);
    ASSERT_TRUE(application.runUntil([&] { return application.isInBackground(); }, 5.0));
    // Restoring one of the two windows is enough to come back to the foreground.
    sendWindowState(first, GdkWindowState(0));
    ASSERT_TRUE(application.runUntil([&] { return !application.isInBackground(); }, 5.0));
    EXPECT_EQ(log, (Log{"didEnterBackground", "willEnterForeground"}));
}

} // namespace
