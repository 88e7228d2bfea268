// The plug-in view controller's presentations: the information overlay (grow and fade in, then
// shrink and fade out), the document picker and its callbacks, the file-name dialog and the two
// alerts.

#include "interface/AudioUnitViewController.h"

#include "Common/Animator.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/AlertController.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace
{

using platform::printLine;
using platform::ui::AlertAction;
using platform::ui::AlertActionStyle;
using platform::ui::AlertController;
using platform::ui::AlertControllerStyle;

// The interval handed to every overlay Animator, alongside the frame count each caller chooses.
constexpr float kOverlayInterval = 0.009f;

} // namespace

// --- overlay -----------------------------------------------------------------------------------------

void AudioUnitViewController::runOverlay(float from, float to, int64_t frames, int easing,
                                         std::function<void()> finished)
{
    // Animates one value from `from` to `to` over `frames` steps with the given easing; that same
    // value drives both the info view's alpha and its uniform scale, so 0.5 means half opaque at
    // half size.
    auto animator =
        std::make_shared<Animator>(from, to, frames, kOverlayInterval, static_cast<EnumEasing>(easing));
    // The callbacks hold only weak references: the controller keeps the animator in
    // overlayAnimators_, so a strong capture of the controller would make the two keep each other
    // alive.
    std::weak_ptr<AudioUnitViewController> weak = self();
    animator->onAnimation = [weak](Animator&, float value)
    {
        const auto controller = weak.lock();
        // The controller or its view may be gone; the step then does nothing.
        if (!controller || !controller->infoView)
            return;
        controller->infoView->setAlpha(static_cast<double>(value));
        controller->infoView->setTransform(
            platform::ui::AffineTransform::scale(static_cast<double>(value), static_cast<double>(value)));
    };
    std::weak_ptr<Animator> weakAnimator = animator;
    // On completion the animator is removed from overlayAnimators_ and `finished` runs; if the
    // controller is already gone, neither happens.
    animator->onFinished = [weak, weakAnimator, finished](Animator&, float)
    {
        const auto controller = weak.lock();
        if (!controller)
            return;
        // The animator is inside its own callback: let it go once the callback has returned.
        platform::dispatchMainAsync(
            [weak, weakAnimator]
            {
                const auto owner = weak.lock();
                const auto done = weakAnimator.lock();
                if (owner && done)
                    std::erase(owner->overlayAnimators_, done);
            });
        finished();
    };
    // Stored before starting so the list keeps the animator alive once the local pointer goes; the
    // deferred erase above is what releases it.
    overlayAnimators_.push_back(animator);
    animator->start();
}

// Sets the message, then fades and grows the info view in from nothing over 320 frames and, once
// that ends, runs hideInfo to fade it out again.
void AudioUnitViewController::showInfo(const std::string& text)
{
    // Without a message label nothing is shown; without the info view the text is still set but
    // nothing animates.
    if (!infoMessage)
        return;
    infoMessage->setText(text);
    if (!infoView)
        return;
    infoView->setHidden(false);
    // Alpha is reset first so the animation starts from 0 even when an earlier overlay was still
    // visible.
    infoView->setAlpha(0.0);
    std::weak_ptr<AudioUnitViewController> weak = self();
    runOverlay(static_cast<float>(infoView->alpha()), 1.0f, 320,
               static_cast<int>(EnumEasing::EASING_easeOutExpo),
               [weak]
               {
                   if (const auto controller = weak.lock())
                       controller->hideInfo();
               });
}

// Fades and shrinks the info view from its current alpha down to 0 over 120 frames, then hides it
// and clears the message so the next showInfo starts empty.
void AudioUnitViewController::hideInfo()
{
    if (!infoView)
        return;
    std::weak_ptr<AudioUnitViewController> weak = self();
    runOverlay(static_cast<float>(infoView->alpha()), 0.0f, 120,
               static_cast<int>(EnumEasing::EASING_easeInExpo),
               [weak]
               {
                   const auto controller = weak.lock();
                   if (!controller || !controller->infoView)
                       return;
                   controller->infoView->setHidden(true);
                   if (controller->infoMessage)
                       controller->infoMessage->setText("");
               });
}

// --- document picker ---------------------------------------------------------------------------------

void AudioUnitViewController::openFilePicker()
{
    // Imports copies of any item of the public.data type, several allowed per pick; the controller
    // itself receives the picked URLs and the cancel.
    auto picker = std::make_shared<platform::ui::DocumentPickerViewController>(
        std::vector<std::string>{"public.data"}, platform::ui::DocumentPickerMode::importCopy);
    picker->setDelegate(std::static_pointer_cast<platform::ui::DocumentPickerDelegate>(self()));
    picker->setAllowsMultipleSelection(true);
    present(picker, true, [] {});
}

void AudioUnitViewController::documentPickerDidPickDocumentAt(
    platform::ui::DocumentPickerViewController& picker, const platform::Url& url)
{
    printLine("documentPicker: " + url.absoluteString());
    // Forwards a single pick to the list handler, so such a pick logs its URL twice: alone, then
    // as a one-item list.
    documentPickerDidPickDocumentsAt(picker, {url});
}

