/*
 * Binds the run loop to the calling thread and resets it before installing a fresh manual clock.
 * It resets the loop again on destruction, so nothing a test queued outlives the scope.
 */
#include "tests/support/ManualClockScope.h"

namespace yoxtest
{

namespace
{

platform::RunLoop& bindAndReset()
{
    platform::RunLoop::bindMainThread();
    platform::RunLoop& loop = platform::RunLoop::main();
    loop.resetForTesting();
    return loop;
}

} // namespace

ManualClockScope::ManualClockScope()
    : loop_(bindAndReset()), clock_(std::make_shared<platform::ManualTimeSource>())
{
    loop_.setTimeSource(clock_);
}

ManualClockScope::~ManualClockScope()
{
    loop_.resetForTesting();
}

double ManualClockScope::seconds() const
{
    return static_cast<double>(clock_->now()) * 1.0e-9;
}

} // namespace yoxtest
