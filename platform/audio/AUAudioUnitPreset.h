#pragma once
// A preset of an audio unit: a number and a name, kept as assigned. Factory presets have numbers
// from 0, user presets negative ones. Shared by reference (std::shared_ptr); the unit guards
// the presets it holds. Any thread but the render thread.

#include "platform/audio/AudioRecords.h"

#include <memory>
#include <string>

namespace platform
{

class AUAudioUnitPreset
{
public:
    AUAudioUnitPreset() = default;
    AUAudioUnitPreset(NSInteger number, std::string name);

    static std::shared_ptr<AUAudioUnitPreset> make(NSInteger number, std::string name);

    NSInteger number() const { return number_; }
    void setNumber(NSInteger number) { number_ = number; }
    const std::string& name() const { return name_; }
    void setName(std::string name);

    // "AUAudioUnitPreset(number: 2, name: \"Tight Drums\")".
    std::string description() const;

private:
    NSInteger number_ = 0;
    std::string name_;
};

} // namespace platform
