/*
 * Drives the help screen's single web view. The scene builder fills the outlets when the view
 * loads, and viewDidLoad makes this object the view's UI and navigation delegate. Each appearance
 * then loads the page that the segue identifier picks from the settings. Every navigation decision
 * is logged and handed to a HelpPolicy built from the same resource folder, and new windows are
 * refused. loadHelpHtml reads a size-limited local page instead of an address.
 */
#include "HelpViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PrintableText.h"

#include <cerrno>
#include <string>

using namespace platform;
using namespace platform::web;

// policy_ is built from the member resourceFolder_, not from the moved-from parameter; this works
// because resourceFolder_ is declared before policy_ and is already set.
HelpViewController::HelpViewController(HostSettings settings,
                                       std::optional<std::filesystem::path> resourceFolder)
    : settings_(std::move(settings)), resourceFolder_(std::move(resourceFolder)), policy_(resourceFolder_)
{
}

std::optional<std::filesystem::path> HelpViewController::mainResourceFolder()
{
    const std::optional<Url> resources = Bundle::main().resourceURL();
    if (!resources)
    {
        return std::nullopt;
    }
    // Only the URL's path is kept; HelpPolicy makes it canonical later.
    return std::filesystem::path(resources->path());
}

void HelpViewController::prepareInfo(const std::string& which)
{
    identifier_ = which;
}

void HelpViewController::loadView()
{
    ViewController::loadView();
    if (sceneBuilder_)
    {
        sceneBuilder_(*this);
    }
}

void HelpViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    const std::shared_ptr<WebView> web = webView();
    if (!web)
    {
        return;
    }
    // shared_from_this needs the controller to be owned by a shared_ptr; the weak pointers keep
    // the web view from holding its delegate alive.
    const auto self = std::dynamic_pointer_cast<HelpViewController>(shared_from_this());
    web->setUIDelegate(std::weak_ptr<UIDelegate>(self));
    web->setNavigationDelegate(std::weak_ptr<NavigationDelegate>(self));
}

void HelpViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // Identifiers are compared exactly; any other text leaves the view as it is.
    if (identifier_ == "ShowHelp")
    {
        loadHelpPdf();
    }
    else if (identifier_ == "ShowInfo")
    {
        navigateWeb();
    }
}

void HelpViewController::onButtonExit()
{
    dismiss(true, [] {});
}

void HelpViewController::loadHelpPdf()
{
    loadAddress(settings_.helpPageAddress);
}

void HelpViewController::navigateWeb()
{
    loadAddress(settings_.infoPageAddress);
}

void HelpViewController::loadAddress(const std::string& address)
{
    const std::shared_ptr<WebView> web = webView();
    const std::optional<Url> url = Url::fromString(address);
    // A string that parses but has no scheme, such as "help/index.html", is dropped, as are
    // unparsable strings and a missing web view.
    if (!web || !url || url->scheme().empty())
    {
        return;
    }
    web->loadRequest(URLRequest{*url, URLRequest::CachePolicy::useProtocolCachePolicy, kPageTimeout});
}

void HelpViewController::loadHelpHtml()
{
    const std::shared_ptr<WebView> web = webView();
    if (!web || !resourceFolder_)
    {
        return;
    }
    const std::filesystem::path file = *resourceFolder_ / "help.html";
    // The file is read with a size limit and with the resource folder passed along. An error code
    // of 0 or ENOENT stays silent; EFBIG is reported with the limit of 1048576 bytes, and other
    // errors with their description.
    const auto bytes =
        FileManager::defaultManager().readRegularFile(file, kMaximumHelpFileSize, *resourceFolder_);
    if (!bytes)
    {
        // No page (nothing there, or no regular file) is the common case: nothing to say.
        if (bytes.error().code != ENOENT && bytes.error().code != 0)
            printLine("help.html: " + (bytes.error().code == EFBIG
                                           ? "larger than " + std::to_string(kMaximumHelpFileSize) + " bytes"
                                           : bytes.error().description));
        return;
    }
    const std::string text(bytes.value().begin(), bytes.value().end());
    if (!isValidUtf8(text))
    {
        printLine("help.html: not UTF-8 text");
        return;
    }
    // The page gets its own file URL as base address, so relative links become file addresses that
    // HelpPolicy checks against the resource folder.
    web->loadHTMLString(text, Url::fileURL(file.string()));
}

void HelpViewController::decidePolicyForNavigationAction(
    WebView&, const NavigationAction& action, DecisionHandler<NavigationActionPolicy> decisionHandler)
{
    printLine("navigationAction: ");
    if (action.requestURL)
    {
        printLine(action.requestURL->absoluteString());
    }
    // The decision handler is called once on every path, with or without an address.
    decisionHandler(policy_.navigationAction(action.requestURL));
}

void HelpViewController::decidePolicyForNavigationResponse(
    WebView&, const NavigationResponse& response, DecisionHandler<NavigationResponsePolicy> decisionHandler)
{
    printLine("navigationResponse: ");
    if (response.url)
    {
        printLine(response.url->absoluteString());
    }
    decisionHandler(policy_.navigationResponse(response));
}

std::shared_ptr<WebView> HelpViewController::createWebView(WebView&, const NavigationAction& action)
{
    printLine("createWebViewWith:");
    if (action.requestURL)
    {
        printLine(action.requestURL->absoluteString());
    }
    // Returning no view refuses every request for a new window.
    return nullptr;
}
