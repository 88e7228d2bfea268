#pragma once
// The records a web view hands its delegates: a request to load, a navigation action (a link
// followed, a page loaded by code, a window asked for) and a navigation response (what the server
// answered for a frame), with the two policies a delegate answers. Plain values; any thread.

#include "platform/foundation/Url.h"

#include <optional>
#include <string>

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
};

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
