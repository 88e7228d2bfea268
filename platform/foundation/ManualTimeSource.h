#pragma once
// A clock that moves only when told to (tests). Starts at 0 ns.

#include "platform/foundation/TimeSource.h"

#include <atomic>

namespace platform
{

class ManualTimeSource final : public TimeSource
{
public:
    // Any thread.
    int64_t now() const override { return now_.load(std::memory_order_acquire); }
    // Any thread. Sets the time in nanoseconds; a value in the past is ignored (the clock is monotonic).
    void set(int64_t nanoseconds);
    // Any thread. Moves the clock on by a non-negative number of nanoseconds; negative moves are ignored.
    void advance(int64_t nanoseconds);

private:
    std::atomic<int64_t> now_{0};
};

} // namespace platform
