#pragma once
// A failure reported by a platform service: a description for people and, where there is one, the
// operating system's error number.

#include <string>
#include <system_error>

namespace platform
{

struct Error
{
    std::string description;
    int code = 0; // errno where the failure came from the system, else 0

    static Error fromErrno(int error) { return Error{std::generic_category().message(error), error}; }
    static Error fromErrorCode(const std::error_code& error) { return Error{error.message(), error.value()}; }
};

} // namespace platform
