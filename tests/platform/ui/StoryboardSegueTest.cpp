/*
 * Checks segues on view controllers: a factory registered under an identifier builds a new
 * destination each time performSegue runs, the source's prepareForSegue sees it before it appears,
 * and the destination is then presented inside the source's window. Page counts viewWillAppear
 * calls, and Screen records each prepared identifier and sender and asserts on the segue as it is
 * prepared. An identifier with no registered factory prepares nothing and writes a message to the
 * console.
 */
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include "ConsoleCapture.h"

#include <gtest/gtest.h>

using namespace platform::ui;

namespace
{

class Page : public ViewController
{
public:
    std::string shown;
    int appearances = 0;
    void viewWillAppear(bool) override { ++appearances; }
};

class Screen : public ViewController
{
public:
    std::vector<std::string> prepared;
    const void* lastSender = nullptr;
    void prepareForSegue(StoryboardSegue& segue, const void* sender) override
    {
        prepared.push_back(segue.identifier().value_or("<none>"));
        lastSender = sender;
        EXPECT_EQ(&segue.sourceViewController(), this);
        // The destination is not shown yet while it is prepared.
        auto page = std::dynamic_pointer_cast<Page>(segue.destinationViewController());
        ASSERT_TRUE(page);
        // No appearance yet proves that preparation runs before viewWillAppear.
        EXPECT_EQ(page->appearances, 0);
        // The identifier is written into the page so the test can tell that this very instance was
        // the one prepared.
        page->shown = *segue.identifier();
    }
};

} // namespace

TEST(StoryboardSegue, PerformingMakesAFreshDestinationPreparesItThenPresentsIt)
{
    auto window = View::create<Window>(Rect{0, 0, 320, 200});
    auto screen = std::make_shared<Screen>();
    window->setRootViewController(screen);
    int made = 0;
    screen->registerSegue("ShowHelp",
                          [&]
                          {
                              ++made;
                              return std::make_shared<Page>();
                          });
    // Only the address of sender matters; it is checked to arrive unchanged in prepareForSegue.
    const int sender = 0;

    screen->performSegue("ShowHelp", &sender);
    auto* first = dynamic_cast<Page*>(screen->presentedViewController());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->shown, "ShowHelp");
    EXPECT_EQ(first->appearances, 1);
    EXPECT_EQ(screen->lastSender, &sender);
    EXPECT_TRUE(first->view()->isDescendantOf(window.get()));

    // Keeping the first page alive stops the second from reusing its address, which would make the
    // inequality check below meaningless.
    const auto keptFirst = first->shared_from_this(); // so a new one can't take its address
    first->dismiss(true);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    screen->performSegue("ShowHelp", nullptr);
    // The factory runs on every perform, so no destination is reused.
    EXPECT_EQ(made, 2);
    EXPECT_NE(screen->presentedViewController(), first);
    EXPECT_EQ(screen->prepared, (std::vector<std::string>{"ShowHelp", "ShowHelp"}));
}

TEST(StoryboardSegue, AnUnknownIdentifierPreparesNothingAndSaysSo)
{
    yoxtest::ConsoleCapture console;
    auto screen = std::make_shared<Screen>();
    screen->registerSegue("ShowInfo", [] { return std::make_shared<Page>(); });
    // The case differs from the registered identifier, so lookup is case-sensitive and nothing
    // matches.
    screen->performSegue("showinfo", nullptr);
    EXPECT_TRUE(screen->prepared.empty());
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_EQ(console.text(), "ViewController: no segue with identifier 'showinfo'.\n");
}
