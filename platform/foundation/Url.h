#pragma once
// A URL: a file URL holding a file-system path, or any other absolute URL kept as text. URLs made
// from text by `fromString` may also be relative references, which have no scheme.

#include <optional>
#include <string>
#include <string_view>

namespace platform
{

class Url
{
public:
    // Any thread. A file URL for a file-system path (taken as it is, not resolved).
    static Url fileURL(std::string path);
    // Any thread. An absolute URL ("scheme:..."); no URL for text without a scheme.
    static std::optional<Url> parse(std::string_view text);
    // Any thread. A URL or relative reference made from text, as a user or a settings file writes
    // one: no URL for the empty text, for characters outside printable ASCII or not allowed in URLs
    // (space, '"', '<', '>', '\\', '^', '`', '{', '|', '}'), or for a '%' without two hex digits.
    // Text without a scheme ("/tmp/x.png", "images/a.png") is a relative reference: its scheme is
    // empty and its path the decoded text before any '?' or '#'.
    static std::optional<Url> fromString(std::string_view text);

    const std::string& scheme() const { return scheme_; }
    bool isFileURL() const { return scheme_ == "file"; }
    // The file-system path of a file URL; the decoded path component of any other URL.
    const std::string& path() const { return path_; }
    // The whole URL as text; a file URL's path is percent-encoded where needed.
    const std::string& absoluteString() const { return absolute_; }
    // A file URL for `component` inside this one's path.
    Url appendingPathComponent(std::string_view component) const;

    bool operator==(const Url& other) const { return absolute_ == other.absolute_; }

private:
    Url(std::string scheme, std::string path, std::string absolute);

    std::string scheme_;
    std::string path_;
    std::string absolute_;
};

} // namespace platform
