#pragma once
// The desktop web view: a WebKitGTK 4.1 view whose decisions go to our delegates.
//
// Mapping of WebKit's questions (signal "decide-policy" and "create" of WebKitWebView):
//   NAVIGATION_ACTION decision  -> askNavigationAction; allow = use, cancel = ignore
//   RESPONSE decision           -> askNavigationResponse with the response's URI, MIME type,
//                                  whether WebKit can show that type and whether its
//                                  Content-Disposition header marks an attachment; allow = use,
//                                  cancel = ignore.
//                                  A type WebKit cannot show is always ignored, so no response
//                                  ever becomes a download; downloads started any other way are
//                                  cancelled at once
//   NEW_WINDOW_ACTION decision  -> use, so that WebKit asks "create" next
//   "create"                    -> askNewWindow; this back end makes no windows: it always answers
//                                  NULL (no window, the link is not loaded anywhere)
// Each WebKit decision is held until our handler answers it (exactly once; see DecisionHandler).
// A request's time-out stops the load when it has not finished by then.
//
// Placement: the GTK widget (`gtkWidget()`) lies over the view's frame in the GTK window that shows
// the view's Window: that window's content is wrapped in a GtkOverlay the first time a web view
// comes into it, and the widget follows the view's frame at every layout pass and whenever the
// view moves into or out of a window. It is hidden while the view or an ancestor is hidden, and
// taken out when the view leaves the window. Main thread (GTK's) only.

#include "platform/web/WebView.h"

#include <functional>

typedef struct _GtkWidget GtkWidget;

namespace platform::web
{

class WebKitGtkWebView : public WebView
{
public:
    explicit WebKitGtkWebView(const ui::Rect& frame = ui::Rect{});
    ~WebKitGtkWebView() override;

    void loadRequest(const URLRequest& request) override;
    void loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) override;

    GtkWidget* gtkWidget() const { return widget_; }
    // The address shown now (empty before the first load) and whether a load is under way.
    std::string currentURI() const;
    bool isLoading() const;
    // Called when a load has finished (successfully or not); for owners that wait for a page.
    void setLoadFinishedHandler(std::function<void()> handler) { loadFinished_ = std::move(handler); }

    void layoutSubviews() override;
    void draw(const ui::Rect& rect) override;

protected:
    void didMoveToWindow() override;

private:
    struct Signals;

    void cancelTimeout();
    // Puts the widget where the view is (or takes it out); see the top of this file.
    void placeWidget();

    GtkWidget* widget_ = nullptr;
    unsigned timeoutSource_ = 0;
    std::function<void()> loadFinished_;
};

} // namespace platform::web
