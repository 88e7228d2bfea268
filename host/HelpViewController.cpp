#include "HelpViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Console.h"

#include <fstream>
#include <iterator>

using namespace platform;
using namespace platform::web;

namespace
{

void print(std::string_view line)
{
    Console::shared().writeLine(line);
}

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        uint32_t value = 0;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF)
        {
            length = 2;
            value = lead & 0x1Fu;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            value = lead & 0x0Fu;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            value = lead & 0x07u;
        }
        else
        {
            return false;
        }
        if (i + length > text.size())
        {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u)
            {
                return false;
            }
            value = (value << 6) | (next & 0x3Fu);
        }
        const uint32_t smallest = length == 3 ? 0x800u : length == 4 ? 0x10000u : 0x80u;
        if (value < smallest || value > 0x10FFFFu || (value >= 0xD800u && value <= 0xDFFFu))
        {
            return false;
        }
        i += length;
    }
    return true;
}

} // namespace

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
    const auto self = std::dynamic_pointer_cast<HelpViewController>(shared_from_this());
    web->setUIDelegate(std::weak_ptr<UIDelegate>(self));
    web->setNavigationDelegate(std::weak_ptr<NavigationDelegate>(self));
}

void HelpViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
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
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
    {
        return;
    }
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > kMaximumHelpFileSize)
    {
        print(error ? "help.html: " + error.message() : "help.html: larger than 1048576 bytes");
        return;
    }
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
    {
        print("help.html: could not be read");
        return;
    }
    if (!isValidUtf8(text))
    {
        print("help.html: not UTF-8 text");
        return;
    }
    web->loadHTMLString(text, Url::fileURL(file.string()));
}

void HelpViewController::decidePolicyForNavigationAction(
    WebView&, const NavigationAction& action, DecisionHandler<NavigationActionPolicy> decisionHandler)
{
    print("navigationAction: ");
    if (action.requestURL)
    {
        print(action.requestURL->absoluteString());
    }
    decisionHandler(policy_.navigationAction(action.requestURL));
}

void HelpViewController::decidePolicyForNavigationResponse(
    WebView&, const NavigationResponse& response, DecisionHandler<NavigationResponsePolicy> decisionHandler)
{
    print("navigationResponse: ");
    if (response.url)
    {
        print(response.url->absoluteString());
    }
    decisionHandler(policy_.navigationResponse(response));
}

std::shared_ptr<WebView> HelpViewController::createWebView(WebView&, const NavigationAction& action)
{
    print("createWebViewWith:");
    if (action.requestURL)
    {
        print(action.requestURL->absoluteString());
    }
    return nullptr;
}
