// The information overlay on a manual clock, the file-name dialog against a temporary documents
// folder (typed names stay inside it), the document picker's lines and the two alerts.

#include "tests/interface/ControllerFixture.h"

#include "platform/ui/AlertController.h"

#include <cmath>
#include <fstream>

namespace
{

using platform::ui::AlertController;

// Each test starts with the controller already shown, so the tests in this file only present
// dialogs and read output.
class Overlay : public yoxtest::ControllerFixture
{
protected:
    Overlay()
    {
        // Showing the controller prints lines of its own. Reading them here means a test's first
        // lines() call returns only what that test caused.
        show();
        lines();
    }
    // Null when nothing is presented, or when what is presented is not an AlertController, such as
    // the document picker.
    AlertController* shownAlert() const
    {
        return dynamic_cast<AlertController*>(controller->presentedViewController());
    }
    // Types into the shown dialog's field and taps the action with that title.
    void answer(const std::string& typed, const std::string& action)
    {
        AlertController* dialog = shownAlert();
        // ASSERT_NE in a void helper ends only this helper, so the calling test runs on and fails
        // at its next check of the dialog.
        ASSERT_NE(dialog, nullptr);
        // Plain alerts and questions have no text field, so for them the typed text is dropped and
        // only the tap counts. The first action whose title matches is chosen.
        if (!dialog->textFields().empty())
            dialog->textFields().front()->setText(typed);
        for (std::size_t i = 0; i < dialog->actions().size(); ++i)
            if (dialog->actions()[i]->title() == action)
            {
                dialog->chooseAction(i);
                return;
            }
        FAIL() << "no action " << action;
    }
    // Creates or truncates the file in the fixture's documents folder with one byte, so the
    // file-name dialog treats that name as taken.
    void touchFile(const std::string& name) { std::ofstream(documents / name) << "x"; }
};

// hideInfo on an already transparent view does not hide it at once: the first 0.009 s firing hides
// it and clears the leftover message. Draining the clock afterwards must leave no overlay animator
// running.
TEST_F(Overlay, HideAtAlphaZeroEndsAtTheFirstFiring)
{
    controller->infoMessage->setText("left over");
    controller->infoView->setHidden(false);
    controller->infoView->setAlpha(0.0);
    controller->hideInfo();
    EXPECT_FALSE(controller->infoView->isHidden());
    clock.advanceBy(0.009);
    EXPECT_TRUE(controller->infoView->isHidden());
    EXPECT_EQ(controller->infoMessage->text(), "");
    clock.drain();
    EXPECT_EQ(controller->runningOverlayAnimations(), 0u);
}

// showInfo runs on 0.009 s firings in two phases. Growing in takes 320 firings, with alpha and the
// x scale at 1 - 2^(-k/32) on firing k: 0 at k = 0, about 0.0214 at k = 1 and about 0.999 at k =
// 319. Shrinking out multiplies that top by 1 - 2^(k/12 - 10), about 0.056 at k = 119. The next
// firing hides the view instead of fading it to zero.
TEST_F(Overlay, ShowGrowsInThenShrinksOutAndEndsHidden)
{
    controller->showInfo("Hello");
    EXPECT_EQ(controller->infoMessage->text(), "Hello");
    EXPECT_FALSE(controller->infoView->isHidden());
    std::vector<double> alphas;
    const auto step = [&]
    {
        clock.advanceBy(0.009f);
        alphas.push_back(controller->infoView->alpha());
    };
    step();
    EXPECT_EQ(alphas.back(), 0.0);
    EXPECT_EQ(controller->infoView->transform().a, 0.0); // a zero scale: drawn as nothing
    render();                                            // and drawing it is harmless
    step();
    EXPECT_NEAR(alphas.back(), 1.0 - std::pow(2.0, -1.0 / 32.0), 1e-5); // about 0.0214
    for (int k = 2; k < 320; ++k)
        step();
    const double top = alphas.back();
    EXPECT_NEAR(top, 1.0 - std::pow(2.0, -319.0 / 32.0), 1e-5);
    // During the way in the transform's x factor follows alpha, so at the top it equals alpha to
    // within 1e-6.
    EXPECT_NEAR(controller->infoView->transform().a, top, 1e-6);
    step(); // firing 320: the way in ends, the way out starts
    EXPECT_EQ(controller->infoView->alpha(), top);
    for (int k = 0; k < 120; ++k)
        step();
    EXPECT_NEAR(alphas.back(), top * (1.0 - std::pow(2.0, 119.0 / 12.0 - 10.0)), 1e-4); // about 0.056
    EXPECT_FALSE(controller->infoView->isHidden());
    step(); // firing 120 of the way out: hidden, not faded to 0
    EXPECT_TRUE(controller->infoView->isHidden());
    EXPECT_GT(controller->infoView->alpha(), 0.05);
    EXPECT_EQ(controller->infoMessage->text(), "");
    // Draining runs any firings still queued; a count of zero shows both phases released their
    // animators.
    clock.drain();
    EXPECT_EQ(controller->runningOverlayAnimations(), 0u);
}

// The overlay animation must not keep the controller alive. Once the window and the controller are
// dropped, the weak pointer has expired, and five more seconds of firings must run without
// reaching the freed controller.
TEST_F(Overlay, AControllerGoneMidRunLeavesNoAnimator)
{
    controller->showInfo("bye");
    clock.advanceBy(0.05);
    const std::weak_ptr<AudioUnitViewController> weak = controller;
    // The window is released first, so nothing else holds the controller when the weak pointer is
    // checked.
    window.reset();
    controller.reset();
    EXPECT_TRUE(weak.expired());
    clock.advanceBy(5.0);
}

// A taken name presents the dialog again with the already-exists message and the name in the
// field. An empty answer stands for the default name. A free name closes the dialog, and Cancel
// closes it and prints the canceled line.
TEST_F(Overlay, FileNameDialog)
{
    touchFile("taken.preset");
    touchFile("taken2.preset");

    controller->alertFileName("save", "taken.preset");
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->title(), "File name");
    EXPECT_EQ(shownAlert()->message(), "Please enter the file name for the current file: ");
    EXPECT_EQ(shownAlert()->textFields().front()->placeholder(), "file name");
    EXPECT_EQ(shownAlert()->textFields().front()->text(), "taken.preset");

