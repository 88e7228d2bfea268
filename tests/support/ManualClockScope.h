#pragma once
// Makes the calling thread the main thread and puts a manual clock on its run loop while it lives.
// The loop starts and ends empty: queued work is dropped and every timer invalidated on both ends,
// and the real clock comes back afterwards.

#include "platform/foundation/ManualTimeSource.h"
#include "platform/foundation/RunLoop.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace yoxtest
{

class ManualClockScope
{
public:
    ManualClockScope();
    ~ManualClockScope();
    ManualClockScope(const ManualClockScope&) = delete;
    ManualClockScope& operator=(const ManualClockScope&) = delete;

    platform::RunLoop& loop() const { return loop_; }
    platform::ManualTimeSource& clock() const { return *clock_; }
    // The clock in seconds since the scope began.
    double seconds() const;
    int64_t nanoseconds() const { return clock_->now(); }

    std::size_t drain() { return loop_.drain(); }
    void advanceBy(double seconds) { loop_.advanceBy(seconds); }
    bool fireNext() { return loop_.fireNext(); }

private:
    platform::RunLoop& loop_;
    std::shared_ptr<platform::ManualTimeSource> clock_;
};

} // namespace yoxtest
