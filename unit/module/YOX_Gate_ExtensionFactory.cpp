// The plug-in module's one entry point: the factory its Info.plist names. The component registry
// finds the module through that manifest, loads it when the component is first instantiated and
// calls this for every instance.
//
// Threads: whichever thread the registry instantiates on (never the render thread).

#include "unit/YOX_Gate_Extension_AudioUnit.h"

#include "platform/audio/AudioComponentRegistry.h"

extern "C" __attribute__((visibility("default"))) platform::OSStatus
YOX_Gate_ExtensionFactory(const platform::AudioComponentDescription* description,
                          platform::AudioComponentInstantiationOptions options,
                          std::shared_ptr<platform::AUAudioUnit>* unit, platform::AudioUnitError* error)
{
    static_assert(
        std::is_same_v<decltype(&YOX_Gate_ExtensionFactory), platform::AudioComponentFactoryFunction>);
    if (description == nullptr || unit == nullptr)
        return platform::kAudio_ParamError;
    // Until the plug-in's view controller makes it, the factory makes the audio unit itself.
    platform::AudioUnitError failure;
    auto made = YOX_Gate_Extension_AudioUnit::create(*description, options, &failure);
    if (!made)
    {
        if (error != nullptr)
            *error = failure;
        return failure.code != platform::noErr ? failure.code : platform::kAudioUnitErr_FailedInitialization;
    }
    *unit = std::move(made);
    return platform::noErr;
}
