/*
 * Formats an index set for logs: its count, then each index in ascending order, since std::set
 * iterates sorted.
 */
#include "platform/audio/AUAudioUnitViewConfiguration.h"

namespace platform
{

std::string indexSetDescription(const NSIndexSet& indexes)
{
    std::string text = "NSIndexSet(count: " + std::to_string(indexes.size()) + ", indexes:";
    for (const std::size_t index : indexes)
        text += " " + std::to_string(index);
    return text + ")";
}

} // namespace platform
