/*
 * Routes each policy question a back end asks to the delegate the view holds weakly, and answers
 * it itself when that delegate is gone. Each ask locks the weak pointer once, so a delegate
 * released mid-call is never reached. Every path ends in a single call of `decide` or in a
 * DecisionHandler built from it.
 */
#include "platform/web/WebView.h"

namespace platform::web
{

WebView::WebView(const ui::Rect& frame) : ui::View(frame) {}

void WebView::setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate)
{
    navigationDelegate_ = std::move(delegate);
}

void WebView::setUIDelegate(std::weak_ptr<UIDelegate> delegate)
{
    uiDelegate_ = std::move(delegate);
}

void WebView::askNavigationAction(const NavigationAction& action,
                                  std::function<void(NavigationActionPolicy)> decide)
{
    // If the owner has released its delegate, the lock yields null and the action is allowed at
    // once.
    const std::shared_ptr<NavigationDelegate> delegate = navigationDelegate_.lock();
    if (!delegate)
    {
        decide(NavigationActionPolicy::allow);
        return;
    }
    delegate->decidePolicyForNavigationAction(
        *this, action,
        DecisionHandler<NavigationActionPolicy>(std::move(decide), NavigationActionPolicy::cancel));
}

void WebView::askNavigationResponse(const NavigationResponse& response,
                                    std::function<void(NavigationResponsePolicy)> decide)
{
    const bool showable = response.canShowMIMEType;
    // A type the view cannot show is refused whatever the delegate says.
    auto guarded = [showable, decide = std::move(decide)](NavigationResponsePolicy policy)
    { decide(showable ? policy : NavigationResponsePolicy::cancel); };
    const std::shared_ptr<NavigationDelegate> delegate = navigationDelegate_.lock();
    if (!delegate)
    {
        // Even the default allow passes through the guard. When canShowMIMEType is false, decide
        // still receives cancel.
        guarded(NavigationResponsePolicy::allow);
        return;
    }
    delegate->decidePolicyForNavigationResponse(
        *this, response,
        DecisionHandler<NavigationResponsePolicy>(std::move(guarded), NavigationResponsePolicy::cancel));
}

std::shared_ptr<WebView> WebView::askNewWindow(const NavigationAction& action)
{
    const std::shared_ptr<UIDelegate> delegate = uiDelegate_.lock();
    // A UI delegate that was never set or is already destroyed yields nullptr, so no window is
    // made.
    return delegate ? delegate->createWebView(*this, action) : nullptr;
}

} // namespace platform::web