void AudioUnitViewController::documentPickerDidPickDocumentsAt(
    platform::ui::DocumentPickerViewController& /*picker*/, const std::vector<platform::Url>& urls)
{
    // Builds a log line such as "documentPicker: [A, B]", where A and B are the URLs' absolute
    // strings.
    std::string list = "[";
    for (std::size_t i = 0; i < urls.size(); ++i)
        list += (i ? ", " : "") + urls[i].absoluteString();
    printLine("documentPicker: " + list + "]");
}

void AudioUnitViewController::documentPickerWasCancelled(
    platform::ui::DocumentPickerViewController& /*picker*/)
{
    printLine("The document picker was canceled.");
}

// --- file-name dialog --------------------------------------------------------------------------------

void AudioUnitViewController::alertFileName(const std::string& purpose, const std::string& defaultName)
{
    // Both prompts go through askForFileName and differ only in the message: this one for a first
    // ask, alertFileName2 after a name that is already taken.
    askForFileName(purpose, defaultName, "Please enter the file name for the current file: ");
}

void AudioUnitViewController::alertFileName2(const std::string& purpose, const std::string& defaultName)
{
    askForFileName(purpose, defaultName, "The file already exists. Please type in another file name: ");
}

// Shows a dialog with one text field prefilled with defaultName; OK hands the field's text to
// fileNameConfirmed, Cancel only logs.
void AudioUnitViewController::askForFileName(const std::string& purpose, const std::string& defaultName,
                                             const std::string& message)
{
    auto dialog = std::make_shared<AlertController>("File name", message, AlertControllerStyle::alert);
    dialog->addTextField(
        [&defaultName](platform::ui::TextField& field)
        {
            field.setPlaceholder("file name");
            field.setText(defaultName);
        });
    std::weak_ptr<AudioUnitViewController> weak = self();
    std::weak_ptr<AlertController> weakDialog = dialog;
    // purpose and defaultName are copied into the action because it runs after this method
    // returns; the dialog is held weakly so the action it owns does not keep it alive.
    dialog->addAction(AlertAction::create("OK", AlertActionStyle::defaultStyle,
                                          [weak, weakDialog, purpose, defaultName](AlertAction&)
                                          {
                                              const auto controller = weak.lock();
                                              const auto shown = weakDialog.lock();
                                              // Nothing happens if the controller or the dialog is
                                              // gone or the dialog has no text field.
                                              if (!controller || !shown || shown->textFields().empty())
                                                  return;
                                              controller->fileNameConfirmed(
                                                  purpose, shown->textFields().front()->text(), defaultName);
                                          }));
    dialog->addAction(AlertAction::create("Cancel", AlertActionStyle::cancel,
                                          [](AlertAction&) { printLine("Save action was canceled."); }));
    present(dialog, true);
}

// Checks the chosen name and asks again when it cannot be used: a name that is not plain re-asks
// with the default (blank when the default is not plain either), and a name already present in the
// documents folder re-asks with the file-exists message.
void AudioUnitViewController::fileNameConfirmed(const std::string& purpose, const std::string& typed,
                                                const std::string& defaultName)
{
    // An empty field falls back to the default: typing nothing with default "take1" checks
    // "take1".
    const std::string name = typed.empty() ? defaultName : typed;
    // A typed name must stay a plain file name inside the documents folder.
    if (!platform::FileManager::isPlainFileName(name))
    {
        // Only a plain name inside the documents folder is taken: ask again.
        alertFileName(purpose, platform::FileManager::isPlainFileName(defaultName) ? defaultName : "");
        return;
    }
    const auto documents = platform::FileManager::defaultManager().urlsForDirectory(
        platform::SearchPathDirectory::documentDirectory, platform::SearchPathDomainMask::userDomainMask);
    // No documents folder found: stop without a dialog.
    if (documents.empty())
        return;
    const std::filesystem::path path = std::filesystem::path(documents.front().path()) / name;
    // The error_code overload keeps a failing query from throwing, and its failure reads as not
    // existing; symlink_status looks at the entry itself, so a link whose target is missing still
    // counts as taken.
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error)))
        alertFileName2(purpose, path.filename().string());
}

// --- alerts ------------------------------------------------------------------------------------------

void AudioUnitViewController::alert(const std::string& caption, const std::string& message,
                                    std::function<void()> completion)
{
    // Logs the alert, then presents it with a single OK that only logs; completion is passed on to
    // present.
    printLine("Alert: " + caption + " : " + message);
    auto dialog = std::make_shared<AlertController>(caption, message, AlertControllerStyle::alert);
    dialog->addAction(AlertAction::create("OK", AlertActionStyle::defaultStyle,
                                          [](AlertAction&) { printLine("Alert was accepted."); }));
    present(dialog, true, std::move(completion));
}

void AudioUnitViewController::alertQuestion(const std::string& caption, const std::string& question,
                                            std::function<void()> completion)
{
    // Both answers only log; the answer is not handed to completion, which goes to present as in
    // alert.
    printLine("Alert: " + caption + " : " + question);
    auto dialog = std::make_shared<AlertController>(caption, question, AlertControllerStyle::alert);
    dialog->addAction(AlertAction::create("Yes", AlertActionStyle::defaultStyle,
                                          [](AlertAction&) { printLine("Answer was YES."); }));
    dialog->addAction(AlertAction::create("No", AlertActionStyle::cancel,
                                          [](AlertAction&) { printLine("Answer was NO."); }));
    present(dialog, true, std::move(completion));
}
