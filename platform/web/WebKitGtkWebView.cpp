/*
 * Wraps a WebKitWebView widget so that WebKit's policy questions reach the base WebView's ask
 * methods, and keeps that widget over the view inside its GTK window. The constructor connects
 * GObject signals with the view as user data. The Signals handlers turn WebKit objects into our
 * records and pass answer callbacks that hold each decision referenced until it is answered. A
 * load's time-out is a GLib source kept in timeoutSource_; it is removed when a new load starts,
 * when a load finishes or when the view is destroyed. placeWidget runs after window moves, layout
 * and drawing.
 */
#include "platform/web/WebKitGtkWebView.h"

#include "platform/web/WebKitViewModule.h"

#include "platform/gtk/Application.h"
#include "platform/gtk/WindowHost.h"
#include "platform/ui/Window.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <functional>

namespace platform::web
{

namespace
{

// The overlay holding the window's content, made on first use.
GtkOverlay* overlayOf(GtkWindow* toplevel)
{
    // A toplevel that already holds an overlay reuses it, so all web views in one window share a
    // single overlay.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(toplevel));
    if (child != nullptr && GTK_IS_OVERLAY(child))
    {
        return GTK_OVERLAY(child);
    }
    GtkWidget* overlay = gtk_overlay_new();
    if (child != nullptr)
    {
        // The extra reference keeps the old content alive while it belongs to no container; it is
        // dropped once the overlay holds the content.
        g_object_ref(child);
        gtk_container_remove(GTK_CONTAINER(toplevel), child);
        gtk_container_add(GTK_CONTAINER(overlay), child);
        g_object_unref(child);
    }
    gtk_container_add(GTK_CONTAINER(toplevel), overlay);
    gtk_widget_show(overlay);
    return GTK_OVERLAY(overlay);
}

bool shownInTree(const ui::View& view)
{
    // Walks from the view up to the root; a single hidden view anywhere on the way makes the
    // result false.
    for (const ui::View* v = &view; v != nullptr; v = v->superview())
    {
        if (v->isHidden())
        {
            return false;
        }
    }
    return true;
}

std::optional<Url> urlFromText(const char* text)
{
    // WebKit may give no URI or an empty one, and both become no address; any other text becomes
    // whatever Url::parse makes of it.
    if (text == nullptr || *text == '\0')
    {
        return std::nullopt;
    }
    return Url::parse(text);
}

// The answer to a WebKit decision: allow uses it, cancel ignores it. The decision stays alive
// until it is answered, however late that is.
template <class Policy> std::function<void(Policy)> answerTo(WebKitPolicyDecision* decision)
{
    // The reference taken here is released only after the answer, so the decision outlives the
    // signal handler while a delegate takes its time.
    g_object_ref(decision);
    return [decision](Policy policy)
    {
        if (policy == Policy::allow)
        {
            webkit_policy_decision_use(decision);
        }
        else
        {
            webkit_policy_decision_ignore(decision);
        }
        g_object_unref(decision);
    };
}

// Whether the response's HTTP headers mark it as an attachment (responses without HTTP headers,
// such as local files, are not).
bool markedAsAttachment(WebKitURIResponse* response)
{
    // Each step tolerates null: no response, no HTTP headers (as for a local file) or no
    // Content-Disposition header all give false.
    SoupMessageHeaders* headers =
        response != nullptr ? webkit_uri_response_get_http_headers(response) : nullptr;
    const char* disposition =
        headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    return disposition != nullptr && isAttachmentDisposition(disposition);
}

} // namespace

// GObject signal handlers; `self` is the view, disconnected in its destructor.
struct WebKitGtkWebView::Signals
{
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self)
    {
        // Returning TRUE tells WebKit that this handler takes charge of the decision; the decision
        // is answered later through the reference that answerTo holds.
        auto& view = *static_cast<WebKitGtkWebView*>(self);
        switch (type)
        {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        {
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            const NavigationAction ours{
                urlFromText(request != nullptr ? webkit_uri_request_get_uri(request) : nullptr)};
            view.askNavigationAction(ours, answerTo<NavigationActionPolicy>(decision));
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        {
            auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
            const char* mime = response != nullptr ? webkit_uri_response_get_mime_type(response) : nullptr;
            const bool showable = webkit_response_policy_decision_is_mime_type_supported(responseDecision);
            const NavigationResponse ours{
                urlFromText(response != nullptr ? webkit_uri_response_get_uri(response) : nullptr),
                mime != nullptr ? mime : "", showable != FALSE,
                webkit_response_policy_decision_is_main_frame_main_resource(responseDecision) != FALSE,
                markedAsAttachment(response)};
            // The base view has already refused what cannot be shown.
            view.askNavigationResponse(ours, answerTo<NavigationResponsePolicy>(decision));
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // New-window actions and any other decision type are used at once; for a new-window
        // action, using it lets WebKit go on to emit create.
        default:
            webkit_policy_decision_use(decision);
            return TRUE;
        }
    }

    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, gpointer self)
    {
        auto& view = *static_cast<WebKitGtkWebView*>(self);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        // The delegate's answer is discarded and null is returned, so WebKit makes no new view and
        // the link is loaded nowhere.
        view.askNewWindow(NavigationAction{
            urlFromText(request != nullptr ? webkit_uri_request_get_uri(request) : nullptr)});
        return nullptr;
    }

    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self)
    {
        auto& view = *static_cast<WebKitGtkWebView*>(self);
        // Only the finished event matters here: the pending time-out is removed first, then the
        // owner's handler runs, if one is set.
        if (event == WEBKIT_LOAD_FINISHED)
        {
            view.cancelTimeout();
            if (view.loadFinished_)
            {
                view.loadFinished_();
            }
        }
    }

