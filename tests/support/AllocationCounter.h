#pragma once
// Counts the calls of the global operator new (every form) in a test binary; optionally also the
// malloc family, and the frees of a thread that is armed.
//
// The counter lives in the test-support library; the replacement operators that feed it are
// compiled only into a binary that asks for them: exactly one source file of that binary defines
// YOX_COUNT_GLOBAL_NEW before including this header. Other binaries keep the standard operators.
// Defining YOX_COUNT_MALLOC as well replaces malloc, calloc, realloc, aligned_alloc,
// posix_memalign and free (over glibc's own entry points); sanitizer builds keep theirs, so there
// only operator new and delete are counted.
//
// Armed counting: ArmedThreadScope arms the thread that makes it (a render thread); allocations
// and frees on an armed thread are counted apart, whichever thread reads the figures.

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
    static void record()
    {
        counter().fetch_add(1, std::memory_order_relaxed);
        if (armed())
            armedAllocations().fetch_add(1, std::memory_order_relaxed);
    }
    // Called by the replacement operator delete / free (null pointers are not frees).
    static void recordFree(const void* memory)
    {
        if (memory != nullptr && armed())
            armedFrees().fetch_add(1, std::memory_order_relaxed);
    }
    // Allocations and frees made on armed threads since the process started.
    static std::uint64_t armedAllocationCount() { return armedAllocations().load(std::memory_order_relaxed); }
    static std::uint64_t armedFreeCount() { return armedFrees().load(std::memory_order_relaxed); }
    static bool& armed();

private:
    static std::atomic<std::uint64_t>& counter();
    static std::atomic<std::uint64_t>& armedAllocations();
    static std::atomic<std::uint64_t>& armedFrees();
};

// Arms the calling thread while it lives (nests); made and destroyed on the same thread.
class ArmedThreadScope
{
public:
    ArmedThreadScope() : previous_(AllocationCounter::armed()) { AllocationCounter::armed() = true; }
    ~ArmedThreadScope() { AllocationCounter::armed() = previous_; }
    ArmedThreadScope(const ArmedThreadScope&) = delete;
    ArmedThreadScope& operator=(const ArmedThreadScope&) = delete;

private:
    bool previous_;
};

// Allocations and frees made on armed threads while a scope lives.
class ArmedAllocationScope
{
public:
    ArmedAllocationScope()
        : allocations_(AllocationCounter::armedAllocationCount()), frees_(AllocationCounter::armedFreeCount())
    {
    }
    std::uint64_t allocations() const { return AllocationCounter::armedAllocationCount() - allocations_; }
    std::uint64_t frees() const { return AllocationCounter::armedFreeCount() - frees_; }

private:
    std::uint64_t allocations_;
    std::uint64_t frees_;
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

#if defined(YOX_COUNT_MALLOC) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define YOX_REPLACE_MALLOC 1
// glibc's own entry points, under the public names replaced below.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);
extern "C" void __libc_free(void*);
#define YOX_RAW_MALLOC __libc_malloc
#define YOX_RAW_MEMALIGN(alignment, size) __libc_memalign(alignment, size)
#define YOX_RAW_FREE __libc_free
#else
#define YOX_RAW_MALLOC std::malloc
#define YOX_RAW_MEMALIGN(alignment, size) std::aligned_alloc(alignment, size)
#define YOX_RAW_FREE std::free
#endif

namespace yoxtest::detail
{
inline void* countedAllocate(std::size_t size, std::size_t alignment)
{
    AllocationCounter::record();
    if (size == 0)
        size = 1;
    void* memory = alignment <= alignof(std::max_align_t)
                       ? YOX_RAW_MALLOC(size)
                       : YOX_RAW_MEMALIGN(alignment, (size + alignment - 1) / alignment * alignment);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}
inline void countedFree(void* memory)
{
    AllocationCounter::recordFree(memory);
    YOX_RAW_FREE(memory);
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
    yoxtest::detail::countedFree(memory);
}
void operator delete[](void* memory) noexcept
{
    yoxtest::detail::countedFree(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    yoxtest::detail::countedFree(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    yoxtest::detail::countedFree(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept
{
    yoxtest::detail::countedFree(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept
{
    yoxtest::detail::countedFree(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
    yoxtest::detail::countedFree(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept
{
    yoxtest::detail::countedFree(memory);
}
#endif

#ifdef YOX_REPLACE_MALLOC
extern "C" void* malloc(std::size_t size)
{
    if (yoxtest::AllocationCounter::armed())
        yoxtest::AllocationCounter::record();
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size)
{
    if (yoxtest::AllocationCounter::armed())
        yoxtest::AllocationCounter::record();
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* memory, std::size_t size)
{
    if (yoxtest::AllocationCounter::armed())
        yoxtest::AllocationCounter::record();
    return __libc_realloc(memory, size);
}
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    if (yoxtest::AllocationCounter::armed())
        yoxtest::AllocationCounter::record();
    return __libc_memalign(alignment, size);
}
extern "C" int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    if (yoxtest::AllocationCounter::armed())
        yoxtest::AllocationCounter::record();
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    void* memory = __libc_memalign(alignment, size);
    if (memory == nullptr)
        return 12; // ENOMEM
    *result = memory;
    return 0;
}
extern "C" void free(void* memory)
{
    yoxtest::AllocationCounter::recordFree(memory);
    __libc_free(memory);
}
#endif
