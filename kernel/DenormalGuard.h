#pragma once
// Flushes denormal floats to zero while it lives, then restores the thread's previous
// floating-point mode. One per render call, on the render thread. On targets other than x86-64
// and AArch64 it does nothing.

#include <cstdint>

#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#endif

class DenormalGuard
{
public:
    DenormalGuard() noexcept
    {
#if defined(__x86_64__) || defined(__SSE2__)
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
#elif defined(__aarch64__)
        asm volatile("mrs %0, fpcr" : "=r"(saved_));
        asm volatile("msr fpcr, %0" ::"r"(saved_ | kFlushToZeroArm));
#endif
    }
    ~DenormalGuard()
    {
#if defined(__x86_64__) || defined(__SSE2__)
        _mm_setcsr(saved_);
#elif defined(__aarch64__)
        asm volatile("msr fpcr, %0" ::"r"(saved_));
#endif
    }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
#if defined(__x86_64__) || defined(__SSE2__)
    static constexpr unsigned kFlushToZero = 0x8000;      // MXCSR FTZ
    static constexpr unsigned kDenormalsAreZero = 0x0040; // MXCSR DAZ
    unsigned saved_ = 0;
#elif defined(__aarch64__)
    static constexpr std::uint64_t kFlushToZeroArm = 1ull << 24; // FPCR FZ
    std::uint64_t saved_ = 0;
#endif
};
