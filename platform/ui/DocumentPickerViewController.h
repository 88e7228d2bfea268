#pragma once
// A document picker: asks the user for files of the given content types, to import (a copy) or to
// open in place. Presented from a view controller; the application's back end shows the real file
// chooser and reports with `pick` or `cancel`, which dismiss the picker and then tell the delegate
// (a list of URLs for a pick, even of one). The picker holds its delegate weakly.
//
// Main thread only.

#include "platform/foundation/Url.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::ui
{

class DocumentPickerViewController;

class DocumentPickerDelegate
{
public:
    virtual ~DocumentPickerDelegate() = default;
    virtual void documentPickerDidPickDocumentAt(DocumentPickerViewController& /*picker*/, const Url& /*url*/)
    {
    }
    virtual void documentPickerDidPickDocumentsAt(DocumentPickerViewController& /*picker*/,
                                                  const std::vector<Url>& /*urls*/)
    {
    }
    virtual void documentPickerWasCancelled(DocumentPickerViewController& /*picker*/) {}
};

enum class DocumentPickerMode
{
    importCopy,
    open
};

class DocumentPickerViewController : public ViewController
{
public:
    DocumentPickerViewController(std::vector<std::string> documentTypes, DocumentPickerMode mode);

    const std::vector<std::string>& documentTypes() const { return documentTypes_; }
    DocumentPickerMode mode() const { return mode_; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
    void setDelegate(std::weak_ptr<DocumentPickerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<DocumentPickerDelegate> delegate() const { return delegate_.lock(); }

    // The user's answer (from the back end, or a test).
    void pick(const std::vector<Url>& urls);
    void cancel();

private:
    std::vector<std::string> documentTypes_;
    DocumentPickerMode mode_;
    bool allowsMultipleSelection_ = false;
    std::weak_ptr<DocumentPickerDelegate> delegate_;
};

} // namespace platform::ui
