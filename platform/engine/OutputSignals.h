#pragma once
// The small system calls the sound output's threads share, on both sides of the program boundary:
// an eventfd signalled and cleared without blocking, and the real-time priority a render thread
// asks for. Header-only, so that the sound-output program takes it without the host's libraries.
//
// Real time: signalEventFd and clearEventFd are single non-blocking system calls, safe on a render
// thread.

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace platform::output
{

// The SCHED_FIFO priority a render thread asks for.
constexpr int kRealtimePriority = 20;

// Adds 1 to a non-blocking eventfd; a full counter (EAGAIN) wakes its reader already.
inline void signalEventFd(int fd) noexcept
{
    const uint64_t one = 1;
    if (::write(fd, &one, sizeof one) < 0)
    {
        // Full: a wake-up is pending.
    }
}

// Empties a non-blocking eventfd; nothing pending (EAGAIN) is fine.
inline void clearEventFd(int fd) noexcept
{
    uint64_t count = 0;
    if (::read(fd, &count, sizeof count) < 0)
    {
        // Nothing pending.
    }
}

// Asks for SCHED_FIFO at kRealtimePriority for the calling thread; it stays at normal priority when
// the system refuses.
inline void requestRealtimePriority() noexcept
{
    sched_param param{};
    param.sched_priority = std::min(kRealtimePriority, sched_get_priority_max(SCHED_FIFO));
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

} // namespace platform::output