    static void downloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer)
    {
        // This handler is connected on the context, so it cancels every download of every view
        // that shares that context.
        webkit_download_cancel(download);
    }

    static gboolean timedOut(gpointer self)
    {
        auto& view = *static_cast<WebKitGtkWebView*>(self);
        // The id is cleared because returning G_SOURCE_REMOVE destroys the source; a later
        // cancelTimeout must not remove it a second time.
        view.timeoutSource_ = 0;
        webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(view.widget_));
        return G_SOURCE_REMOVE;
    }
};

WebKitGtkWebView::WebKitGtkWebView(const ui::Rect& frame) : WebView(frame)
{
    widget_ = webkit_web_view_new();
    // Sinking the widget's floating reference makes this view the owner of one reference, which
    // the destructor releases.
    g_object_ref_sink(widget_);
    g_signal_connect(widget_, "decide-policy", G_CALLBACK(Signals::decidePolicy), this);
    g_signal_connect(widget_, "create", G_CALLBACK(Signals::create), this);
    g_signal_connect(widget_, "load-changed", G_CALLBACK(Signals::loadChanged), this);
    WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(widget_));
    // Connected once per context (the default context is shared by every view).
    if (g_object_get_data(G_OBJECT(context), "yox-no-downloads") == nullptr)
    {
        // The flag is stored on the context object itself, so the check sees it from any later
        // view that uses the same context.
        g_object_set_data(G_OBJECT(context), "yox-no-downloads", GINT_TO_POINTER(1));
        g_signal_connect(context, "download-started", G_CALLBACK(Signals::downloadStarted), nullptr);
    }
}

WebKitGtkWebView::~WebKitGtkWebView()
{
    // The time-out is removed and the handlers are disconnected before the widget is destroyed, so
    // no timer or signal reaches this object while it is being torn down.
    cancelTimeout();
    g_signal_handlers_disconnect_by_data(widget_, this);
    if (GtkWidget* parent = gtk_widget_get_parent(widget_))
    {
        gtk_container_remove(GTK_CONTAINER(parent), widget_);
    }
    // Removing the widget from its parent drops the container's reference; destroy followed by
    // unref then releases the one taken in the constructor.
    gtk_widget_destroy(widget_);
    g_object_unref(widget_);
}

