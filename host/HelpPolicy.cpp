/*
 * Decides which help-screen navigations and responses go ahead. Actions are judged by scheme and,
 * for file addresses, by lying under the resource folder. Responses are judged by their flags and
 * their address's path extension. The folder is made canonical once in the constructor, each file
 * path is resolved on every call, and the two are compared component by component.
 */
#include "HelpPolicy.h"

#include <algorithm>
#include <cctype>

using platform::Url;
using platform::web::NavigationActionPolicy;
using platform::web::NavigationResponsePolicy;

namespace
{

// Yields no folder for a missing or relative path, or when canonical fails because the folder does
// not exist; with no folder, every local page is later refused.
std::optional<std::filesystem::path> canonicalFolder(const std::optional<std::filesystem::path>& folder)
{
    std::error_code error;
    if (!folder || !folder->is_absolute())
    {
        return std::nullopt;
    }
    auto canonical = std::filesystem::canonical(*folder, error);
    if (error)
    {
        return std::nullopt;
    }
    return canonical;
}

} // namespace

HelpPolicy::HelpPolicy(std::optional<std::filesystem::path> resourceFolder)
    : resourceFolder_(canonicalFolder(resourceFolder))
{
}

NavigationActionPolicy HelpPolicy::navigationAction(const std::optional<Url>& address) const
{
    if (!address)
    {
        return NavigationActionPolicy::cancel;
    }
    const std::string& scheme = address->scheme();
    const bool allowed = scheme == "https" || (scheme == "about" && address->path() == "blank") ||
                         (address->isFileURL() && isInsideResourceFolder(address->path()));
    return allowed ? NavigationActionPolicy::allow : NavigationActionPolicy::cancel;
}

NavigationResponsePolicy
HelpPolicy::navigationResponse(const platform::web::NavigationResponse& response) const
{
    if (!response.url || !response.canShowMIMEType || response.isAttachment)
    {
        return NavigationResponsePolicy::cancel;
    }
    std::string extension = pathExtension(*response.url);
    // Upper-cases byte by byte so "pdf", "Pdf" and "PDF" all match; the cast to unsigned char
    // keeps toupper defined for bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const bool allowed = extension.empty() || extension == "PDF" || extension == "HTML";
    return allowed ? NavigationResponsePolicy::allow : NavigationResponsePolicy::cancel;
}

std::string HelpPolicy::pathExtension(const Url& url)
{
    std::string_view path = url.path();
    // Example: "/docs/guide.pdf/" loses its slash and gives "pdf"; "/" is kept whole, its last
    // component is empty and the result is ""; ".profile" has its dot first and also gives "".
    if (path.size() > 1 && path.back() == '/')
    {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    const std::string_view component = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
    {
        return "";
    }
    return std::string(component.substr(dot + 1));
}

bool HelpPolicy::isInsideResourceFolder(const std::filesystem::path& path) const
{
    if (!resourceFolder_ || !path.is_absolute())
    {
        return false;
    }
    std::error_code error;
    // weakly_canonical resolves links and ".." even when the tail of the path does not exist.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error)
    {
        return false;
    }
    // Whole components are compared, so with folder /app/res the path /app/res/help.html passes
    // while /app/res2/x fails.
    const auto [folderEnd, pathAt] =
        std::mismatch(resourceFolder_->begin(), resourceFolder_->end(), resolved.begin(), resolved.end());
    return folderEnd == resourceFolder_->end();
}
