#include "platform/foundation/Url.h"

#include <algorithm>
#include <cctype>

namespace platform
{

namespace
{

bool isSchemeCharacter(char c, bool first)
{
    const auto u = static_cast<unsigned char>(c);
    // Only letters may start a scheme; later characters may also be digits, '+', '-' or '.'.
    return std::isalpha(u) || (!first && (std::isdigit(u) || c == '+' || c == '-' || c == '.'));
}

bool keepsInPath(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Characters kept as they are in an encoded path; every other byte, non-ASCII ones included,
    // is escaped.
    return std::isalnum(u) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~' || c == '!' ||
           c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' ||
           c == ';' || c == '=' || c == ':' || c == '@';
}

std::string percentEncodePath(std::string_view path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : path)
    {
        if (keepsInPath(c))
        {
            encoded.push_back(c);
            continue;
        }
        const auto u = static_cast<unsigned char>(c);
        // Each escaped byte becomes '%' and two uppercase hex digits: a space gives "%20".
        encoded.push_back('%');
        encoded.push_back(kHex[u >> 4]);
        encoded.push_back(kHex[u & 0x0F]);
    }
    return encoded;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return -1;
}

std::string percentDecode(std::string_view text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // A '%' without two hex digits after it is copied as it is; "%20" decodes to a space.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0)
        {
            decoded.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
            continue;
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

bool allowedInUrlText(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Rejects control bytes, space, DEL and every byte above ASCII.
    if (u <= 0x20 || u >= 0x7F)
    {
        return false;
    }
    switch (c)
    {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
        return false;
    default:
        return true;
    }
}

bool hasWellFormedEscapes(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            continue;
        }
        // Also fails on a '%' in either of the last two positions, as in "a%4".
        if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)
        {
            return false;
        }
        i += 2;
    }
    return true;
}

// The scheme's end when `text` begins with "scheme:", else npos.
std::size_t schemeEnd(std::string_view text)
{
    const std::size_t colon = text.find(':');
    // A leading colon means no scheme.
    if (colon == std::string_view::npos || colon == 0)
    {
        return std::string_view::npos;
    }
    for (std::size_t i = 0; i < colon; ++i)
    {
        // Example: "images/a:b" has '/' before the colon, so it has no scheme and stays relative.
        if (!isSchemeCharacter(text[i], i == 0))
        {
            return std::string_view::npos;
        }
    }
    return colon;
}

// The path component of "//authority/path?query#fragment" or "path?query#fragment".
std::string_view pathComponent(std::string_view rest)
{
    // Example: "//host/a/b?q" gives "/a/b"; "//host" with nothing after it gives an empty path.
    if (rest.substr(0, 2) == "//")
    {
        const std::size_t slash = rest.find_first_of("/?#", 2);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    return rest.substr(0, rest.find_first_of("?#"));
}

} // namespace

Url::Url(std::string scheme, std::string path, std::string absolute)
    : scheme_(std::move(scheme)), path_(std::move(path)), absolute_(std::move(absolute))
{
}

Url Url::fileURL(std::string path)
{
    std::string absolute = "file://" + percentEncodePath(path);
    return Url("file", std::move(path), std::move(absolute));
}

std::optional<Url> Url::parse(std::string_view text)
{
    const std::size_t colon = schemeEnd(text);
    if (colon == std::string_view::npos)
    {
        return std::nullopt;
    }
    std::string scheme(text.substr(0, colon));
    for (char& c : scheme)
    {
        // Only the stored scheme is lowercased; non-file URLs keep the original text as their
        // absolute string.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::string_view rest = text.substr(colon + 1);
    std::string path = percentDecode(pathComponent(rest));
    if (scheme == "file")
    {
        return fileURL(std::move(path));
    }
    return Url(std::move(scheme), std::move(path), std::string(text));
}

std::optional<Url> Url::fromString(std::string_view text)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), allowedInUrlText) ||
        !hasWellFormedEscapes(text))
    {
        return std::nullopt;
    }
    if (schemeEnd(text) != std::string_view::npos)
    {
        // parse itself skips the character checks, so only this route applies them.
        return parse(text);
    }
    // Example: "images/a%20b.png#top" gives path "images/a b.png" and keeps the full text as its
    // absolute string.
    const std::string_view path = text.substr(0, text.find_first_of("?#"));
    return Url(std::string(), percentDecode(path), std::string(text));
}

Url Url::appendingPathComponent(std::string_view component) const
{
    std::string joined = path_;
    // Exactly one '/' joins the parts: "/tmp" and "/tmp/" both give "/tmp/a.png", and an empty
    // path gives "/a.png".
    if (joined.empty() || joined.back() != '/')
    {
        joined.push_back('/');
    }
    joined.append(component);
    // The result is a file URL whatever this URL's scheme.
    return fileURL(std::move(joined));
}

} // namespace platform
