/*
 * Stores the picker's content types and mode, and reports the user's answer. pick and cancel both
 * dismiss the picker first, then tell the delegate, if it still exists.
 */
#include "platform/ui/DocumentPickerViewController.h"

namespace platform::ui
{

DocumentPickerViewController::DocumentPickerViewController(std::vector<std::string> documentTypes,
                                                           DocumentPickerMode mode)
    : documentTypes_(std::move(documentTypes)), mode_(mode)
{
}

void DocumentPickerViewController::pick(const std::vector<Url>& urls)
{
    // Keeps the picker alive through dismiss, which may release its last other owner, until the
    // delegate has been told.
    const std::shared_ptr<ViewController> keep = shared_from_this();
    dismiss(true);
    if (const auto delegate = delegate_.lock())
    {
        delegate->documentPickerDidPickDocumentsAt(*this, urls);
    }
}

void DocumentPickerViewController::cancel()
{
    const std::shared_ptr<ViewController> keep = shared_from_this();
    dismiss(true);
    if (const auto delegate = delegate_.lock())
    {
        delegate->documentPickerWasCancelled(*this);
    }
}

} // namespace platform::ui
