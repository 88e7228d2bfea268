/*
 * Tests that modal controllers presented from a root view controller dismiss themselves before
 * they report what happened. An alert runs the chosen action's handler only once it is gone, taps
 * on its panel's buttons reach those handlers, and a document picker tells its delegate about a
 * pick or a cancel after dismissal. A fixture gives each test a window whose root view controller
 * does the presenting, all under a manual clock scope. Callbacks append strings to a shared log,
 * so each test can check the order of events.
 */
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/DocumentPickerViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockScope.h"
#include "tests/support/TouchDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::ui;

namespace
{

class PresentingTest : public ::testing::Test
{
protected:
    // The root is installed in the constructor, so every presentation from root happens inside the
    // window that the tests drive with touches.
    PresentingTest() { window->setRootViewController(root); }

    // Declared first, so the clock scope is built before the window and controllers and destroyed
    // after them, in C++ member order.
    yoxtest::ManualClockScope scope;
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 640, 480});
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::vector<std::string> log;
};

TEST_F(PresentingTest, ChoosingAnActionDismissesTheAlertThenRunsItsHandler)
{
    auto alert = std::make_shared<AlertController>("File name", "Please enter the file name",
                                                   AlertControllerStyle::alert);
    alert->addTextField([](TextField& field) { field.setText("Preset.plist"); });
    alert->addAction(AlertAction::create("OK", AlertActionStyle::defaultStyle,
                                         [&](AlertAction& a)
                                         {
                                             // This reads the text preset by the configuration
                                             // closure and records whether root still presents
                                             // anything. The expected "gone" shows that dismissal
                                             // comes before the handler.
                                             log.push_back(a.title() + ":" + alert->textFields()[0]->text());
                                             log.push_back(root->presentedViewController() ? "shown"
                                                                                           : "gone");
                                         }));
    alert->addAction(AlertAction::create("Cancel", AlertActionStyle::cancel,
                                         [&](AlertAction& a) { log.push_back(a.title()); }));
    // The indices follow the styles given and the order the actions were added: the default action
    // came first and the cancel action second.
    EXPECT_EQ(alert->defaultActionIndex(), 0u);
    EXPECT_EQ(alert->cancelActionIndex(), 1u);
    // Although animated is true, the completion has already run when present returns, as the next
    // check requires.
    root->present(alert, true, [&] { log.push_back("presented"); });
    EXPECT_EQ(log, (std::vector<std::string>{"presented"}));
    alert->chooseAction(0);
    EXPECT_EQ(log, (std::vector<std::string>{"presented", "OK:Preset.plist", "gone"}));
    alert->chooseAction(7); // out of range: nothing
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(PresentingTest, TheAlertsButtonsAnswerTouches)
{
    auto alert = std::make_shared<AlertController>("Question", "Yes or no?", AlertControllerStyle::alert);
    alert->addAction(AlertAction::create("Yes", AlertActionStyle::defaultStyle,
                                         [&](AlertAction&) { log.push_back("yes"); }));
    alert->addAction(
        AlertAction::create("No", AlertActionStyle::cancel, [&](AlertAction&) { log.push_back("no"); }));
    root->present(alert, true);
    // Laying out first gives the panel's buttons their frames before one is searched for and
    // tapped.
    window->layoutIfNeeded();
    // The second button of the panel, found by its title; tap its middle.
    Button* no = nullptr;
    // Only the direct subviews of the alert view's first subview are searched. If several buttons
    // share the title, the last one found is kept.
    for (const auto& v : alert->view()->subviews().front()->subviews())
    {
        if (auto* b = dynamic_cast<Button*>(v.get()); b != nullptr && b->title() == "No")
        {
            no = b;
        }
    }
    ASSERT_NE(no, nullptr);
    // The centre is converted with a null target view, and the result is the point handed to the
    // window's touch driver.
    const Point middle = no->convertPointTo({no->bounds().midX(), no->bounds().midY()}, nullptr);
    yoxtest::TouchDriver(*window).tap(middle);
    EXPECT_EQ(log, (std::vector<std::string>{"no"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// Each pick overwrites the stored list of URLs. The cancelled flag, once set, stays set.
class RecordingDelegate : public DocumentPickerDelegate
{
public:
    void documentPickerDidPickDocumentsAt(DocumentPickerViewController&,
                                          const std::vector<platform::Url>& urls) override
    {
        picked = urls;
    }
    void documentPickerWasCancelled(DocumentPickerViewController&) override { cancelled = true; }
    std::vector<platform::Url> picked;
    bool cancelled = false;
};

TEST_F(PresentingTest, ThePickerReportsToItsDelegateAfterItIsDismissed)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto picker = std::make_shared<DocumentPickerViewController>(std::vector<std::string>{"public.data"},
                                                                 DocumentPickerMode::importCopy);
    picker->setDelegate(delegate);
    root->present(picker, true);
    // By the time the checks below run, pick has both dismissed the picker and passed the single
    // URL to the delegate.
    picker->pick({platform::Url::fileURL("/tmp/a.plist")});
    EXPECT_EQ(root->presentedViewController(), nullptr);
    ASSERT_EQ(delegate->picked.size(), 1u);
    EXPECT_EQ(delegate->picked[0].path(), "/tmp/a.plist");

    // The same picker is presented again to check the cancel path separately from the pick path.
    root->present(picker, true);
    picker->cancel();
    EXPECT_TRUE(delegate->cancelled);
    // Dropping the test's pointer leaves the next cancel with nobody to notify. It must still
    // dismiss the picker, as the final check shows.
    delegate.reset();
    root->present(picker, true);
    picker->cancel(); // the delegate is gone: nothing to tell
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

} // namespace
