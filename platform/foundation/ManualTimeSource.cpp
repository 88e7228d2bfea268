/*
 * Moves the shared atomic nanosecond count forward only, by compare-and-swap or by atomic add.
 */
#include "platform/foundation/ManualTimeSource.h"

namespace platform
{

void ManualTimeSource::set(int64_t nanoseconds)
{
    int64_t current = now_.load(std::memory_order_acquire);
    // A failed exchange reloads current, so the loop stops once another thread has already reached
    // or passed the target.
    while (nanoseconds > current &&
           !now_.compare_exchange_weak(current, nanoseconds, std::memory_order_acq_rel))
    {
    }
}

void ManualTimeSource::advance(int64_t nanoseconds)
{
    if (nanoseconds > 0)
    {
        now_.fetch_add(nanoseconds, std::memory_order_acq_rel);
    }
}

} // namespace platform
