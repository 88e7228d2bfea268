/*
 * Implements the shared scope and element check, and the two C-style entry points. Each entry
 * point refuses a null handle, or a null destination, with kAudio_ParamError. Otherwise it
 * forwards to the unit's virtual setParameter or getParameter and returns that status unchanged.
 */
#include "platform/audio/AudioUnitParameterHandle.h"

namespace platform
{

OSStatus AudioUnitParameterHandle::checkGlobalElementZero(AudioUnitScope scope, AudioUnitElement element)
{
    // Scope is tested before element, so a call that is wrong in both reports the invalid scope.
    if (scope != kAudioUnitScope_Global)
        return kAudioUnitErr_InvalidScope;
    if (element != 0)
        return kAudioUnitErr_InvalidElement;
    return noErr;
}

OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID parameter, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value,
                               uint32_t bufferOffsetInFrames)
{
    if (!unit)
        return kAudio_ParamError;
    return unit->setParameter(parameter, scope, element, value, bufferOffsetInFrames);
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID parameter, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* value)
{
    if (!unit || !value)
        return kAudio_ParamError;
    return unit->getParameter(parameter, scope, element, value);
}

} // namespace platform
