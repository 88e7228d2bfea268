/*
 * Chooses the opener that shared() returns and decides which addresses may leave the application.
 * A test opener, once stored, replaces the desktop opener until null is stored again.
 */
#include "platform/web/UrlOpener.h"

#include "platform/web/DesktopUrlOpener.h"

#include <atomic>

namespace platform::web
{

namespace
{
std::atomic<UrlOpener*> testingOpener{nullptr};
}

UrlOpener& UrlOpener::shared()
{
    static DesktopUrlOpener desktop;
    UrlOpener* const replacement = testingOpener.load();
    return replacement != nullptr ? *replacement : desktop;
}

void UrlOpener::setSharedForTesting(UrlOpener* opener)
{
    testingOpener.store(opener);
}

bool UrlOpener::mayOpen(const Url& url)
{
    const std::string& text = url.absoluteString();
    constexpr std::string_view prefix = "https://";
    if (url.scheme() != "https" || text.size() <= prefix.size())
    {
        return false;
    }
    // A host must follow the "//".
    const char first = text[prefix.size()];
    return first != '/' && first != '?' && first != '#';
}

} // namespace platform::web
