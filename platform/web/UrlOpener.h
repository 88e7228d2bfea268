#pragma once
// Opening an address outside the application, in the desktop's own browser.
//
// `shared()` is the desktop opener (DesktopUrlOpener) unless a test has put another in its place.
// Only https addresses are opened: anything else (a local file, a custom scheme) could start an
// arbitrary program through the desktop's handlers. A refused or failed open prints one line
// ("UrlOpener: ...") and returns false. Main thread.

#include "platform/foundation/Url.h"

namespace platform::web
{

class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // Starts opening `url`; true when the opening was started.
    virtual bool open(const Url& url) = 0;

    static UrlOpener& shared();
    // Tests: the opener `shared()` answers; none restores the desktop opener. The caller keeps it
    // alive while it is installed.
    static void setSharedForTesting(UrlOpener* opener);

    // Whether an address may leave the application: an https URL with a host.
    static bool mayOpen(const Url& url);
};

} // namespace platform::web
