/*
 * Asks the process info for a globally unique string and, when a prefix is given, joins the prefix
 * in front of it with a hyphen.
 */
#include "Common/UniqueName.h"

#include "platform/foundation/ProcessInfo.h"

std::string uniqueName(std::optional<std::string_view> prefix)
{
    std::string identifier = platform::ProcessInfo::processInfo().globallyUniqueString();
    if (!prefix)
    {
        return identifier;
    }
    std::string name(*prefix);
    name.append("-");
    name.append(identifier);
    return name;
}
