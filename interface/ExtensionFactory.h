#pragma once
// The plug-in's entry point behind its module's exported factory: every instance starts as an
// AudioUnitViewController (the extension's principal object), whose `createAudioUnit` makes the
// audio unit. The host receives the unit through a pointer that also keeps the controller alive
// (the controller owns the unit), and the unit answers `requestViewController` with that
// controller, its whole view loaded.
//
// No C++ exception leaves these functions: the module's C caller gets a status instead
// (kAudioUnitErr_FailedInitialization, or -108 when memory ran out) and the error filled in.
//
// Threads: any thread but the render thread (the registry's instantiation thread).

#include "platform/audio/AUAudioUnit.h"
#include "platform/audio/AudioComponentDescription.h"
#include "platform/audio/AudioUnitError.h"

#include <functional>
#include <memory>

class ExtensionFactory
{
public:
    static constexpr platform::OSStatus kMemFullError = -108;

    // Makes one instance into *unit and returns noErr, or fills *error (when given) and returns
    // its code. Null description or unit pointer: kAudio_ParamError.
    static platform::OSStatus instantiate(const platform::AudioComponentDescription* description,
                                          platform::AudioComponentInstantiationOptions options,
                                          std::shared_ptr<platform::AUAudioUnit>* unit,
                                          platform::AudioUnitError* error) noexcept;

    // Runs `body` and turns an exception it throws into a status (and *error when given).
    static platform::OSStatus guarded(const std::function<platform::OSStatus()>& body,
                                      platform::AudioUnitError* error) noexcept;
};