    answer("", "OK"); // empty: the default name, which is taken
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->message(), "The file already exists. Please type in another file name: ");
    EXPECT_EQ(shownAlert()->textFields().front()->text(), "taken.preset");
    answer("taken2.preset", "OK"); // asked again while the name is taken
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->textFields().front()->text(), "taken2.preset");
    answer("free.preset", "OK");
    // The free name is accepted, so nothing is presented any more.
    EXPECT_EQ(shownAlert(), nullptr);

    controller->alertFileName("save", "x");
    answer("x", "Cancel");
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_EQ(lines(), "Save action was canceled.\n");
}

// A typed name is a plain file name in the documents folder: anything else is asked again.
TEST_F(Overlay, TypedNamesStayInsideTheDocumentsFolder)
{
    // An absolute path, a parent step, the two dot names, a subfolder path and a name with an
    // embedded NUL are each refused. The NUL string is built with an explicit length of 3 so the
    // NUL is kept. Each refusal shows the first-time message, not the exists one, with the default
    // name back in the field.
    for (const std::string& typed : std::vector<std::string>{"/etc/passwd", "../outside", "..", ".",
                                                             "sub/taken.preset", std::string("a\0b", 3)})
    {
        controller->alertFileName("save", "default.preset");
        answer(typed, "OK");
        ASSERT_NE(shownAlert(), nullptr) << typed;
        EXPECT_EQ(shownAlert()->message(), "Please enter the file name for the current file: ") << typed;
        EXPECT_EQ(shownAlert()->textFields().front()->text(), "default.preset");
        // Cancelling closes the re-asked dialog, so every case starts from a fresh alertFileName.
        answer("", "Cancel");
    }
    // An empty name with an empty default asks again with an empty field.
    controller->alertFileName("save", "");
    answer("", "OK");
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->textFields().front()->text(), "");
    answer("", "Cancel");
}

TEST_F(Overlay, PickerLines)
{
    // The picker offers only "public.data" and allows several files. One picked URL prints once by
    // itself and once as a one-element list. Cancelling prints its own line.
    controller->openFilePicker();
    auto* picker =
        dynamic_cast<platform::ui::DocumentPickerViewController*>(controller->presentedViewController());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->documentTypes(), std::vector<std::string>{"public.data"});
    EXPECT_TRUE(picker->allowsMultipleSelection());
    const auto url = platform::Url::fileURL("/tmp/a.wav");
    controller->documentPickerDidPickDocumentAt(*picker, url);
    EXPECT_EQ(lines(), "documentPicker: file:///tmp/a.wav\ndocumentPicker: [file:///tmp/a.wav]\n");
    picker->cancel();
    EXPECT_EQ(lines(), "The document picker was canceled.\n");
}

TEST_F(Overlay, AlertsRunTheirCompletionAtPresentation)
{
    int completions = 0;
    // Completions run as soon as the alert is presented, before any button is tapped: the count is
    // 1 before OK.
    controller->alert("Caption", "Message", [&] { ++completions; });
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(lines(), "Alert: Caption : Message\n");
    answer("", "OK");
    EXPECT_EQ(lines(), "Alert was accepted.\n");

    // A null completion is accepted.
    controller->alertQuestion("Load", "Sure?", nullptr);
    EXPECT_EQ(lines(), "Alert: Load : Sure?\n");
    answer("", "Yes");
    EXPECT_EQ(lines(), "Answer was YES.\n");
    controller->alertQuestion("Load", "Sure?", [&] { ++completions; });
    answer("", "No");
    // Lines accumulate until read, so the second question's Alert line and its answer come back
    // together.
    EXPECT_EQ(lines(), "Alert: Load : Sure?\nAnswer was NO.\n");
    EXPECT_EQ(completions, 2);
}

} // namespace