void WebKitGtkWebView::loadRequest(const URLRequest& request)
{
    // A time-out left from an earlier load is removed first, so only the newest request can stop
    // loading.
    cancelTimeout();
    WebKitURIRequest* uriRequest = webkit_uri_request_new(request.url.absoluteString().c_str());
    webkit_web_view_load_request(WEBKIT_WEB_VIEW(widget_), uriRequest);
    g_object_unref(uriRequest);
    if (request.timeoutInterval > 0.0)
    {
        // Seconds are converted to milliseconds by truncation: 2.5 gives 2500 and 0.0004 gives 0.
        // A zero or negative interval sets no time-out at all.
        const auto milliseconds = static_cast<guint>(request.timeoutInterval * 1000.0);
        timeoutSource_ = g_timeout_add(milliseconds, &Signals::timedOut, this);
    }
}

void WebKitGtkWebView::loadHTMLString(const std::string& html, const std::optional<Url>& baseURL)
{
    cancelTimeout();
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(widget_), html.c_str(),
                              baseURL ? baseURL->absoluteString().c_str() : nullptr);
}

std::string WebKitGtkWebView::currentURI() const
{
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(widget_));
    // WebKit gives null before any load has started, and that becomes an empty string.
    return uri != nullptr ? uri : "";
}

bool WebKitGtkWebView::isLoading() const
{
    return webkit_web_view_is_loading(WEBKIT_WEB_VIEW(widget_)) != FALSE;
}

void WebKitGtkWebView::didMoveToWindow()
{
    placeWidget();
}

void WebKitGtkWebView::layoutSubviews()
{
    WebView::layoutSubviews();
    // Placing the widget after every layout pass and every draw keeps it on the view's frame after
    // any change of geometry.
    placeWidget();
}

void WebKitGtkWebView::draw(const ui::Rect& rect)
{
    WebView::draw(rect);
    placeWidget();
}

void WebKitGtkWebView::placeWidget()
{
    GtkWidget* parent = gtk_widget_get_parent(widget_);
    ui::Window* window = this->window();
    ui::Application* application = ui::Application::shared();
    gtk::WindowHost* host =
        window != nullptr && application != nullptr ? application->hostOf(*window) : nullptr;
    // When there is no application, no host for the window, or a host that is not open, the widget
    // is only taken out of its parent and left unplaced.
    if (host == nullptr || !host->isOpen())
    {
        if (parent != nullptr)
        {
            gtk_container_remove(GTK_CONTAINER(parent), widget_);
        }
        return;
    }
    GtkOverlay* overlay = overlayOf(host->gtkWindow());
    // The widget is moved into the overlay only when it is not already there; start alignment
    // makes the margins set below position it from the overlay's top-left corner.
    if (parent != GTK_WIDGET(overlay))
    {
        if (parent != nullptr)
        {
            gtk_container_remove(GTK_CONTAINER(parent), widget_);
        }
        gtk_widget_set_halign(widget_, GTK_ALIGN_START);
        gtk_widget_set_valign(widget_, GTK_ALIGN_START);
        gtk_overlay_add_overlay(overlay, widget_);
    }
    // The bounds origin, converted by convertPointTo with no target view, becomes the margins,
    // truncated to int. A negative coordinate is clamped, so x = -12 gives a start margin of 0
    // while the size request keeps the full bounds width.
    const ui::Point origin = convertPointTo(ui::Point{bounds().x, bounds().y}, nullptr);
    gtk_widget_set_margin_start(widget_, std::max(0, static_cast<int>(origin.x)));
    gtk_widget_set_margin_top(widget_, std::max(0, static_cast<int>(origin.y)));
    gtk_widget_set_size_request(widget_, static_cast<int>(bounds().width), static_cast<int>(bounds().height));
    // Visibility is set again on every placement, so hiding the view or any ancestor hides the
    // widget at the next pass.
    gtk_widget_set_visible(widget_, shownInTree(*this));
}

void WebKitGtkWebView::cancelTimeout()
{
    // Zero means no source is pending; clearing the id after removal makes a second call do
    // nothing.
    if (timeoutSource_ != 0)
    {
        g_source_remove(timeoutSource_);
        timeoutSource_ = 0;
    }
}

} // namespace platform::web

// Writes a new view made by View::create into the caller's shared_ptr; makeWebKitWebView finds
// this function by its name with dlsym.
extern "C" __attribute__((visibility("default"))) void
yoxMakeWebKitWebView(std::shared_ptr<platform::web::WebView>* made)
{
    *made = platform::ui::View::create<platform::web::WebKitGtkWebView>();
}
