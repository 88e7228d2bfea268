/*
 * Holds a preset's number and name as given, with no range or content check. make wraps the
 * constructor in a shared pointer, and description puts the name between quotes exactly as stored.
 */
#include "platform/audio/AUAudioUnitPreset.h"

#include <utility>

namespace platform
{

AUAudioUnitPreset::AUAudioUnitPreset(NSInteger number, std::string name)
    : number_(number), name_(std::move(name))
{
}

std::shared_ptr<AUAudioUnitPreset> AUAudioUnitPreset::make(NSInteger number, std::string name)
{
    return std::make_shared<AUAudioUnitPreset>(number, std::move(name));
}

void AUAudioUnitPreset::setName(std::string name)
{
    name_ = std::move(name);
}

std::string AUAudioUnitPreset::description() const
{
    return "AUAudioUnitPreset(number: " + std::to_string(number_) + ", name: \"" + name_ + "\")";
}

} // namespace platform
