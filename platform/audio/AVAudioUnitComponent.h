#pragma once
// One registered audio component as a registry query answers it: its description, names and
// version. Plain value; any thread.

#include "platform/audio/AudioComponentDescription.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform
{

struct AVAudioUnitComponent
{
    AudioComponentDescription description;
    std::string name; // "Manufacturer: Unit name"
    std::string manufacturerName;
    uint32_t version = 0;
    std::filesystem::path bundlePath; // the plug-in's bundle folder; empty for built-in components

    const AudioComponentDescription& audioComponentDescription() const { return description; }
};

} // namespace platform
