#pragma once
// A factory or user preset of the plug-in, as the manager hands it out: a copyable wrapper around
// the unit's preset object whose number and name read through to it. Any thread.

#include "platform/audio/AUAudioUnitPreset.h"

#include <memory>
#include <string>

class Preset
{
public:
    explicit Preset(std::shared_ptr<platform::AUAudioUnitPreset> preset);

    const std::shared_ptr<platform::AUAudioUnitPreset>& audioUnitPreset() const { return audioUnitPreset_; }
    platform::NSInteger number() const;
    std::string name() const;

private:
    std::shared_ptr<platform::AUAudioUnitPreset> audioUnitPreset_;
};
