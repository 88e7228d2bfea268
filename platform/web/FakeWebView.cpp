/*
 * Each load call appends a Load whose empty fields show which call made it. Each engine question
 * goes through the base view's ask methods, with a handler that appends the delegate's policy to
 * answers(). A test reads both lists afterwards.
 */
#include "platform/web/FakeWebView.h"

namespace platform::web
{

void FakeWebView::loadRequest(const URLRequest& request)
{
    loads_.push_back(Load{request, std::nullopt, std::nullopt});
}

void FakeWebView::loadHTMLString(const std::string& html, const std::optional<Url>& baseURL)
{
    loads_.push_back(Load{std::nullopt, html, baseURL});
}

void FakeWebView::navigate(const NavigationAction& action)
{
    askNavigationAction(action,
                        [this](NavigationActionPolicy policy) { answers_.actions.push_back(policy); });
}

void FakeWebView::respond(const NavigationResponse& response)
{
    askNavigationResponse(response,
                          [this](NavigationResponsePolicy policy) { answers_.responses.push_back(policy); });
}

// The result is whatever the delegate's askNewWindow answer was; nothing is recorded for it.
std::shared_ptr<WebView> FakeWebView::openNewWindow(const NavigationAction& action)
{
    return askNewWindow(action);
}

} // namespace platform::web
