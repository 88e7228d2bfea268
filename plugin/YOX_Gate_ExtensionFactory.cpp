// The plug-in module's one entry point: the factory its Info.plist names. The component registry
// finds the module through that manifest, loads it when the component is first instantiated and
// calls this for every instance. Each instance is made through the plug-in's view controller
// (see ExtensionFactory); no C++ exception crosses into the C caller.
//
// Threads: whichever thread the registry instantiates on (never the render thread).

#include "interface/ExtensionFactory.h"

#include "platform/audio/AudioComponentRegistry.h"

extern "C" __attribute__((visibility("default"))) platform::OSStatus
YOX_Gate_ExtensionFactory(const platform::AudioComponentDescription* description,
                          platform::AudioComponentInstantiationOptions options,
                          std::shared_ptr<platform::AUAudioUnit>* unit,
                          platform::AudioUnitError* error) noexcept
{
    static_assert(
        std::is_convertible_v<decltype(&YOX_Gate_ExtensionFactory), platform::AudioComponentFactoryFunction>);
    return ExtensionFactory::instantiate(description, options, unit, error);
}
