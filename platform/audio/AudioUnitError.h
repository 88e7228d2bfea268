#pragma once
// An error of the audio frameworks: a status code in a domain (the status-code domain unless said
// otherwise) and a readable message. Plain value; any thread.

#include "platform/audio/AudioRecords.h"

#include <string>

namespace platform
{

inline constexpr const char* NSOSStatusErrorDomain = "NSOSStatusErrorDomain";

struct AudioUnitError
{
    OSStatus code = noErr;
    std::string message;
    std::string domain = NSOSStatusErrorDomain;

    // The message, or "The operation couldn't be completed. (<domain> error <code>.)" without one.
    std::string localizedDescription() const;
    // "Error Domain=<domain> Code=<code> \"<localized description>\"".
    std::string debugDescription() const;
};

} // namespace platform
