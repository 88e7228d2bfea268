#pragma once
// A timer on a run loop: fires its block once, or repeatedly on a fixed grid, until invalidated.
//
// Ownership: the run loop holds a scheduled timer, the timer holds its block, and the block may hold
// the timer's owner; `invalidate()` breaks that cycle by removing the timer and releasing the block.
// While a block runs, the run loop keeps its own copies of the timer and the block, so the block may
// invalidate its timer or drop the last reference to its owner.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace platform
{

class RunLoop;

class Timer
{
public:
    using Block = std::function<void(Timer&)>;

    // The shortest period a timer runs at: 0.1 ms. Shorter, zero, negative or NaN intervals use it.
    static constexpr int64_t kMinimumIntervalNanoseconds = 100'000;

    // The calling thread. Schedules on the calling thread's run loop; the first firing comes
    // `interval` seconds from now. Repeating timers fire at start + k * interval, skipping firings
    // the loop was too late for.
    static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Block block);
    // Any thread. A timer that is not scheduled yet; schedule it with `RunLoop::addTimer`.
    static std::shared_ptr<Timer> timer(double interval, bool repeats, Block block);

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    // Any thread, any number of times. Removes the timer from its run loop and releases its block.
    void invalidate();
    // Any thread.
    bool isValid() const { return valid_.load(std::memory_order_acquire); }
    // Any thread. The period in seconds as asked for (the minimum where that was not positive).
    double timeInterval() const { return interval_; }
    // Any thread. The period in whole nanoseconds that the run loop uses.
    int64_t intervalNanoseconds() const { return intervalNs_; }
    bool repeats() const { return repeats_; }

private:
    friend class RunLoop;
    Timer(double interval, bool repeats, Block block);
    // The block behind a shared handle: taking a reference for a firing never allocates.
    std::shared_ptr<const Block> copyBlock() const;

    const double interval_;
    const int64_t intervalNs_;
    const bool repeats_;
    std::atomic<bool> valid_{true};
    mutable std::mutex stateMutex_; // guards valid_ changes, block_ and loop_
    std::shared_ptr<const Block> block_;
    std::weak_ptr<RunLoop> loop_; // set once, when it is scheduled
    bool attached_ = false;       // true once a loop has taken it

    // Guarded by the mutex of the run loop it is scheduled on.
    bool scheduled_ = false;
    int64_t fireTime_ = 0;
    uint64_t sequence_ = 0;
};

} // namespace platform
