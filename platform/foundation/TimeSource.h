#pragma once
// The clock a run loop schedules its timers on: monotonic nanoseconds from an arbitrary origin.

#include <cstdint>

namespace platform
{

class TimeSource
{
public:
    virtual ~TimeSource() = default;
    // Any thread. Monotonic time in nanoseconds.
    virtual int64_t now() const = 0;
};

} // namespace platform
