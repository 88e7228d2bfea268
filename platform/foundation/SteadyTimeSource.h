#pragma once
// The real clock: std::chrono::steady_clock in nanoseconds. The default clock of every run loop.

#include "platform/foundation/TimeSource.h"

namespace platform
{

class SteadyTimeSource final : public TimeSource
{
public:
    // Any thread.
    int64_t now() const override;
};

} // namespace platform
