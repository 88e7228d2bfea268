#pragma once
// An effect unit as an engine node, made synchronously and in process from a component
// description: usable as soon as construction returns. When the registry cannot make the unit,
// auAudioUnit() and audioUnit() are null and instantiationError() says why.
//
// Tests reach the "no handle" path with the WithoutHandle tag, or with a
// HandleAbsentScopeForTesting around code that makes its own effects.
//
// Threads: control threads only.

#include "platform/audio/AVAudioUnit.h"

#include <memory>
#include <optional>

namespace platform
{

class AVAudioUnitEffect : public AVAudioUnit
{
public:
    struct WithoutHandle
    {
    };

    static std::shared_ptr<AVAudioUnitEffect> make(const AudioComponentDescription& description);
    static std::shared_ptr<AVAudioUnitEffect> make(const AudioComponentDescription& description,
                                                   WithoutHandle);

    explicit AVAudioUnitEffect(const AudioComponentDescription& description);
    AVAudioUnitEffect(const AudioComponentDescription& description, WithoutHandle);

    const std::optional<AudioUnitError>& instantiationError() const { return error_; }

    // The unit's shouldBypassEffect (false without a unit).
    bool bypass() const;
    void setBypass(bool bypass);

    // While one lives, every effect made (on any thread) has no handle. Nests.
    class HandleAbsentScopeForTesting
    {
    public:
        HandleAbsentScopeForTesting();
        ~HandleAbsentScopeForTesting();
        HandleAbsentScopeForTesting(const HandleAbsentScopeForTesting&) = delete;
        HandleAbsentScopeForTesting& operator=(const HandleAbsentScopeForTesting&) = delete;
    };

private:
    struct Made
    {
        std::shared_ptr<AUAudioUnit> unit;
        std::optional<AudioUnitError> error;
    };
    static Made makeUnit(const AudioComponentDescription& description);
    AVAudioUnitEffect(Made made, bool withHandle);

    std::optional<AudioUnitError> error_;
};

} // namespace platform
