#pragma once
// The records a web view hands its delegates: a request to load, a navigation action (a link
// followed, a page loaded by code, a window asked for) and a navigation response (what the server
// answered for a frame), the two policies a delegate answers, and how a response's
// Content-Disposition header is read. Plain values and a function of its argument; any thread.

#include "platform/foundation/Url.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform::web
{

// A page to load. The view gives up on it when nothing has arrived after `timeoutInterval` seconds.
struct URLRequest
{
    enum class CachePolicy
    {
        useProtocolCachePolicy, // the protocol's own caching rules
    };

    Url url;
    CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy;
    double timeoutInterval = 60.0;
};

struct NavigationAction
{
    // The address the action's request asks for; none when the request carries no address or one
    // that is not an absolute URL.
    std::optional<Url> requestURL;
};

struct NavigationResponse
{
    // The address the response came from; none as for an action.
    std::optional<Url> url;
    std::string mimeType;
    // Whether the view can show a document of this type itself (anything else would have to be
    // downloaded, which web views of this platform never do).
    bool canShowMIMEType = false;
    // Whether the response is for the top-level page (frames inside it answer false).
    bool isForMainFrame = true;
    // Whether the server marked the response as a file to save rather than a page to show: it has
    // a Content-Disposition header whose type is not "inline" (see isAttachmentDisposition).
    bool isAttachment = false;
};

// Whether a Content-Disposition header value marks an attachment. The disposition type is the
// text before the first ";", without surrounding spaces or tabs, compared without regard to case:
// only "inline" is not an attachment, and neither is a value of nothing but spaces and tabs (as if
// there were no header). "attachment", every other type and a value with parameters but no type
// ("; filename=page.html") are, since a recipient handles a disposition it does not know as an
// attachment.
bool isAttachmentDisposition(std::string_view headerValue);

enum class NavigationActionPolicy
{
    cancel,
    allow,
};

enum class NavigationResponsePolicy
{
    cancel,
    allow,
};

} // namespace platform::web
