/*
 * Describes the platform's single sample layout, deinterleaved 32-bit float, so only the rate and
 * the channel count vary between formats. Every settings key other than rate and channel count is
 * a constant, description() prints the two values into fixed text, and isValid() is the check that
 * the engine's connect() and the PCM buffer constructor depend on.
 */
#include "platform/audio/AVAudioFormat.h"

#include <cmath>
#include <cstdio>

namespace platform
{

AVAudioFormat::AVAudioFormat(double sampleRate, AVAudioChannelCount channels)
    : sampleRate_(sampleRate), channels_(channels)
{
}

std::string commonFormatText(AVAudioCommonFormat format)
{
    switch (format)
    {
    case AVAudioCommonFormat::otherFormat:
        return "otherFormat";
    case AVAudioCommonFormat::pcmFormatFloat32:
        return "pcmFormatFloat32";
    case AVAudioCommonFormat::pcmFormatFloat64:
        return "pcmFormatFloat64";
    case AVAudioCommonFormat::pcmFormatInt16:
        return "pcmFormatInt16";
    case AVAudioCommonFormat::pcmFormatInt32:
        return "pcmFormatInt32";
    }
    // Reached only for a value outside the enumerators, for example one made by a cast; it prints
    // the raw number, so a 7 gives "7".
    return std::to_string(static_cast<uint32_t>(format));
}

PlistValue::Dictionary AVAudioFormat::settings() const
{
    constexpr int64_t linearPCM = 0x6C70636D; // 'lpcm'
    return PlistValue::Dictionary{
        {"AVFormatIDKey", PlistValue(linearPCM)},
        {"AVSampleRateKey", PlistValue(sampleRate_)},
        {"AVNumberOfChannelsKey", PlistValue(static_cast<int64_t>(channels_))},
        {"AVLinearPCMBitDepthKey", PlistValue(int64_t{32})},
        {"AVLinearPCMIsFloatKey", PlistValue(true)},
        {"AVLinearPCMIsBigEndianKey", PlistValue(false)},
        {"AVLinearPCMIsNonInterleaved", PlistValue(true)},
    };
}

std::string AVAudioFormat::description() const
{
    // 96 characters hold the fixed text with room for the numbers; snprintf truncates rather than
    // overruns if they ever grow.
    char text[96];
    std::snprintf(text, sizeof text, "<AVAudioFormat: %u ch, %g Hz, Float32, deinterleaved>", channels_,
                  sampleRate_);
    return text;
}

bool AVAudioFormat::isValid() const
{
    // isfinite rejects NaN and both infinities before the comparison, so a rate of 0, a negative
    // rate or an infinite rate is invalid, and so is a channel count of 0.
    return std::isfinite(sampleRate_) && sampleRate_ > 0.0 && channels_ >= 1 &&
           channels_ <= AudioBufferList::kMaxBuffers;
}

} // namespace platform
