#pragma once
// A bus of an audio unit: carries a format and the host-facing flags. Shared between its unit and
// the host (std::shared_ptr). Control thread only.

#include "platform/audio/AVAudioFormat.h"
#include "platform/audio/AudioUnitError.h"

#include <limits>
#include <memory>

namespace platform
{

class AUAudioUnitBus
{
public:
    // A bus with the format; null (and the error filled in) when the format is not valid.
    static std::shared_ptr<AUAudioUnitBus> make(const AVAudioFormat& format, AudioUnitError* error = nullptr);

    explicit AUAudioUnitBus(const AVAudioFormat& format);
    AUAudioUnitBus(const AUAudioUnitBus&) = delete;
    AUAudioUnitBus& operator=(const AUAudioUnitBus&) = delete;

    const AVAudioFormat& format() const { return format_; }
    // Fails with kAudioUnitErr_FormatNotSupported, keeping the old format, when the format is not
    // valid or has more channels than maximumChannelCount.
    bool setFormat(const AVAudioFormat& format, AudioUnitError* error = nullptr);

    AUAudioChannelCount maximumChannelCount() const { return maximumChannelCount_; }
    void setMaximumChannelCount(AUAudioChannelCount count) { maximumChannelCount_ = count; }

    bool shouldAllocateBuffer() const { return shouldAllocateBuffer_; }
    void setShouldAllocateBuffer(bool allocate) { shouldAllocateBuffer_ = allocate; }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

private:
    AVAudioFormat format_;
    AUAudioChannelCount maximumChannelCount_ = std::numeric_limits<AUAudioChannelCount>::max();
    bool shouldAllocateBuffer_ = true;
    bool enabled_ = true;
};

} // namespace platform
