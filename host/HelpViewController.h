#pragma once
// The help and information screen: one web view and an exit button, showing the help page
// ("ShowHelp", the initial choice) or the information page ("ShowInfo") of the maker's site.
//
// The main screen makes a fresh one for each segue and calls `prepareInfo` with the segue's
// identifier before it is shown; every appearance loads the chosen page again (exact,
// case-sensitive identifiers; any other text loads nothing). Pages load with the default cache
// policy and a 60 s time-out; an address setting that is not an absolute URL loads nothing.
//
// As the web view's delegate it prints each decision ("navigationAction: ", "navigationResponse: ",
// "createWebViewWith:", each followed by the address on a line of its own when there is one),
// answers every decision exactly once, follows HelpPolicy (https, about:blank and pages from the
// resource folder only; responses only of the page and document kinds, of a type the view can
// show and not marked as attachments), and never opens a new window.
//
// The storyboard fills the outlets when the view is loaded (`setSceneBuilder`); without a web view
// outlet the screen loads nothing. Main thread only. Made with std::make_shared.

#include "HelpPolicy.h"
#include "HostSettings.h"

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class HelpViewController : public platform::ui::ViewController,
                           public platform::web::NavigationDelegate,
                           public platform::web::UIDelegate
{
public:
    static constexpr double kPageTimeout = 60.0;
    // Files larger than this are not read as the help page.
    static constexpr std::size_t kMaximumHelpFileSize = 1 << 20;

    // `resourceFolder`: the application's resources (help.html, and the only folder local pages may
    // come from); by default the main bundle's.
    explicit HelpViewController(HostSettings settings = HostSettings::standard(),
                                std::optional<std::filesystem::path> resourceFolder = mainResourceFolder());

    static std::optional<std::filesystem::path> mainResourceFolder();

    void prepareInfo(const std::string& which);
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

    // Outlets.
    std::shared_ptr<platform::web::WebView> webView() const { return webView_.lock(); }
    void setWebView(const std::shared_ptr<platform::web::WebView>& webView) { webView_ = webView; }
    const std::shared_ptr<platform::ui::Button>& buttonExit() const { return buttonExit_; }
    void setButtonExit(std::shared_ptr<platform::ui::Button> button) { buttonExit_ = std::move(button); }

    // Builds the scene's views and fills the outlets when the view is first needed.
    void setSceneBuilder(std::function<void(HelpViewController&)> builder)
    {
        sceneBuilder_ = std::move(builder);
    }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The exit button's action: dismisses the screen, animated.
    void onButtonExit();

    // Web view delegate.
    void decidePolicyForNavigationAction(
        platform::web::WebView& webView, const platform::web::NavigationAction& action,
        platform::web::DecisionHandler<platform::web::NavigationActionPolicy> decisionHandler) override;
    void decidePolicyForNavigationResponse(
        platform::web::WebView& webView, const platform::web::NavigationResponse& response,
        platform::web::DecisionHandler<platform::web::NavigationResponsePolicy> decisionHandler) override;
    std::shared_ptr<platform::web::WebView>
    createWebView(platform::web::WebView& webView, const platform::web::NavigationAction& action) override;

protected:
    // The page operations (nothing in the application calls loadHelpHtml).
    void loadHelpHtml();
    void loadHelpPdf();
    void navigateWeb();

private:
    void loadAddress(const std::string& address);

    std::string identifier_ = "ShowHelp";
    std::weak_ptr<platform::web::WebView> webView_;
    std::shared_ptr<platform::ui::Button> buttonExit_;
    HostSettings settings_;
    std::optional<std::filesystem::path> resourceFolder_;
    HelpPolicy policy_;
    std::function<void(HelpViewController&)> sceneBuilder_;
};
