#pragma once
// Log lines from a render thread, printed later on the main thread. The console locks and writes,
// so the render thread only stores a line's format and two numbers in a preallocated ring (post:
// no lock, no allocation, no wait); the main thread formats and prints the lines in the order they
// were posted (drain). When the ring is full, further lines are counted as dropped.
//
// While draining is started, a repeating timer on the main run loop drains the ring every
// kDrainInterval seconds; stopping it posts one last drain to the main queue.
//
// Threads: post on one render thread at a time; drain on the main thread; start/stopDraining on
// control threads. Made through make() (the timer holds the log weakly).

#include "platform/foundation/LockFreeRing.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform
{

class Timer;

class RenderLog : public std::enable_shared_from_this<RenderLog>
{
public:
    static constexpr std::size_t kCapacity = 64; // lines waiting at most
    static constexpr double kDrainInterval = 0.05;

    static std::shared_ptr<RenderLog> make();
    ~RenderLog();
    RenderLog(const RenderLog&) = delete;
    RenderLog& operator=(const RenderLog&) = delete;

    // Render thread. `format` is a string literal (it is kept, not copied) with printf conversions
    // for two doubles at most.
    void post(const char* format, double first = 0.0, double second = 0.0) noexcept;
    // Main thread. Prints the waiting lines in order through the console; returns how many.
    std::size_t drain();
    // Any. Lines lost to a full ring.
    std::uint64_t dropped() const { return ring_.dropped(); }

    // Control threads. See the top of this file; both may be called any number of times.
    void startDraining();
    void stopDraining();

private:
    RenderLog() = default;

    struct Entry
    {
        const char* format = nullptr;
        double first = 0.0;
        double second = 0.0;
    };

    LockFreeRing<Entry, kCapacity> ring_;
    std::mutex timerMutex_; // never taken on the render thread
    bool draining_ = false; // between startDraining and stopDraining
    std::shared_ptr<Timer> timer_;
};

} // namespace platform
