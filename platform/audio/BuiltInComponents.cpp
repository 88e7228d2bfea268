#include "platform/audio/BuiltInComponents.h"

#include "platform/audio/AudioComponentRegistry.h"

namespace platform
{

void registerBuiltInComponents(AudioComponentRegistry& registry)
{
    // Each built-in component registers here, one call each:
    // - the peak limiter ('aufx' 'lmtr' 'appl').
    (void)registry;
}

} // namespace platform
