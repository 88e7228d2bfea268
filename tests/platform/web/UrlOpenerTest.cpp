/*
 * Tests which addresses may be handed out of the app, the desktop opener's one-line refusal, and
 * replacing the shared opener in tests.
 */
#include "platform/web/DesktopUrlOpener.h"

#include "ConsoleCapture.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace platform::web;

TEST(UrlOpener, OnlyHttpsAddressesWithAHostMayLeaveTheApp)
{
    const struct
    {
        const char* address;
        bool allowed;
    } cases[] = {
        {"https://www.example.com/", true},
        {"HTTPS://www.example.com/DYNAMICS/?a=1#x", true},
        {"http://www.example.com/", false},
        {"file:///etc/passwd", false},
        {"file:///usr/share/applications/x.desktop", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"mailto:someone@example.com", false},
        {"https:///no-host", false},
        {"https://", false},
        {"about:blank", false},
    };
    // Only https, matched without regard to case and with a non-empty host, passes. Every address
    // must still parse, so each false is a policy answer, not a parse failure.
    for (const auto& c : cases)
    {
        const auto url = Url::parse(c.address);
        ASSERT_TRUE(url) << c.address;
        EXPECT_EQ(UrlOpener::mayOpen(*url), c.allowed) << c.address;
    }
}

TEST(UrlOpener, TheDesktopOpenerRefusesOtherSchemesWithOneLineAndStartsNothing)
{
    // Collects console output so the refusal can be compared as one exact line, newline included.
    yoxtest::ConsoleCapture console;
    DesktopUrlOpener opener;
    EXPECT_FALSE(opener.open(*Url::parse("file:///bin/sh")));
    EXPECT_EQ(console.text(),
              "UrlOpener: not opening 'file:///bin/sh': only https addresses leave the app.\n");
}

TEST(UrlOpener, TestsCanReplaceTheSharedOpener)
{
    struct Recording : UrlOpener
    {
        std::vector<std::string> opened;
        bool open(const Url& url) override
        {
            opened.push_back(url.absoluteString());
            return true;
        }
    } recording;
    UrlOpener::setSharedForTesting(&recording);
    EXPECT_TRUE(UrlOpener::shared().open(*Url::parse("https://www.example.com/")));
    // Passing nullptr puts back an opener other than recording, which is a local that ends with
    // the test.
    UrlOpener::setSharedForTesting(nullptr);
    EXPECT_EQ(recording.opened, std::vector<std::string>{"https://www.example.com/"});
    EXPECT_NE(&UrlOpener::shared(), &recording);
}
