/*
 * Implements the text forms and the matching of component descriptions. fourCharCodeText renders
 * codes for people, description() prints the raw decimal values, and matches() applies the
 * wildcard rule.
 */
#include "platform/audio/AudioComponentDescription.h"

#include <cstdio>

namespace platform
{

std::string fourCharCodeText(OSType code)
{
    std::string text;
    // Shifts of 24, 16, 8 and 0 walk the bytes from the most significant down. 0x61756678 gives
    // "aufx", and a byte 0x01 gives "\x01".
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const auto byte = static_cast<unsigned char>((code >> shift) & 0xFF);
        if (byte >= 0x20 && byte < 0x7F)
        {
            text += static_cast<char>(byte);
        }
        else
        {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    return text;
}

bool AudioComponentDescription::matches(const AudioComponentDescription& component) const
{
    // Example: a query with type fourcc("aufx") and subtype 0 matches every subtype of that type.
    // A mask of 0 ignores flags, while mask and flags both set to kAudioComponentFlag_SandboxSafe
    // require that bit.
    const auto fieldMatches = [](OSType query, OSType value) { return query == 0 || query == value; };
    return fieldMatches(componentType, component.componentType) &&
           fieldMatches(componentSubType, component.componentSubType) &&
           fieldMatches(componentManufacturer, component.componentManufacturer) &&
           (component.componentFlags & componentFlagsMask) == (componentFlags & componentFlagsMask);
}

std::string AudioComponentDescription::description() const
{
    return "AudioComponentDescription(componentType: " + std::to_string(componentType) +
           ", componentSubType: " + std::to_string(componentSubType) +
           ", componentManufacturer: " + std::to_string(componentManufacturer) +
           ", componentFlags: " + std::to_string(componentFlags) +
           ", componentFlagsMask: " + std::to_string(componentFlagsMask) + ")";
}

} // namespace platform
