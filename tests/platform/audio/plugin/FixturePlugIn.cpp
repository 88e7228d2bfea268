// A plug-in module for the registry tests: one small effect unit behind exported factories: one
// that works, one that always fails, one that throws and one that answers success without a unit.

#include "platform/audio/AUAudioUnit.h"
#include "platform/audio/AudioComponentRegistry.h"

#include <memory>
#include <stdexcept>

namespace
{

using namespace platform;

// An effect unit with one stereo 44.1 kHz input bus, one such output bus, and a single parameter,
// id 0 in global scope on element 0, kept in value_. Through private inheritance it serves as its
// own parameter handle, so the handle lives exactly as long as the unit.
class FixtureUnit : public AUAudioUnit, private AudioUnitParameterHandle
{
public:
    // The constructor is private, so units come only from here, already owned by a shared_ptr.
    // When initBase fails the result is null.
    static std::shared_ptr<FixtureUnit> create(const AudioComponentDescription& description,
                                               AudioComponentInstantiationOptions options,
                                               AudioUnitError* error)
    {
        auto unit = std::shared_ptr<FixtureUnit>(new FixtureUnit());
        if (!unit->initBase(description, options, error))
            return nullptr;
        return unit;
    }

    std::shared_ptr<AUAudioUnitBusArray> inputBusses() const override { return inputs_; }
    std::shared_ptr<AUAudioUnitBusArray> outputBusses() const override { return outputs_; }
    // Hands out the unit itself, seen through its private parameter base.
    AudioUnitParameterHandle* parameterHandle() override { return this; }

private:
    FixtureUnit()
        : inputs_(AUAudioUnitBusArray::make(AUAudioUnitBusType::input,
                                            {AUAudioUnitBus::make(AVAudioFormat(44100.0, 2))})),
          outputs_(AUAudioUnitBusArray::make(AUAudioUnitBusType::output,
                                             {AUAudioUnitBus::make(AVAudioFormat(44100.0, 2))}))
    {
    }

    // The scope and element check runs first, and any nonzero status from it is returned as is.
    // After that, any id but 0 is refused; the last argument is ignored.
    OSStatus setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue v, uint32_t) override
    {
        if (const OSStatus status = checkGlobalElementZero(scope, element))
            return status;
        if (id != 0)
            return kAudioUnitErr_InvalidParameter;
        value_ = v;
        return noErr;
    }
    // Same checks as setParameter; out is written only when both pass.
    OSStatus getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue* out) const override
    {
        if (const OSStatus status = checkGlobalElementZero(scope, element))
            return status;
        if (id != 0)
            return kAudioUnitErr_InvalidParameter;
        *out = value_;
        return noErr;
    }

    std::shared_ptr<AUAudioUnitBusArray> inputs_;
    std::shared_ptr<AUAudioUnitBusArray> outputs_;
    AudioUnitParameterValue value_ = 0.0f;
};

} // namespace

// Dereferences description and unit without checking, so both must be non-null; error may be null.
// The failure is gathered in a local, so the caller's error is written only when no unit was made.
// The return is then failure.code instead of noErr.
extern "C" __attribute__((visibility("default"))) platform::OSStatus
YoxFixturePlugInFactory(const platform::AudioComponentDescription* description,
                        platform::AudioComponentInstantiationOptions options,
                        std::shared_ptr<platform::AUAudioUnit>* unit, platform::AudioUnitError* error)
{
    platform::AudioUnitError failure;
    *unit = FixtureUnit::create(*description, options, &failure);
    if (!*unit && error)
        *error = failure;
    return *unit ? platform::noErr : failure.code;
}

// Never makes a unit and leaves *unit untouched. Writes the error only when a pointer is given,
// with the same code it returns.
extern "C" __attribute__((visibility("default"))) platform::OSStatus
YoxFixturePlugInFailingFactory(const platform::AudioComponentDescription*,
                               platform::AudioComponentInstantiationOptions,
                               std::shared_ptr<platform::AUAudioUnit>*, platform::AudioUnitError* error)
{
    if (error)
        *error =
            platform::AudioUnitError{platform::kAudioUnitErr_FailedInitialization, "the fixture refuses"};
    return platform::kAudioUnitErr_FailedInitialization;
}

extern "C" __attribute__((visibility("default"))) platform::OSStatus
YoxFixturePlugInThrowingFactory(const platform::AudioComponentDescription*,
                                platform::AudioComponentInstantiationOptions,
                                std::shared_ptr<platform::AUAudioUnit>*, platform::AudioUnitError*)
{
    // The exception leaves the factory instead of a status being returned.
    throw std::runtime_error("the fixture throws");
}

// Answers success but makes no unit.
extern "C" __attribute__((visibility("default"))) platform::OSStatus
YoxFixturePlugInEmptyFactory(const platform::AudioComponentDescription*,
                             platform::AudioComponentInstantiationOptions,
                             std::shared_ptr<platform::AUAudioUnit>*, platform::AudioUnitError*)
{
    // *unit is left exactly as the caller set it.
    return platform::noErr;
}
