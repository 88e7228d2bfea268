#pragma once
// The host's way to ask the component registry what is installed. Any thread but the render
// thread.

#include "platform/audio/AVAudioUnitComponent.h"
#include "platform/audio/AudioComponentDescription.h"

#include <vector>

namespace platform
{

class AVAudioUnitComponentManager
{
public:
    static AVAudioUnitComponentManager& shared();

    // The registered components the description matches, in registration order (maybe none).
    std::vector<AVAudioUnitComponent>
    componentsMatchingDescription(const AudioComponentDescription& description) const;

private:
    AVAudioUnitComponentManager() = default;
};

} // namespace platform
