#pragma once
// What identifies an audio component: type, subtype, manufacturer (four-character codes), flags
// and a flags mask. Plain value; any thread.
//
// Matching (the registry's rule): a query's type, subtype or manufacturer of 0 matches any value,
// others must be equal; flags must agree where the query's mask has bits.

#include <cstdint>
#include <string>

namespace platform
{

using OSType = uint32_t;

// The code of four characters, the first in the most significant byte: fourcc("aufx").
constexpr OSType fourcc(const char (&text)[5])
{
    return (static_cast<OSType>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<OSType>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<OSType>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<OSType>(static_cast<unsigned char>(text[3]));
}
static_assert(fourcc("aufx") == 0x61756678u);

// The four characters of a code, most significant byte first; a byte that is not printable ASCII
// shows as "\xNN".
std::string fourCharCodeText(OSType code);

// How a component is to be instantiated: in or out of the host's process. Every unit here runs in
// process; the value is passed on and otherwise not consulted.
using AudioComponentInstantiationOptions = uint32_t;
inline constexpr AudioComponentInstantiationOptions kAudioComponentInstantiation_LoadOutOfProcess = 1;
inline constexpr AudioComponentInstantiationOptions kAudioComponentInstantiation_LoadInProcess = 2;

// Component flags.
inline constexpr uint32_t kAudioComponentFlag_SandboxSafe = 2;

struct AudioComponentDescription
{
    OSType componentType = 0;
    OSType componentSubType = 0;
    OSType componentManufacturer = 0;
    uint32_t componentFlags = 0;
    uint32_t componentFlagsMask = 0;

    friend bool operator==(const AudioComponentDescription&, const AudioComponentDescription&) = default;

    // True when `component` answers this description taken as a query (see the top of the file).
    bool matches(const AudioComponentDescription& component) const;

    // The five fields by name, in decimal: "AudioComponentDescription(componentType: 1635083896,
    // componentSubType: 1819112562, componentManufacturer: 1634758764, componentFlags: 0,
    // componentFlagsMask: 0)".
    std::string description() const;
};

} // namespace platform
