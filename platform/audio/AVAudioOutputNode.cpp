/*
 * Answers the same single format on bus 0 in both directions, so what the output node accepts and
 * what it reports as its output always agree.
 */
#include "platform/audio/AVAudioOutputNode.h"

#include <cstdio>

namespace platform
{

std::optional<AVAudioFormat> AVAudioOutputNode::inputFormatForBus(std::size_t bus) const
{
    // Any bus other than 0 is absent, which matches numberOfInputs() returning 1.
    return bus == 0 ? std::optional(format_) : std::nullopt;
}

std::optional<AVAudioFormat> AVAudioOutputNode::outputFormatForBus(std::size_t bus) const
{
    return bus == 0 ? std::optional(format_) : std::nullopt;
}

std::string AVAudioOutputNode::description() const
{
    char text[48];
    std::snprintf(text, sizeof text, "<AVAudioOutputNode: %p>", static_cast<const void*>(this));
    return text;
}

} // namespace platform
