#include "platform/web/WebTypes.h"

#include <algorithm>
#include <cctype>

namespace platform::web
{

bool isAttachmentDisposition(std::string_view headerValue)
{
    std::string_view type = headerValue.substr(0, headerValue.find(';'));
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!type.empty() && blank(type.front()))
    {
        type.remove_prefix(1);
    }
    while (!type.empty() && blank(type.back()))
    {
        type.remove_suffix(1);
    }
    constexpr std::string_view kInline = "inline";
    const bool isInline = std::equal(type.begin(), type.end(), kInline.begin(), kInline.end(),
                                     [](char a, char b) {
                                         return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b));
                                     });
    return !type.empty() && !isInline;
}

} // namespace platform::web
