/*
 * Stands in for a real effect unit. It acts as its own parameter handle, so every setParameter
 * call is appended to a mutex-guarded vector that tests read with writes() and empty with
 * clearWrites(). Reads through getParameter always fail. The constructor is private, so instances
 * come only from the factory that registerOnce() installs in the shared component registry under
 * kDescription.
 */
#pragma once
// A stand-in effect unit for tests of the code around the peak limiter: it records every
// parameter write it receives, offers one input and one output bus, and renders by copying its
// pulled input to its output. Registered once per process as 'aufx' 'tstl' 'yoxt'.

#include "platform/audio/AUAudioUnit.h"
#include "platform/audio/AudioComponentRegistry.h"
#include "platform/audio/AudioUnitParameterHandle.h"

#include <mutex>
#include <vector>

namespace yoxtest
{

class RecordingEffectUnit : public platform::AUAudioUnit, public platform::AudioUnitParameterHandle
{
public:
    // The description both the registration and any test that looks the component up must use; the
    // last two fields are zero.
    static constexpr platform::AudioComponentDescription kDescription{
        platform::fourcc("aufx"), platform::fourcc("tstl"), platform::fourcc("yoxt"), 0, 0};

    // One recorded setParameter call, field for field. The defaulted == lets a test compare a
    // whole expected vector against writes() in one check.
    struct Write
    {
        platform::AudioUnitParameterID parameter;
        platform::AudioUnitScope scope;
        platform::AudioUnitElement element;
        float value;
        uint32_t offset;
        bool operator==(const Write&) const = default;
    };

    // Registers the component (once); any thread.
    static void registerOnce()
    {
        // The function-local once_flag together with call_once makes the registration happen at
        // most once, even if several threads call registerOnce() at the same time.
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           platform::AudioComponentRegistration registration;
                           registration.description = kDescription;
                           registration.name = "YOX Test: Recording Effect";
                           registration.factory =
                               [](const platform::AudioComponentDescription& description,
                                  platform::AudioComponentInstantiationOptions options,
                                  platform::AudioUnitError* error) -> std::shared_ptr<platform::AUAudioUnit>
                           {
                               // The constructor is private, so std::make_shared cannot reach it.
                               // The lambda sits inside a member function and shares its access,
                               // which is why new works here.
                               std::shared_ptr<RecordingEffectUnit> unit(new RecordingEffectUnit());
                               // When base initialisation fails, the factory returns nullptr and
                               // leaves *error as initBase filled it.
                               if (!unit->initBase(description, options, error))
                                   return nullptr;
                               return unit;
                           };
                           platform::AudioComponentRegistry::shared().registerComponent(
                               std::move(registration));
                       });
    }

    // Returns this object, so parameter writes routed through the handle land in writes_.
    platform::AudioUnitParameterHandle* parameterHandle() override { return this; }

    platform::OSStatus setParameter(platform::AudioUnitParameterID parameter, platform::AudioUnitScope scope,
                                    platform::AudioUnitElement element,
                                    platform::AudioUnitParameterValue value, uint32_t offset) override
    {
        // Writes may come from a different thread than the test that reads them, so both paths
        // take the same mutex.
        std::lock_guard lock(mutex_);
        writes_.push_back({parameter, scope, element, value, offset});
        return platform::noErr;
    }
    platform::OSStatus getParameter(platform::AudioUnitParameterID, platform::AudioUnitScope,
                                    platform::AudioUnitElement,
                                    platform::AudioUnitParameterValue*) const override
    {
        // Every read fails with kAudio_ParamError whatever the arguments, so no recorded value can
        // be read back this way.
        return platform::kAudio_ParamError;
    }

    // Returns a copy taken under the lock, so the caller can inspect it while new writes keep
    // arriving.
    std::vector<Write> writes() const
    {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    void clearWrites()
    {
        std::lock_guard lock(mutex_);
        writes_.clear();
    }

private:
    RecordingEffectUnit() = default;

    // Declared mutable so the const writes() can lock it.
    mutable std::mutex mutex_;
    std::vector<Write> writes_;
};

} // namespace yoxtest
