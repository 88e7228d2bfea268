#pragma once
// A web view for tests: it loads nothing, but records what it was asked to load, and lets a test
// play the web engine's part by asking the delegates the questions a real page would raise.
// Main thread only.

#include "platform/web/WebView.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::web
{

class FakeWebView : public WebView
{
public:
    struct Load
    {
        std::optional<URLRequest> request; // loadRequest
        std::optional<std::string> html;   // loadHTMLString
        std::optional<Url> baseURL;        // loadHTMLString
    };

    // Every policy answer given so far (several for one question would be a fault).
    struct Answers
    {
        std::vector<NavigationActionPolicy> actions;
        std::vector<NavigationResponsePolicy> responses;
    };

    using WebView::WebView;

    void loadRequest(const URLRequest& request) override;
    void loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) override;
    const std::vector<Load>& loads() const { return loads_; }

    // The engine's questions; the answers are collected in answers().
    void navigate(const NavigationAction& action);
    void respond(const NavigationResponse& response);
    // A page asks for a new window; returns what the UI delegate answered.
    std::shared_ptr<WebView> openNewWindow(const NavigationAction& action);
    const Answers& answers() const { return answers_; }

private:
    std::vector<Load> loads_;
    Answers answers_;
};

} // namespace platform::web
