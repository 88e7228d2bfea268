/*
 * Wraps a unit preset; number and name read through to it, giving 0 and an empty name when it is
 * null.
 */
#include "Preset.h"

Preset::Preset(std::shared_ptr<platform::AUAudioUnitPreset> preset) : audioUnitPreset_(std::move(preset)) {}

platform::NSInteger Preset::number() const
{
    return audioUnitPreset_ ? audioUnitPreset_->number() : 0;
}

std::string Preset::name() const
{
    return audioUnitPreset_ ? audioUnitPreset_->name() : std::string();
}
