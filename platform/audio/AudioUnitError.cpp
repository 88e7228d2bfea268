/*
 * Builds the two readable forms of an error: its message or a generic sentence with domain and
 * code, and a debug line wrapping that.
 */
#include "platform/audio/AudioUnitError.h"

namespace platform
{

std::string AudioUnitError::localizedDescription() const
{
    if (!message.empty())
        return message;
    return "The operation couldn't be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

std::string AudioUnitError::debugDescription() const
{
    return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription() + "\"";
}

} // namespace platform
