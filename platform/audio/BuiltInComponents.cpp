/*
 * Registers the peak limiter as a built-in component. Its description, name and version are copied
 * from the unit class, and a factory builds it on demand.
 */
#include "platform/audio/BuiltInComponents.h"

#include "platform/audio/AudioComponentRegistry.h"
#include "platform/audio/PeakLimiterUnit.h"

namespace platform
{

void registerBuiltInComponents(AudioComponentRegistry& registry)
{
    // Each built-in component registers here, one call each.
    AudioComponentRegistration limiter;
    limiter.description = PeakLimiterUnit::kDescription;
    limiter.name = PeakLimiterUnit::kComponentName;
    limiter.version = PeakLimiterUnit::kVersion;
    // The factory forwards to PeakLimiterUnit::make and passes error through. The unit's shared
    // pointer converts to the base AUAudioUnit type, and null stays null.
    limiter.factory = [](const AudioComponentDescription& description,
                         AudioComponentInstantiationOptions options,
                         AudioUnitError* error) -> std::shared_ptr<AUAudioUnit>
    { return PeakLimiterUnit::make(description, options, error); };
    registry.registerComponent(std::move(limiter));
}

} // namespace platform
