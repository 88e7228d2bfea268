#pragma once
// The audio components the platform offers itself, registered like a system's own units.

namespace platform
{

class AudioComponentRegistry;

// Registers every built-in component. The registry calls it when it is made and when tests reset
// it; nothing else should.
void registerBuiltInComponents(AudioComponentRegistry& registry);

} // namespace platform
