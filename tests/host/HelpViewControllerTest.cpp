/*
 * Drives HelpViewController against a FakeWebView that records every load and every answer it is
 * given as delegate. makeScreen builds each screen through the scene builder and forces its view,
 * so outlets and delegates exist before a test acts. The tests cover which page each identifier
 * loads, the cases that load nothing, the printed lines and answers of navigation decisions, the
 * resource help file, and the exit button.
 */
#include "HelpViewController.h"

#include "platform/web/FakeWebView.h"

#include "ConsoleCapture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace platform;
using namespace platform::web;

namespace
{

// Exposes the page operations nothing in the application calls.
class TestableHelp : public HelpViewController
{
public:
    using HelpViewController::HelpViewController;
    using HelpViewController::loadHelpHtml;
};

// The first address is loaded for "ShowHelp" and when no identifier was given, the second for
// "ShowInfo".
const HostSettings kSettings{"https://www.example.com/DYNAMICS/", "https://www.example.com/"};

// A help screen as the storyboard makes it: a fake web view and an exit button in its view.
std::shared_ptr<TestableHelp> makeScreen(std::shared_ptr<FakeWebView>& web, HostSettings settings = kSettings,
                                         std::optional<std::filesystem::path> resources = std::nullopt,
                                         bool withWebView = true)
{
    auto screen = std::make_shared<TestableHelp>(std::move(settings), std::move(resources));
    // Made before the builder runs and handed back through `web`, so a test can inspect it even
    // when `withWebView` is false and it is never attached.
    web = ui::View::create<FakeWebView>();
    screen->setSceneBuilder(
        [web, withWebView](HelpViewController& controller)
        {
            if (withWebView)
            {
                controller.view()->addSubview(web);
                controller.setWebView(web);
            }
            controller.setButtonExit(ui::View::create<ui::Button>());
        });
    // Asking for the view builds it and runs the scene builder, so delegates and outlets are set
    // when makeScreen returns.
    screen->view();
    return screen;
}

std::vector<std::string> requested(const FakeWebView& web)
{
    std::vector<std::string> urls;
    for (const auto& load : web.loads())
    {
        // A load made from an HTML string carries no request and is listed as "<html>".
        urls.push_back(load.request ? load.request->url.absoluteString() : "<html>");
    }
    return urls;
}

} // namespace

// Identifiers match exactly, case included; an unknown or empty one loads nothing, while a screen
// never prepared shows the help page. Each row uses a fresh screen, so its loads come from one
// appearance.
TEST(HelpViewController, EveryAppearanceLoadsThePageTheIdentifierNames)
{
    const struct
    {
        std::optional<std::string> identifier; // none: prepareInfo never called
        std::vector<std::string> loaded;
    } cases[] = {
        {std::nullopt, {"https://www.example.com/DYNAMICS/"}},
        {"ShowHelp", {"https://www.example.com/DYNAMICS/"}},
        {"ShowInfo", {"https://www.example.com/"}},
        {"showinfo", {}},
        {"SHOWHELP", {}},
        {"", {}},
        {"ShowSomething", {}},
    };
    for (const auto& c : cases)
    {
        std::shared_ptr<FakeWebView> web;
        auto screen = makeScreen(web);
        if (c.identifier)
        {
            screen->prepareInfo(*c.identifier);
        }
        screen->viewWillAppear(false);
        EXPECT_EQ(requested(*web), c.loaded) << c.identifier.value_or("<none>");
    }

    // Every appearance loads again: two appearances give two loads, the request asking a 60 second
    // timeout and the protocol's own cache policy.
    std::shared_ptr<FakeWebView> web;
    auto screen = makeScreen(web);
    screen->prepareInfo("ShowInfo");
    screen->viewWillAppear(true);
    screen->viewWillAppear(true);
    ASSERT_EQ(web->loads().size(), 2u);
    EXPECT_EQ(web->loads()[1].request->timeoutInterval, 60.0);
    EXPECT_EQ(web->loads()[1].request->cachePolicy, URLRequest::CachePolicy::useProtocolCachePolicy);
}

// Without a web view outlet neither appearing nor loadHelpHtml loads anything, and the fake is
// never made a delegate. Empty, non-URL, scheme-less and space-in-host addresses load nothing
// either.
TEST(HelpViewController, WithoutAWebViewOrWithABadAddressNothingLoads)
{
    std::shared_ptr<FakeWebView> web;
    auto noOutlet = makeScreen(web, kSettings, std::nullopt, false);
    noOutlet->viewWillAppear(false);
    noOutlet->loadHelpHtml();
    EXPECT_TRUE(web->loads().empty());
    EXPECT_EQ(web->navigationDelegate(), nullptr);

    for (const char* bad : {"", "not a url", "www.example.com/DYNAMICS/", "https://bad host/"})
    {
        auto screen = makeScreen(web, HostSettings{bad, bad});
        screen->viewWillAppear(false);
        EXPECT_TRUE(web->loads().empty()) << bad;
    }
}

