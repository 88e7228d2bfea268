#pragma once
// Log lines from a render thread, printed later off it. The console locks and writes, so the
// render thread only stores a line's format and two numbers in a preallocated ring (post: no lock,
// no allocation, no wait); another thread formats and prints the lines in the order they were
// posted (drain). When the ring is full, further lines are counted as dropped, and the next drain
// prints the drop report, when the log has one, with the count lost since the last report.
//
// One log may collect the lines of several parts that render on the same thread (an audio unit,
// its kernel and the unit it wraps); its owner drains it.
//
// A line set from a control thread (print) first prints what is waiting, then itself, so lines
// keep their order whichever thread they come from.
//
// While draining is started, a repeating timer on the main run loop drains the ring every
// interval; stopping it posts one last drain to the main queue.
//
// Lines go to the sink, by default the process console (one console line each).
//
// Threads: post on one render thread at a time; print, drain and setSink on any other thread
// (they take a lock); start/stopDraining on control threads. Made through make() (the timer holds
// the log weakly).

#include "platform/foundation/LockFreeRing.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace platform
{

class Timer;

class RenderLog : public std::enable_shared_from_this<RenderLog>
{
public:
    using LineSink = std::function<void(std::string_view line)>; // a line without its newline
    static constexpr std::size_t kCapacity = 1024;               // the ring holds one less
    static constexpr double kDrainInterval = 0.05;               // seconds

    // `dropReport`: a string literal with one printf conversion for a double (the count of lines
    // lost since the last report), or null to only count them.
    static std::shared_ptr<RenderLog> make(const char* dropReport = nullptr);
    ~RenderLog();
    RenderLog(const RenderLog&) = delete;
    RenderLog& operator=(const RenderLog&) = delete;

    // Render thread. `format` is a string literal (it is kept, not copied) with printf conversions
    // for two doubles at most.
    void post(const char* format, double first = 0.0, double second = 0.0) noexcept;
    // Any thread but the render thread. Prints the waiting lines, then this one.
    void print(const char* format, double first = 0.0, double second = 0.0);
    // Any thread but the render thread. Prints the waiting lines in order, then the drop report
    // when lines were lost since the last one; returns how many lines were waiting.
    std::size_t drain();
    // Any. Lines lost to a full ring since construction.
    std::uint64_t dropped() const { return ring_.dropped(); }

    // Any thread but the render thread. Replaces the sink; an empty sink restores the console.
    void setSink(LineSink sink);

    // Control threads. See the top of this file; both may be called any number of times.
    void startDraining(double interval = kDrainInterval);
    void stopDraining();

private:
    explicit RenderLog(const char* dropReport) : dropReport_(dropReport) {}

    struct Entry
    {
        const char* format = nullptr;
        double first = 0.0;
        double second = 0.0;
    };

    // With printMutex_ held.
    std::size_t drainLocked();
    void write(const char* format, double first, double second);

    LockFreeRing<Entry, kCapacity> ring_;
    const char* const dropReport_;
    std::mutex printMutex_; // never taken on the render thread; guards the members below
    LineSink sink_;
    std::uint64_t droppedReported_ = 0; // lines counted in drop reports so far
    std::mutex timerMutex_;             // never taken on the render thread; guards the members below
    bool draining_ = false;             // between startDraining and stopDraining
    std::shared_ptr<Timer> timer_;
};

} // namespace platform
