#pragma once
// An audio format: the platform's standard format is non-interleaved 32-bit float, one buffer per
// channel. Immutable value; any thread.

#include "platform/audio/AudioRecords.h"

namespace platform
{

class AVAudioFormat
{
public:
    // The standard format at a rate in Hz with a channel count.
    AVAudioFormat(double sampleRate, AVAudioChannelCount channels);

    double sampleRate() const { return sampleRate_; }
    AVAudioChannelCount channelCount() const { return channels_; }
    bool isInterleaved() const { return false; }

    // A finite rate above 0 and 1 to AudioBufferList::kMaxBuffers channels.
    bool isValid() const;

    friend bool operator==(const AVAudioFormat&, const AVAudioFormat&) = default;

private:
    double sampleRate_;
    AVAudioChannelCount channels_;
};

} // namespace platform
