#pragma once
// A run loop per thread: a FIFO of work items that any thread may post, and the timers scheduled on
// that thread. The main run loop serves the main queue (`dispatchMainAsync`).
//
// One iteration runs the work items queued so far (in order), then fires every due timer in order
// of (fire time, scheduling sequence), then, if nothing ran and blocking is allowed, waits for the
// next deadline or a post. A window toolkit embeds the loop with `wakeFd()`, `nextDeadline()` and
// `runOnce(false)`.
//
// Tests drive a loop deterministically with a manual clock: `drain()`, `advanceBy()`, `fireNext()`.

#include "platform/foundation/TimeSource.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace platform
{

class ManualTimeSource;
class Timer;

class RunLoop : public std::enable_shared_from_this<RunLoop>
{
public:
    using Work = std::function<void()>;

    // The calling thread's run loop, created on first use and destroyed at thread exit (the main
    // thread's excepted).
    static RunLoop& current();
    // The main thread's run loop. It is never destroyed, so nothing it holds runs during static
    // destruction and lines still queued at exit are simply not printed.
    static RunLoop& main();
    // Makes the calling thread the main thread (the window toolkit's thread, or a test's thread).
    // By default it is the process's initial thread.
    static void bindMainThread();
    // Any thread. True on the thread the main run loop belongs to.
    static bool isMainThread();

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;
    ~RunLoop();

    // Any thread. Appends a work item; it runs on this loop's thread, never inline.
    void post(Work work);
    // The loop's thread (or any thread, for the main loop during set-up). Schedules a timer that is
    // valid and not scheduled yet; its first firing comes one interval from now.
    void addTimer(const std::shared_ptr<Timer>& timer);

    // The loop's thread. One iteration; returns true if a work item or a timer ran.
    bool runOnce(bool mayBlock);
    // The loop's thread. Iterates until `stop()`.
    void run();
    // Any thread. Makes `run()` return after its current iteration.
    void stop();
    // The loop's thread, real clock. Iterates (blocking in between) until `done()` is true or
    // `timeoutSeconds` of steady time have passed; returns `done()`.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);

    // Any thread. An eventfd that becomes readable when work is posted or a timer is added.
    int wakeFd() const { return wakeFd_; }
    // Any thread. The earliest fire time of a scheduled timer, in the clock's nanoseconds.
    std::optional<int64_t> nextDeadline() const;

    // The clock of this loop; an empty pointer restores the real clock.
    void setTimeSource(std::shared_ptr<TimeSource> clock);
    std::shared_ptr<TimeSource> timeSource() const;
    // Any thread. The loop's clock in nanoseconds.
    int64_t now() const;

    // Deterministic driving (the loop's thread; the last two need a ManualTimeSource installed and
    // throw std::logic_error without one).
    // Runs work items in FIFO order, including ones posted meanwhile, until none are left; returns
    // how many ran. Throws std::runtime_error once more than `limit` items ran (work that keeps
    // reposting itself).
    std::size_t drain(std::size_t limit = 1'000'000);
    // Moves the clock on by `seconds`, firing due timers in deadline order at their exact times.
    void advanceBy(double seconds);
    // Moves the clock to the next timer deadline and fires the timers due then; false if none.
    bool fireNext();

    // Any thread.
    std::size_t pendingWorkCount() const;
    std::size_t scheduledTimerCount() const;
    // Drops queued work, invalidates every timer and restores the real clock (tests).
    void resetForTesting();

private:
    struct Private
    {
    };

public:
    explicit RunLoop(Private);

private:
    friend class Timer;
    using TimerKey = std::pair<int64_t, uint64_t>; // (fire time, sequence)

    static std::shared_ptr<RunLoop> create();
    void removeTimer(Timer& timer);
    bool iterate(bool mayBlock, std::optional<int64_t> maxWaitNs);
    std::size_t runQueuedSnapshot();
    std::size_t fireDueTimers(int64_t now);
    bool fireTimer(const std::shared_ptr<Timer>& timer, int64_t now);
    void waitForWork(std::optional<int64_t> maxWaitNs);
    void signalWake();
    void clearWake();
    std::shared_ptr<ManualTimeSource> manualClock() const;

    mutable std::mutex mutex_;
    std::condition_variable wakeCondition_;
    std::deque<Work> queue_;
    std::map<TimerKey, std::shared_ptr<Timer>> timers_;
    uint64_t nextSequence_ = 0;
    uint64_t wakeCount_ = 0;
    bool stopRequested_ = false;
    std::shared_ptr<TimeSource> clock_;
    int wakeFd_ = -1;
};

} // namespace platform
