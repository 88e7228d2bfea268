/*
 * Gives hosts a process-wide front that forwards component queries to the shared registry. Each
 * query also triggers the registry's one-time plug-in scan.
 */
#include "platform/audio/AVAudioUnitComponentManager.h"

#include "platform/audio/AudioComponentRegistry.h"

namespace platform
{

AVAudioUnitComponentManager& AVAudioUnitComponentManager::shared()
{
    static AVAudioUnitComponentManager manager;
    return manager;
}

std::vector<AVAudioUnitComponent>
AVAudioUnitComponentManager::componentsMatchingDescription(const AudioComponentDescription& description) const
{
    return AudioComponentRegistry::shared().componentsMatching(description);
}

} // namespace platform
