/*
 * Tests how a web view asks its delegates whether to follow a navigation or show a response, and
 * the one-shot DecisionHandler that carries each answer. FakeWebView records the answers it
 * receives in answers(). Tests drive navigate and respond, then read the policies back in order.
 * FixedDelegate answers with set policies, twice for actions, or not at all.
 */
#include "platform/web/DecisionHandler.h"
#include "platform/web/FakeWebView.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform;
using namespace platform::web;

namespace
{

// A delegate that answers every question with fixed policies, or keeps the handlers unanswered.
class FixedDelegate : public NavigationDelegate, public UIDelegate
{
public:
    NavigationActionPolicy actionPolicy = NavigationActionPolicy::allow;
    NavigationResponsePolicy responsePolicy = NavigationResponsePolicy::allow;
    bool answer = true;
    int newWindowRequests = 0;

    void decidePolicyForNavigationAction(WebView&, const NavigationAction&,
                                         DecisionHandler<NavigationActionPolicy> handler) override
    {
        // When answer is false the handler is dropped unanswered, and the tests expect that to
        // become cancel.
        if (answer)
        {
            handler(actionPolicy);
            handler(NavigationActionPolicy::allow); // a second answer must not count
        }
    }
    void decidePolicyForNavigationResponse(WebView&, const NavigationResponse&,
                                           DecisionHandler<NavigationResponsePolicy> handler) override
    {
        if (answer)
        {
            handler(responsePolicy);
        }
    }
    // Counts each request and refuses it by returning null.
    std::shared_ptr<WebView> createWebView(WebView&, const NavigationAction&) override
    {
        ++newWindowRequests;
        return nullptr;
    }
};

const NavigationAction kPage{Url::parse("https://www.example.com/")};

// Builds a PDF response; the third field says whether the view can show it.
NavigationResponse response(bool showable)
{
    return NavigationResponse{Url::parse("https://www.example.com/a.pdf"), "application/pdf", showable, true};
}

} // namespace

TEST(DecisionHandler, TakesTheFirstAnswerOnlyAndTheFallbackWhenDroppedUnanswered)
{
    std::vector<NavigationActionPolicy> answers;
    {
        DecisionHandler<NavigationActionPolicy> handler([&](auto p) { answers.push_back(p); },
                                                        NavigationActionPolicy::cancel);
        // A copy shares the answered state: the copy's allow counts, the original's later cancel
        // is ignored, and the original reports that it has answered.
        const auto copy = handler;
        copy(NavigationActionPolicy::allow);
        handler(NavigationActionPolicy::cancel);
        EXPECT_TRUE(handler.hasAnswered());
    }
    {
        // Destroyed unanswered, this handler delivers its fallback, cancel, exactly once. The
        // answered handler and its copy add nothing when destroyed.
        DecisionHandler<NavigationActionPolicy> forgotten([&](auto p) { answers.push_back(p); },
                                                          NavigationActionPolicy::cancel);
    }
    EXPECT_EQ(answers, (std::vector{NavigationActionPolicy::allow, NavigationActionPolicy::cancel}));
}

TEST(WebViewPolicy, WithoutDelegatesActionsAreFollowedShowableResponsesShownAndNoWindowMade)
{
    const auto view = ui::View::create<FakeWebView>();
    view->navigate(kPage);
    view->respond(response(true));
    view->respond(response(false));
    EXPECT_EQ(view->answers().actions, std::vector{NavigationActionPolicy::allow});
    EXPECT_EQ(view->answers().responses,
              (std::vector{NavigationResponsePolicy::allow, NavigationResponsePolicy::cancel}));
    EXPECT_EQ(view->openNewWindow(kPage), nullptr);
}

TEST(WebViewPolicy, TheDelegateDecidesButAResponseTheViewCannotShowIsNeverShown)
{
    const auto view = ui::View::create<FakeWebView>();
    const auto delegate = std::make_shared<FixedDelegate>();
    view->setNavigationDelegate(delegate);
    view->setUIDelegate(delegate);

    delegate->actionPolicy = NavigationActionPolicy::cancel;
    view->navigate(kPage);
    view->respond(response(true));
    // An unshowable response is cancelled even when the delegate allows it; a showable one follows
    // the delegate either way.
    view->respond(response(false)); // the delegate allows; the type can't be shown
    delegate->responsePolicy = NavigationResponsePolicy::cancel;
    view->respond(response(true));

    EXPECT_EQ(view->answers().actions, std::vector{NavigationActionPolicy::cancel});
    EXPECT_EQ(view->answers().responses,
              (std::vector{NavigationResponsePolicy::allow, NavigationResponsePolicy::cancel,
                           NavigationResponsePolicy::cancel}));
    // openNewWindow asks the UI delegate once and passes on its null.
    EXPECT_EQ(view->openNewWindow(kPage), nullptr);
    EXPECT_EQ(delegate->newWindowRequests, 1);
}

TEST(WebViewPolicy, ADelegateThatForgetsToAnswerStillCancelsOnce)
{
    const auto view = ui::View::create<FakeWebView>();
    const auto delegate = std::make_shared<FixedDelegate>();
    delegate->answer = false;
    view->setNavigationDelegate(delegate);
    view->navigate(kPage);
    view->respond(response(true));
    // Each question gets exactly one cancel, from the dropped handler's fallback.
    EXPECT_EQ(view->answers().actions, std::vector{NavigationActionPolicy::cancel});
    EXPECT_EQ(view->answers().responses, std::vector{NavigationResponsePolicy::cancel});
}

TEST(WebViewPolicy, DelegatesAreHeldWeakly)
{
    const auto view = ui::View::create<FakeWebView>();
    auto delegate = std::make_shared<FixedDelegate>();
    delegate->actionPolicy = NavigationActionPolicy::cancel;
    view->setNavigationDelegate(delegate);
    // Releasing the last owner empties the view's delegate. Navigation then gets the no-delegate
    // answer, allow, instead of the cancel the delegate was set to give.
    delegate.reset();
    EXPECT_EQ(view->navigationDelegate(), nullptr);
    view->navigate(kPage);
    EXPECT_EQ(view->answers().actions, std::vector{NavigationActionPolicy::allow});
}

TEST(ContentDisposition, EveryTypeButInlineMarksAnAttachment)
{
    const struct
    {
        const char* header;
        bool attachment;
    } cases[] = {
        {"attachment", true},
        {"attachment; filename=\"notes.html\"", true},
        {"  ATTACHMENT\t;filename=a.pdf", true},
        {"Attachment;", true},
        {"form-data; name=\"x\"", true}, // a type this view does not know
        {"attachments", true},
        {"inline", false},
        {"Inline; filename=\"page.html\"", false},
        {" inline ", false},
        {"", false},
        {" \t ", false},
        // Parameters without a type: a file named for saving, not a page to show.
        {"; filename=a.html", true},
        {" \t;filename=\"page.html\"", true},
        {";", true},
    };
    // The type is the text before any ';', trimmed of spaces and tabs and compared without regard
    // to case. Only inline, or a header that is blank throughout, is not an attachment. Any other
    // word counts as an attachment, including near misses and unknown types, and so does an empty
    // type followed by ';'.
    for (const auto& c : cases)
    {
        EXPECT_EQ(isAttachmentDisposition(c.header), c.attachment) << "\"" << c.header << "\"";
    }
}
