/*
 * Holds the counters as function-local statics, which are made on first call, so a replacement
 * operator new running before main still finds them.
 */
#include "tests/support/AllocationCounter.h"

namespace yoxtest
{

std::atomic<std::uint64_t>& AllocationCounter::counter()
{
    static std::atomic<std::uint64_t> allocations{0};
    return allocations;
}

std::atomic<std::uint64_t>& AllocationCounter::armedAllocations()
{
    static std::atomic<std::uint64_t> allocations{0};
    return allocations;
}

std::atomic<std::uint64_t>& AllocationCounter::armedFrees()
{
    static std::atomic<std::uint64_t> frees{0};
    return frees;
}

bool& AllocationCounter::armed()
{
    // Each thread starts unarmed; only ArmedThreadScope changes it.
    thread_local bool threadIsArmed = false;
    return threadIsArmed;
}

} // namespace yoxtest
