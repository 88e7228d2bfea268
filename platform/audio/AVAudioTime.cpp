/*
 * A value type that holds a host time or a sample time at a rate. Each constructor marks only its
 * own part as valid, and description() prints "none" for whichever part is not valid.
 */
#include "platform/audio/AVAudioTime.h"

#include <cstdio>

namespace platform
{

AVAudioTime::AVAudioTime(uint64_t hostTime) : hostTime_(hostTime), hostTimeValid_(true) {}

AVAudioTime::AVAudioTime(int64_t sampleTime, double sampleRate)
    : sampleTime_(sampleTime), sampleRate_(sampleRate), sampleTimeValid_(true)
{
}

std::string AVAudioTime::description() const
{
    std::string text = "<AVAudioTime: host time ";
    text += hostTimeValid_ ? std::to_string(hostTime_) : "none";
    text += ", sample time ";
    if (sampleTimeValid_)
    {
        char rate[32];
        // %g prints at most six significant digits, so 44100 prints as "44100", but a rate of
        // 1234567 would print as "1.23457e+06".
        std::snprintf(rate, sizeof rate, "%g", sampleRate_);
        text += std::to_string(sampleTime_) + " at " + rate + " Hz";
    }
    else
    {
        text += "none";
    }
    return text + ">";
}

} // namespace platform
