#pragma once
// What a web view asks of its owner: which navigations and responses it may follow
// (NavigationDelegate) and what to do when a page asks for a new window (UIDelegate).
// Called on the main thread by the web view.

#include "platform/web/DecisionHandler.h"
#include "platform/web/WebTypes.h"

#include <memory>

namespace platform::web
{

class WebView;

class NavigationDelegate
{
public:
    virtual ~NavigationDelegate() = default;
    // Before the view follows a navigation. The handler must be answered (see DecisionHandler).
    virtual void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                                 DecisionHandler<NavigationActionPolicy> decisionHandler) = 0;
    // When a frame's response has arrived, before it is shown.
    virtual void
    decidePolicyForNavigationResponse(WebView& webView, const NavigationResponse& response,
                                      DecisionHandler<NavigationResponsePolicy> decisionHandler) = 0;
};

class UIDelegate
{
public:
    virtual ~UIDelegate() = default;
    // A page asks for a new window for `action`. Answer a web view to load it in, or none to
    // refuse (the link is then not followed anywhere).
    virtual std::shared_ptr<WebView> createWebView(WebView& webView, const NavigationAction& action) = 0;
};

} // namespace platform::web
