#include "platform/audio/AVAudioFormat.h"

#include <cmath>

namespace platform
{

AVAudioFormat::AVAudioFormat(double sampleRate, AVAudioChannelCount channels)
    : sampleRate_(sampleRate), channels_(channels)
{
}

bool AVAudioFormat::isValid() const
{
    return std::isfinite(sampleRate_) && sampleRate_ > 0.0 && channels_ >= 1 &&
           channels_ <= AudioBufferList::kMaxBuffers;
}

} // namespace platform
