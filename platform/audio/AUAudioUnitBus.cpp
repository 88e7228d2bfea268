/*
 * Builds and checks an audio unit's busses. make and setFormat both turn away a format whose
 * isValid is false; setFormat also turns away one with more channels than maximumChannelCount and
 * then keeps the old format. Both failures report kAudioUnitErr_FormatNotSupported through fail.
 * busTypeText and description turn a bus into text for logs.
 */
#include "platform/audio/AUAudioUnitBus.h"

#include <string>

namespace platform
{

namespace
{

// The error is written only when the caller passed one; the caller still returns its own failure
// value.
void fail(AudioUnitError* error, std::string message)
{
    if (error)
        *error = AudioUnitError{kAudioUnitErr_FormatNotSupported, std::move(message)};
}

} // namespace

std::string busTypeText(AUAudioUnitBusType type)
{
    switch (type)
    {
    case AUAudioUnitBusType::input:
        return "input";
    case AUAudioUnitBusType::output:
        return "output";
    }
    // Reached only for a value outside both enumerators: a type cast from 3 gives "3".
    return std::to_string(static_cast<NSInteger>(type));
}

std::shared_ptr<AUAudioUnitBus> AUAudioUnitBus::make(const AVAudioFormat& format, AudioUnitError* error)
{
    if (!format.isValid())
    {
        fail(error, "format not supported");
        return nullptr;
    }
    return std::make_shared<AUAudioUnitBus>(format);
}

AUAudioUnitBus::AUAudioUnitBus(const AVAudioFormat& format) : format_(format) {}

bool AUAudioUnitBus::setFormat(const AVAudioFormat& format, AudioUnitError* error)
{
    if (!format.isValid())
    {
        fail(error, "format not supported");
        return false;
    }
    // The default limit is the largest channel count, so only a lowered limit rejects: with a
    // limit of 2, a 6-channel format fails.
    if (format.channelCount() > maximumChannelCount_)
    {
        fail(error, "more channels than the bus allows");
        return false;
    }
    format_ = format;
    return true;
}

std::string AUAudioUnitBus::description() const
{
    return "AUAudioUnitBus(index: " + std::to_string(index_) + ", type: " + busTypeText(busType_) +
           ", format: " + format_.description() + ", name: " + (name_ ? "\"" + *name_ + "\"" : "none") + ")";
}

} // namespace platform
