#pragma once
// Counts the calls of the global operator new (every form) in a test binary.
//
// The counter lives in the test-support library; the replacement operators that feed it are
// compiled only into a binary that asks for them: exactly one source file of that binary defines
// YOX_COUNT_GLOBAL_NEW before including this header. Other binaries keep the standard operators.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace yoxtest
{

class AllocationCounter
{
public:
    // Any thread. Allocations since the process started.
    static std::uint64_t count() { return counter().load(std::memory_order_relaxed); }
    // Called by the replacement operators.
    static void record() { counter().fetch_add(1, std::memory_order_relaxed); }

private:
    static std::atomic<std::uint64_t>& counter();
};

// Allocations made while a scope lives.
class AllocationScope
{
public:
    AllocationScope() : start_(AllocationCounter::count()) {}
    std::uint64_t allocations() const { return AllocationCounter::count() - start_; }

private:
    std::uint64_t start_;
};

} // namespace yoxtest

#ifdef YOX_COUNT_GLOBAL_NEW
#include <cstdlib>
#include <new>

namespace yoxtest::detail
{
inline void* countedAllocate(std::size_t size, std::size_t alignment)
{
    AllocationCounter::record();
    if (size == 0)
        size = 1;
    void* memory = alignment <= alignof(std::max_align_t)
                       ? std::malloc(size)
                       : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}
} // namespace yoxtest::detail

void* operator new(std::size_t size)
{
    return yoxtest::detail::countedAllocate(size, 0);
}
void* operator new[](std::size_t size)
{
    return yoxtest::detail::countedAllocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return yoxtest::detail::countedAllocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return yoxtest::detail::countedAllocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return yoxtest::detail::countedAllocate(size, 0);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return yoxtest::detail::countedAllocate(size, 0);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
#endif
