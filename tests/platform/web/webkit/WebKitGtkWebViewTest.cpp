// The WebKitGTK back end with real pages from a temporary folder. Needs an X display:
//   xvfb-run -a ctest --test-dir build -L display
// The 4.1 API starts its web processes without the bubblewrap sandbox unless asked to, so this runs
// as root too; nothing here switches any WebKit safety off.

#include "platform/web/WebKitGtkWebView.h"

#include "LoopbackHttpServer.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <fstream>
#include <unistd.h>

using namespace platform;
using namespace platform::web;

namespace
{

// Stands in for both delegates of the view and records what reaches them: the URL of each
// navigation action, each navigation response, and the URL of each new-window request. Actions are
// answered with `actionPolicy`, which tests may change between loads, and responses are always
// allowed. `createWebView` returns no view, so a new-window request opens nothing.
class Recorder : public NavigationDelegate, public UIDelegate
{
public:
    // Request URLs in the order they were decided; an action without a URL is recorded as an empty
    // string.
    std::vector<std::string> actions;
    std::vector<NavigationResponse> responses;
    std::vector<std::string> newWindows;
    // Read at each action decision, so a change takes effect from the next load on.
    NavigationActionPolicy actionPolicy = NavigationActionPolicy::allow;

    void decidePolicyForNavigationAction(WebView&, const NavigationAction& action,
                                         DecisionHandler<NavigationActionPolicy> handler) override
    {
        actions.push_back(action.requestURL ? action.requestURL->absoluteString() : "");
        // The handler is called before returning, so the decision is complete while the callback
        // still runs.
        handler(actionPolicy);
    }
    void decidePolicyForNavigationResponse(WebView&, const NavigationResponse& response,
                                           DecisionHandler<NavigationResponsePolicy> handler) override
    {
        responses.push_back(response);
        // Every response is allowed, so a response that is not shown or downloaded is the view's
        // own doing, not the recorder's.
        handler(NavigationResponsePolicy::allow);
    }
    std::shared_ptr<WebView> createWebView(WebView&, const NavigationAction& action) override
    {
        newWindows.push_back(action.requestURL ? action.requestURL->absoluteString() : "");
        // Returning null declines the new view; the request is only recorded.
        return nullptr;
    }
};

// Runs GTK's main loop until `done` holds or 20 s have passed.
template <class Predicate> bool spinUntil(Predicate done)
{
    // A steady clock, so a change of the system time neither shortens nor extends the 20 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            // Returning false lets the caller's ASSERT_TRUE fail instead of hanging the test.
            return false;
        }
        // FALSE makes the iteration non-blocking; a blocking one could wait forever when no event
        // arrives, and the deadline would never be checked. The sleep keeps the loop from spinning
        // at full speed.
        g_main_context_iteration(nullptr, FALSE);
        usleep(1000);
    }
    return true;
}

class WebKitGtkWebViewTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // gtk_init_check returns false when there is no display, instead of aborting the process
        // as gtk_init does.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display: run under xvfb-run -a";
    }

    void SetUp() override
    {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
        // The view is put into a shown 400 × 300 toplevel window, the way the program embeds it.
        view_ = ui::View::create<WebKitGtkWebView>();
        gtk_container_add(GTK_CONTAINER(window_), view_->gtkWidget());
        gtk_widget_show_all(window_);
        // The delegates and the handler are set before any load, so the first decision of each
        // test is recorded. One recorder serves both roles.
        view_->setNavigationDelegate(recorder_);
        view_->setUIDelegate(recorder_);
        view_->setLoadFinishedHandler([this] { ++finished_; });
    }

    void TearDown() override
    {
        // The wrapper is released first, while its widget is still in the window; destroying the
        // window then destroys the widgets it contains.
        view_.reset();
        gtk_widget_destroy(window_);
    }

    std::string write(const std::string& name, const std::string& content)
    {
        // Files go into the test's own temporary folder; an existing file of the same name is
        // truncated.
        const auto path = folder_.path() / name;
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before the page is loaded.
        std::ofstream(path) << content;
        return path.string();
    }

    yoxtest::TempFolder folder_;
    GtkWidget* window_ = nullptr;
    std::shared_ptr<WebKitGtkWebView> view_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    int finished_ = 0;
};

} // namespace

TEST_F(WebKitGtkWebViewTest, ALocalPageIsDecidedOnceAsActionAndOnceAsResponseAndShown)
{
    const auto page = Url::fileURL(write("page.html", "<html><body><p>Help</p></body></html>"));
    view_->loadRequest(URLRequest{page});
    // finished_ is raised by the load-finished handler set in SetUp.
    ASSERT_TRUE(spinUntil([&] { return finished_ > 0; }));
    EXPECT_EQ(recorder_->actions, std::vector<std::string>{page.absoluteString()});
    ASSERT_EQ(recorder_->responses.size(), 1u);
    EXPECT_EQ(recorder_->responses[0].url->absoluteString(), page.absoluteString());
    EXPECT_EQ(recorder_->responses[0].mimeType, "text/html");
    EXPECT_TRUE(recorder_->responses[0].canShowMIMEType);
    EXPECT_TRUE(recorder_->responses[0].isForMainFrame);
    EXPECT_FALSE(recorder_->responses[0].isAttachment);
    // The view reports exactly the requested URL, so the load was not redirected.
    EXPECT_EQ(view_->currentURI(), page.absoluteString());
}