// Each decision prints its name line, then the address line when there is one, and gets exactly
// one answer from the policy. The PDF passes; the text file, the address-less response and the
// attachment are cancelled; none of this loads anything.
TEST(HelpViewController, DecisionsPrintTheirLinesAndAnswerOnceByThePolicy)
{
    yoxtest::ConsoleCapture console;
    std::shared_ptr<FakeWebView> web;
    auto screen = makeScreen(web);
    ASSERT_EQ(web->navigationDelegate(), screen);
    ASSERT_EQ(web->uiDelegate(), screen);

    web->navigate(NavigationAction{Url::parse("https://www.example.com/DYNAMICS/")});
    web->navigate(NavigationAction{Url::parse("javascript:alert(1)")});
    web->navigate(NavigationAction{std::nullopt});
    web->respond(
        NavigationResponse{Url::parse("https://www.example.com/manual.PDF"), "application/pdf", true, true});
    web->respond(
        NavigationResponse{Url::parse("https://www.example.com/notes.txt"), "text/plain", true, true});
    web->respond(NavigationResponse{std::nullopt, "text/html", true, true});
    web->respond(
        NavigationResponse{Url::parse("https://www.example.com/DYNAMICS/"), "text/html", true, true, true});
    // A new-window request is refused by returning no view; its address is printed and nothing is
    // loaded in the current view.
    EXPECT_EQ(web->openNewWindow(NavigationAction{Url::parse("https://www.example.com/new")}), nullptr);
    EXPECT_EQ(web->openNewWindow(NavigationAction{std::nullopt}), nullptr);

    EXPECT_EQ(web->answers().actions,
              (std::vector{NavigationActionPolicy::allow, NavigationActionPolicy::cancel,
                           NavigationActionPolicy::cancel}));
    EXPECT_EQ(web->answers().responses,
              (std::vector{NavigationResponsePolicy::allow, NavigationResponsePolicy::cancel,
                           NavigationResponsePolicy::cancel, NavigationResponsePolicy::cancel}));
    EXPECT_EQ(console.text(), "navigationAction: \n"
                              "https://www.example.com/DYNAMICS/\n"
                              "navigationAction: \n"
                              "javascript:alert(1)\n"
                              "navigationAction: \n"
                              "navigationResponse: \n"
                              "https://www.example.com/manual.PDF\n"
                              "navigationResponse: \n"
                              "https://www.example.com/notes.txt\n"
                              "navigationResponse: \n"
                              "navigationResponse: \n"
                              "https://www.example.com/DYNAMICS/\n"
                              "createWebViewWith:\n"
                              "https://www.example.com/new\n"
                              "createWebViewWith:\n");
    EXPECT_TRUE(web->loads().empty());
}

// loadHelpHtml reads help.html from the resource folder: a missing file, bytes that are not UTF-8
// (with a printed line) and a file one byte over kMaximumHelpFileSize each load nothing. A good
// file loads its bytes unchanged with its own file address as base.
TEST(HelpViewController, TheResourceHelpFileLoadsAsUtf8WithItsOwnAddressAsBase)
{
    yoxtest::TempFolder resources;
    std::shared_ptr<FakeWebView> web;
    yoxtest::ConsoleCapture console;

    auto missing = makeScreen(web, kSettings, resources.path());
    missing->loadHelpHtml();
    EXPECT_TRUE(web->loads().empty());

    std::ofstream(resources / "help.html", std::ios::binary) << "<p>\xff\xfe bad</p>";
    auto invalid = makeScreen(web, kSettings, resources.path());
    invalid->loadHelpHtml();
    EXPECT_TRUE(web->loads().empty());
    EXPECT_EQ(console.text(), "help.html: not UTF-8 text\n");

    std::ofstream(resources / "help.html", std::ios::binary)
        << std::string(HelpViewController::kMaximumHelpFileSize + 1, 'x');
    auto huge = makeScreen(web, kSettings, resources.path());
    huge->loadHelpHtml();
    EXPECT_TRUE(web->loads().empty());

    const std::string page = "<p>Gate \xc3\xbc\xe2\x82\xac</p>";
    std::ofstream(resources / "help.html", std::ios::binary | std::ios::trunc) << page;
    auto good = makeScreen(web, kSettings, resources.path());
    good->loadHelpHtml();
    ASSERT_EQ(web->loads().size(), 1u);
    EXPECT_EQ(web->loads()[0].html, page);
    EXPECT_EQ(web->loads()[0].baseURL, Url::fileURL((resources / "help.html").string()));
    // Its links resolve beside it and may be followed.
    web->navigate(NavigationAction{Url::fileURL((resources / "more.html").string())});
    // The base puts links beside the file inside the resource folder, so following one is allowed
    // even though that file does not exist.
    EXPECT_EQ(web->answers().actions, std::vector{NavigationActionPolicy::allow});
}

// onButtonExit dismisses the screen, leaving its presenter with nothing presented.
TEST(HelpViewController, TheExitButtonDismissesTheScreen)
{
    auto presenter = std::make_shared<ui::ViewController>();
    std::shared_ptr<FakeWebView> web;
    auto screen = makeScreen(web);
    presenter->present(screen, true);
    ASSERT_EQ(presenter->presentedViewController(), screen.get());
    screen->onButtonExit();
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
}
