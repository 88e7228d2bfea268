#pragma once
// Four-character codes: a 32-bit code shown as four characters, most significant byte first.

#include <cstdint>
#include <string>

// Any thread. The code's four bytes, most significant first, decoded as Mac OS Roman text (UTF-8):
// four characters, zero bytes kept; "FAIL" only if the decoder reports failure.
std::string stringValue(uint32_t code);
