#pragma once
// What the plug-in manager reports to the screen that owns it. Both calls come on the platform
// thread that delivered the plug-in's instance, never on the main thread: user-interface work
// must move to the main queue itself.

#include "platform/audio/AVAudioUnit.h"

#include <memory>

class AUExtensionManagerDelegate
{
public:
    virtual ~AUExtensionManagerDelegate() = default;
    // The plug-in's instance exists and is wired to the player.
    virtual void onFoundComponent(std::shared_ptr<platform::AVAudioUnit> unit) = 0;
    // After onFoundComponent: the engine is ready.
    virtual void onEngineInitialized() = 0;
};
