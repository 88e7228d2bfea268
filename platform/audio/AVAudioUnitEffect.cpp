/*
 * Builds effect nodes synchronously. makeUnit asks the registry for a unit with options 0 and
 * keeps either the unit or the registry's error, and the private constructor passes both on. A
 * process-wide count of live test scopes, checked at construction, withholds the parameter handle
 * from every effect made while any scope lives.
 */
#include "platform/audio/AVAudioUnitEffect.h"

#include "platform/audio/AudioComponentRegistry.h"

#include <atomic>
#include <utility>

namespace platform
{

namespace
{

// Counts the live HandleAbsentScopeForTesting objects. It is atomic because scopes and effects may
// be made on different threads.
std::atomic<int> handleAbsentScopes{0};

} // namespace

AVAudioUnitEffect::Made AVAudioUnitEffect::makeUnit(const AudioComponentDescription& description)
{
    Made made;
    AudioUnitError error;
    made.unit = AudioComponentRegistry::shared().instantiate(description, 0, &error);
    if (!made.unit)
        made.error = std::move(error);
    return made;
}

// The counter is read once, here, so a scope opened later does not take the handle from an effect
// that already has one.
AVAudioUnitEffect::AVAudioUnitEffect(Made made, bool withHandle)
    : AVAudioUnit(std::move(made.unit), withHandle && handleAbsentScopes.load() == 0),
      error_(std::move(made.error))
{
}

AVAudioUnitEffect::AVAudioUnitEffect(const AudioComponentDescription& description)
    : AVAudioUnitEffect(makeUnit(description), true)
{
}

AVAudioUnitEffect::AVAudioUnitEffect(const AudioComponentDescription& description, WithoutHandle)
    : AVAudioUnitEffect(makeUnit(description), false)
{
}

std::shared_ptr<AVAudioUnitEffect> AVAudioUnitEffect::make(const AudioComponentDescription& description)
{
    return std::make_shared<AVAudioUnitEffect>(description);
}

std::shared_ptr<AVAudioUnitEffect> AVAudioUnitEffect::make(const AudioComponentDescription& description,
                                                           WithoutHandle tag)
{
    return std::make_shared<AVAudioUnitEffect>(description, tag);
}

bool AVAudioUnitEffect::bypass() const
{
    const auto unit = auAudioUnit();
    return unit && unit->shouldBypassEffect();
}

void AVAudioUnitEffect::setBypass(bool bypass)
{
    if (const auto unit = auAudioUnit())
        unit->setShouldBypassEffect(bypass);
}

AVAudioUnitEffect::HandleAbsentScopeForTesting::HandleAbsentScopeForTesting()
{
    handleAbsentScopes.fetch_add(1);
}

AVAudioUnitEffect::HandleAbsentScopeForTesting::~HandleAbsentScopeForTesting()
{
    handleAbsentScopes.fetch_sub(1);
}

} // namespace platform
