#pragma once
// A bus of an audio unit: carries a format and the host-facing flags. Shared between its unit and
// the host (std::shared_ptr). Control thread only.
//
// Its index and bus type are those of the bus array that last took it in (see
// AUAudioUnitBusArray); a bus in no array is output bus 0.

#include "platform/audio/AVAudioFormat.h"
#include "platform/audio/AudioUnitError.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace platform
{

enum class AUAudioUnitBusType : NSInteger
{
    input = 1,
    output = 2,
};

// "input" or "output" (or the raw number for any other value).
std::string busTypeText(AUAudioUnitBusType type);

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

    // Absent until a name is assigned.
    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name) { name_ = std::move(name); }

    // Seconds of latency between the host's render call and the bus's audio being heard; 0 by
    // default.
    double contextPresentationLatency() const { return contextPresentationLatency_; }
    void setContextPresentationLatency(double seconds) { contextPresentationLatency_ = seconds; }

    // The position in its array and the array's bus type.
    NSInteger index() const { return index_; }
    AUAudioUnitBusType busType() const { return busType_; }

    // "AUAudioUnitBus(index: 0, type: output, format: <format>, name: none)".
    std::string description() const;

private:
    friend class AUAudioUnitBusArray;

    AVAudioFormat format_;
    std::optional<std::string> name_;
    double contextPresentationLatency_ = 0.0;
    NSInteger index_ = 0;
    AUAudioUnitBusType busType_ = AUAudioUnitBusType::output;
    AUAudioChannelCount maximumChannelCount_ = std::numeric_limits<AUAudioChannelCount>::max();
    bool shouldAllocateBuffer_ = true;
    bool enabled_ = true;
};

} // namespace platform