TEST_F(WebKitGtkWebViewTest, ACancelledActionLoadsNothingAndAnUnshowableResponseNeverDownloads)
{
    // Downloads are counted on the web context, apart from the view's delegates.
    int downloads = 0;
    WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(view_->gtkWidget()));
    // The unary plus turns the capture-less lambda into a plain function pointer, which G_CALLBACK
    // needs.
    const gulong handler = g_signal_connect(
        context, "download-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitDownload*, gpointer count) { ++*static_cast<int*>(count); }),
        &downloads);

    recorder_->actionPolicy = NavigationActionPolicy::cancel;
    view_->loadRequest(URLRequest{Url::fileURL(write("blocked.html", "<p>no</p>"))});
    // The test waits for the recorded decision and an idle view rather than for finished_.
    ASSERT_TRUE(spinUntil([&] { return !recorder_->actions.empty() && !view_->isLoading(); }));
    // A cancelled action leads to no response decision.
    EXPECT_TRUE(recorder_->responses.empty());

    recorder_->actionPolicy = NavigationActionPolicy::allow;
    // The explicit length keeps the leading zero byte, where the constructor taking only a C
    // string would stop.
    const auto binary = Url::fileURL(write("data.bin", std::string("\x00\x01\x02\x03", 4)));
    view_->loadRequest(URLRequest{binary});
    ASSERT_TRUE(spinUntil([&] { return !recorder_->responses.empty() && !view_->isLoading(); }));
    // The response is allowed by the recorder and cannot be shown, yet no download starts.
    EXPECT_FALSE(recorder_->responses.back().canShowMIMEType);
    EXPECT_EQ(downloads, 0);
    // The handler points at a local counter, so it is disconnected before `downloads` goes out of
    // scope.
    g_signal_handler_disconnect(context, handler);
}

TEST_F(WebKitGtkWebViewTest, ALinkAskingForANewWindowReachesTheUIDelegateAndOpensNothing)
{
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view_->gtkWidget()));
    // This lets the script's click on a `_blank` link request a window without a user gesture.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    view_->loadHTMLString("<a id='l' target='_blank' href='https://www.example.com/'>x</a>"
                          "<script>document.getElementById('l').click();</script>",
                          Url::fileURL(folder_.path().string() + "/"));
    // The wait is on the new-window request, not on finished_.
    ASSERT_TRUE(spinUntil([&] { return !recorder_->newWindows.empty(); }));
    EXPECT_EQ(recorder_->newWindows, std::vector<std::string>{"https://www.example.com/"});
}

TEST_F(WebKitGtkWebViewTest, AResponseMarkedAsAnAttachmentIsReportedSoWhateverItsType)
{
    // Raw answers let each response carry exactly the headers chosen below.
    yoxtest::LoopbackHttpServer server;
    const std::string page = "<html><body><p>Help</p></body></html>";
    // The disposition text is inserted verbatim, including its CRLF, so an empty string sends no
    // such header. The length matches `page`, so the body is complete.
    const auto answer = [&](const std::string& disposition)
    {
        return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n" + disposition +
               "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page;
    };
    server.setRawAnswer("/plain.html", answer(""));
    server.setRawAnswer("/inline.html", answer("Content-Disposition: inline\r\n"));
    server.setRawAnswer("/saved.html",
                        answer("Content-Disposition: attachment; filename=\"saved.html\"\r\n"));
    // The disposition has no type, only a file name; the test expects this to be reported as an
    // attachment too.
    server.setRawAnswer("/named.html", answer("Content-Disposition: ; filename=\"page.html\"\r\n"));

    for (const auto& [path, attachment] : {std::pair{"/plain.html", false}, std::pair{"/inline.html", false},
                                           std::pair{"/saved.html", true}, std::pair{"/named.html", true}})
    {
        // The count is taken first, so each pass waits for its own response and not for an earlier
        // one.
        const std::size_t before = recorder_->responses.size();
        view_->loadRequest(URLRequest{*Url::parse(server.url(path))});
        ASSERT_TRUE(spinUntil([&] { return recorder_->responses.size() > before && !view_->isLoading(); }))
            << path;
        const NavigationResponse& response = recorder_->responses.back();
        EXPECT_EQ(response.mimeType, "text/html") << path;
        // Every variant still reports a showable text/html. isAttachment is therefore judged from
        // the disposition alone.
        EXPECT_TRUE(response.canShowMIMEType) << path;
        EXPECT_EQ(response.isAttachment, attachment) << path;
    }
}
