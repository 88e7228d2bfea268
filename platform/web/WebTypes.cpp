/*
 * Reads a Content-Disposition value by cutting it at the first ";", trimming spaces and tabs, and
 * comparing the disposition type with "inline" without regard to case.
 */
#include "platform/web/WebTypes.h"

#include <algorithm>
#include <cctype>

namespace platform::web
{

namespace
{

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
    {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back()))
    {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

bool isAttachmentDisposition(std::string_view headerValue)
{
    if (trimmed(headerValue).empty())
    {
        return false;
    }
    // find gives npos when the value has no ";", so substr keeps the whole value. "Inline ;
    // filename=a.pdf" yields "Inline", which matches, so the result is false; "; filename=a.pdf"
    // yields an empty type, which counts as an attachment.
    const std::string_view type = trimmed(headerValue.substr(0, headerValue.find(';')));
    constexpr std::string_view kInline = "inline";
    const bool isInline = std::equal(type.begin(), type.end(), kInline.begin(), kInline.end(),
                                     [](char a, char b) {
                                         return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b));
                                     });
    return !isInline;
}

} // namespace platform::web
