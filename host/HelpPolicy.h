#pragma once
// Which pages the help and information screen may show: the decisions of its web view's
// delegate, without the printing (HelpViewController prints).
//
// Navigation: https addresses (any host) and about:blank are followed; file addresses only when
// they lie inside the application's resource folder (symbolic links resolved, ".." included);
// every other scheme (http, data, javascript, custom ones) and an action without an address are
// cancelled.
// Response: shown only when it has an address whose path extension, upper-cased, is "", "PDF" or
// "HTML", when the view can show its type and when it is not marked as an attachment (whatever its
// type); anything else is cancelled. The path extension is the part after the last "." of the
// last path component (a trailing "/" dropped; query and fragment ignored; percent-escapes
// decoded), "" when there is none.
// Plain value; any thread.

#include "platform/foundation/Url.h"
#include "platform/web/WebTypes.h"

#include <filesystem>
#include <optional>
#include <string>

class HelpPolicy
{
public:
    // `resourceFolder`: where local pages may come from; none allows no local page.
    explicit HelpPolicy(std::optional<std::filesystem::path> resourceFolder);

    platform::web::NavigationActionPolicy navigationAction(const std::optional<platform::Url>& address) const;
    platform::web::NavigationResponsePolicy
    navigationResponse(const platform::web::NavigationResponse& response) const;

    static std::string pathExtension(const platform::Url& url);
    bool isInsideResourceFolder(const std::filesystem::path& path) const;

private:
    std::optional<std::filesystem::path> resourceFolder_; // canonical
};
