#pragma once
// An audio format: the platform's standard format is non-interleaved 32-bit float, one buffer per
// channel. Immutable value; any thread.

#include "platform/audio/AudioRecords.h"
#include "platform/foundation/PlistValue.h"

#include <optional>
#include <string>

namespace platform
{

// The sample formats the platform names; every format here is 32-bit float.
enum class AVAudioCommonFormat : uint32_t
{
    otherFormat = 0,
    pcmFormatFloat32 = 1,
    pcmFormatFloat64 = 2,
    pcmFormatInt16 = 3,
    pcmFormatInt32 = 4,
};

// "pcmFormatFloat32" and so on.
std::string commonFormatText(AVAudioCommonFormat format);

class AVAudioFormat
{
public:
    // The standard format at a rate in Hz with a channel count.
    AVAudioFormat(double sampleRate, AVAudioChannelCount channels);

    double sampleRate() const { return sampleRate_; }
    AVAudioChannelCount channelCount() const { return channels_; }
    bool isInterleaved() const { return false; }
    AVAudioCommonFormat commonFormat() const { return AVAudioCommonFormat::pcmFormatFloat32; }
    // Non-interleaved 32-bit float, the platform's standard.
    bool isStandard() const { return true; }
    // A channel layout's description; standard formats of up to 8 channels carry none (absent).
    std::optional<std::string> channelLayout() const { return std::nullopt; }
    // The format as settings keys: AVFormatIDKey ('lpcm'), AVSampleRateKey, AVNumberOfChannelsKey,
    // AVLinearPCMBitDepthKey (32), AVLinearPCMIsFloatKey, AVLinearPCMIsBigEndianKey,
    // AVLinearPCMIsNonInterleaved.
    PlistValue::Dictionary settings() const;
    // "<AVAudioFormat: 2 ch, 44100 Hz, Float32, deinterleaved>".
    std::string description() const;

    // A finite rate above 0 and 1 to AudioBufferList::kMaxBuffers channels.
    bool isValid() const;

    friend bool operator==(const AVAudioFormat&, const AVAudioFormat&) = default;

private:
    double sampleRate_;
    AVAudioChannelCount channels_;
};

} // namespace platform
