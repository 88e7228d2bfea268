#pragma once
// An error of the audio frameworks: a status code and a readable message.

#include "platform/audio/AudioRecords.h"

#include <string>

namespace platform
{

struct AudioUnitError
{
    OSStatus code = noErr;
    std::string message;
};

} // namespace platform
