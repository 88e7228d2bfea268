#include "tests/support/AllocationCounter.h"

namespace yoxtest
{

std::atomic<std::uint64_t>& AllocationCounter::counter()
{
    static std::atomic<std::uint64_t> allocations{0};
    return allocations;
}

} // namespace yoxtest
