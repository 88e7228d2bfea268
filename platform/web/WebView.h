#pragma once
// A web view: a view that shows web pages. The back ends (WebKitGtkWebView on the desktop,
// FakeWebView in tests) derive from it and route every policy question through `askNavigation...`
// and `askNewWindow` below, so that a view with or without delegates answers the same way:
//
//   navigation action    the navigation delegate decides; without one the view follows it
//   navigation response  the delegate decides; without one it is shown when the view can show
//                        its type. Either way a type the view cannot show is never shown: a web
//                        view of this platform never turns a response into a download
//   new window           the UI delegate answers; without one no window is made
//
// Delegates are held weakly, as on the platform: the owner of the view is usually its delegate.
// Main thread only.

#include "platform/ui/View.h"
#include "platform/web/DecisionHandler.h"
#include "platform/web/WebTypes.h"
#include "platform/web/WebViewDelegates.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::web
{

class WebView : public ui::View
{
public:
    explicit WebView(const ui::Rect& frame = ui::Rect{});

    // Starts loading the request's page (replacing what is shown). The navigation is still subject
    // to the delegate's decisions.
    virtual void loadRequest(const URLRequest& request) = 0;
    // Shows `html` as a page; relative links resolve against `baseURL` (none: about:blank).
    virtual void loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) = 0;

    void setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate);
    std::shared_ptr<NavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
    void setUIDelegate(std::weak_ptr<UIDelegate> delegate);
    std::shared_ptr<UIDelegate> uiDelegate() const { return uiDelegate_.lock(); }

protected:
    // For the back ends: the policy rules at the top of this file. `decide` gets exactly one
    // answer, possibly later (when the delegate answers later).
    void askNavigationAction(const NavigationAction& action,
                             std::function<void(NavigationActionPolicy)> decide);
    void askNavigationResponse(const NavigationResponse& response,
                               std::function<void(NavigationResponsePolicy)> decide);
    std::shared_ptr<WebView> askNewWindow(const NavigationAction& action);

private:
    std::weak_ptr<NavigationDelegate> navigationDelegate_;
    std::weak_ptr<UIDelegate> uiDelegate_;
};

} // namespace platform::web
