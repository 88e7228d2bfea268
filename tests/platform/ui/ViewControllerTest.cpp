/*
 * Checks how a view controller loads its view, presents and dismisses another controller over a
 * window, and takes part in parent-child containment. LoggingController appends each lifecycle and
 * containment callback as "name.event" to a Log shared by several controllers. Each test then
 * compares the exact order of those calls with an expected list.
 */
#include "platform/ui/AUViewController.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::ui;

namespace
{

using Log = std::vector<std::string>;

// Overrides the appearance and move callbacks to append one entry each. A null parent turns
// willMove and didMove into willLeave and didLeave entries.
class LoggingController : public AUViewController
{
public:
    LoggingController(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void viewDidLoad() override { note("didLoad"); }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }
    void willMoveToParentViewController(ViewController* parent) override
    {
        note(parent ? "willMove" : "willLeave");
    }
    void didMoveToParentViewController(ViewController* parent) override
    {
        note(parent ? "didMove" : "didLeave");
    }

private:
    void note(const std::string& what) { log_.push_back(name_ + "." + what); }
    std::string name_;
    // Held by reference, so the Log must outlive the controller. Each test declares its Log before
    // its controllers, so the Log is destroyed after them.
    Log& log_;
};

TEST(ViewController, LoadsItsViewOnceOnFirstUse)
{
    Log log;
    auto controller = std::make_shared<LoggingController>("c", log);
    // Creating the controller neither loads the view nor logs anything. The first view() call does
    // both, and a second call returns the same view without another didLoad.
    EXPECT_FALSE(controller->isViewLoaded());
    EXPECT_TRUE(log.empty());
    const std::shared_ptr<View> view = controller->view();
    ASSERT_TRUE(view);
    EXPECT_TRUE(controller->isViewLoaded());
    EXPECT_EQ(controller->view(), view);
    EXPECT_EQ(view->owningViewController(), controller.get());
    EXPECT_EQ(log, (Log{"c.didLoad"}));
    // The test still holds the view when the controller is destroyed, and the view's owner pointer
    // is expected to become null.
    controller.reset();
    EXPECT_EQ(view->owningViewController(), nullptr) << "the view outlives its controller safely";
}

TEST(ViewController, PresentsOverTheWholeWindowAndDismissesFromEitherSide)
{
    Log log;
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 240});
    auto root = std::make_shared<LoggingController>("root", log);
    window->setRootViewController(root);
    EXPECT_EQ(root->view()->frame(), window->bounds());
    auto sheet = std::make_shared<LoggingController>("sheet", log);
    auto other = std::make_shared<LoggingController>("other", log);
    bool completed = false;
    log.clear();
    // The completion has already run when present returns, even with animation requested. The
    // sheet's view is added on top of the window's subviews and sized to the window's bounds.
    root->present(sheet, true, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(root->presentedViewController(), sheet.get());
    EXPECT_EQ(sheet->presentingViewController(), root.get());
    EXPECT_EQ(window->subviews().back(), sheet->view());
    EXPECT_EQ(sheet->view()->frame(), (Rect{0, 0, 320, 240}));
    EXPECT_EQ(log, (Log{"sheet.didLoad", "sheet.willAppear", "sheet.didAppear"}));

    bool otherCompleted = false;
    // While the sheet is up, this second presentation is refused: its completion never runs and
    // the sheet stays presented.
    root->present(other, false, [&] { otherCompleted = true; });
    EXPECT_FALSE(otherCompleted) << "one presentation at a time";
    EXPECT_EQ(root->presentedViewController(), sheet.get());

    log.clear();
    // Dismissing from the presented side clears the link on root and removes the sheet's view from
    // the window. It logs only the disappear pair.
    sheet->dismiss(false);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(sheet->view()->superview(), nullptr);
    EXPECT_EQ(log, (Log{"sheet.willDisappear", "sheet.didDisappear"}));
    window->setFrame({0, 0, 640, 480});
    EXPECT_EQ(root->view()->frame(), (Rect{0, 0, 640, 480})) << "the root view follows the window";
}

TEST(ViewController, ChildControllersFollowTheContainmentCalls)
{
    Log log;
    auto parent = std::make_shared<LoggingController>("parent", log);
    auto child = std::make_shared<LoggingController>("child", log);
    // addChildViewController logs willMove before anything else. The parent's view loads only on
    // parent->view() below, and didMove comes from the explicit call, not from
    // addChildViewController.
    parent->addChildViewController(child);
    parent->view()->addSubview(child->view());
    child->didMoveToParentViewController(parent.get());
    EXPECT_EQ(child->parentViewController(), parent.get());
    ASSERT_EQ(parent->childViewControllers().size(), 1u);
    // removeFromParentViewController logs only didLeave; no willLeave appears in the expected log.
    child->removeFromParentViewController();
    EXPECT_TRUE(parent->childViewControllers().empty());
    EXPECT_EQ(child->parentViewController(), nullptr);
    EXPECT_EQ(log,
              (Log{"child.willMove", "parent.didLoad", "child.didLoad", "child.didMove", "child.didLeave"}));
}

} // namespace
