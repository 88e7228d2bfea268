#pragma once
// A parameter of an audio unit, as far as the kernel adapter reads it: its address.

#include "platform/audio/AudioRecords.h"

namespace platform
{

class AUParameter
{
public:
    explicit AUParameter(AUParameterAddress address) : address_(address) {}
    AUParameter(const AUParameter&) = delete;
    AUParameter& operator=(const AUParameter&) = delete;

    AUParameterAddress address() const { return address_; }

private:
    AUParameterAddress address_;
};

} // namespace platform
