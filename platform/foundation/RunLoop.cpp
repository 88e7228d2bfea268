/*
 * Runs a per-thread loop over a FIFO of posted work and a map of timers keyed by (fire time,
 * sequence), both guarded by mutex_. Each iterate() clears the eventfd, runs a snapshot of the
 * queue, fires due timers outside the lock, then may block on wakeCondition_ until a post, a stop
 * or the next deadline. post, addTimer and stop bump wakeCount_ and call signalWake, so a blocked
 * wait or an eventfd poller wakes. Timer unlinks itself through removeTimer, and the manual-clock
 * helpers reuse drain, nextDeadline and fireDueTimers to step time exactly.
 */
#include "platform/foundation/RunLoop.h"

#include "platform/foundation/ManualTimeSource.h"
#include "platform/foundation/SteadyTimeSource.h"
#include "platform/foundation/Timer.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

namespace platform
{

namespace
{

// An empty id means no thread was bound, so isMainThread falls back to the initial thread.
std::atomic<std::thread::id> boundMainThread{};

bool isInitialThread()
{
    // On Linux the initial thread's id equals the process id.
    return ::gettid() == ::getpid();
}

int64_t secondsToNanoseconds(double seconds)
{
    // Zero, negative and NaN all fail this test and give 0.
    if (!(seconds > 0.0))
    {
        return 0;
    }
    // The cap of 1e9 seconds keeps the product at 1e18, inside int64_t.
    return std::llround(std::min(seconds, 1.0e9) * 1.0e9);
}

// The first grid point after `now`, given the firing at `fired`: missed firings are skipped.
int64_t nextFireTime(int64_t fired, int64_t interval, int64_t now)
{
    const int64_t next = fired + interval;
    if (next > now)
    {
        return next;
    }
    // Example: fired 100, interval 30, now 200: next 130 is late, missed = 100 / 30 = 3, result
    // 100 + 4 * 30 = 220. When next equals now it also counts as late and the result is two
    // intervals on.
    const int64_t missed = (now - fired) / interval;
    return fired + (missed + 1) * interval;
}

} // namespace

// eventfd can fail and leave -1, and every use of wakeFd_ checks for that.
RunLoop::RunLoop(Private)
    : clock_(std::make_shared<SteadyTimeSource>()), wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

RunLoop::~RunLoop()
{
    // Run here, each timer's invalidate() finds loop_ expired because this object is already being
    // destroyed, so it does not call back into removeTimer.
    resetForTesting();
    if (wakeFd_ >= 0)
    {
        ::close(wakeFd_);
    }
}

std::shared_ptr<RunLoop> RunLoop::create()
{
    // Loops are always owned by a shared_ptr, so weak_from_this() in addTimer gives timers a
    // usable handle.
    return std::make_shared<RunLoop>(Private{});
}

RunLoop& RunLoop::main()
{
    static auto* const loop = new std::shared_ptr<RunLoop>(create());
    return **loop;
}

RunLoop& RunLoop::current()
{
    if (isMainThread())
    {
        return main();
    }
    // Each non-main thread gets its own loop, released when the thread exits.
    thread_local const std::shared_ptr<RunLoop> loop = create();
    return *loop;
}

void RunLoop::bindMainThread()
{
    boundMainThread.store(std::this_thread::get_id());
}

bool RunLoop::isMainThread()
{
    const std::thread::id bound = boundMainThread.load();
    if (bound != std::thread::id())
    {
        return bound == std::this_thread::get_id();
    }
    return isInitialThread();
}

void RunLoop::post(Work work)
{
    if (!work)
    {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        // The bump under the lock is what a blocked waitForWork predicate detects.
        ++wakeCount_;
    }
    signalWake();
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer)
{
    if (!timer)
    {
        return;
    }
    // Read before locking: now() locks mutex_ through timeSource(), which would deadlock inside
    // the block below.
    const int64_t start = now();
    {
        std::lock_guard lock(mutex_);
        // Lock order is the loop's mutex first, then the timer's stateMutex_; invalidate() never
        // holds stateMutex_ while taking mutex_.
        std::lock_guard timerLock(timer->stateMutex_);
        // attached_ is never cleared, so a timer joins at most one loop, once; an invalid timer is
        // ignored.
        if (!timer->isValid() || timer->attached_)
        {
            return;
        }
        timer->attached_ = true;
        timer->loop_ = weak_from_this();
        timer->fireTime_ = start + timer->intervalNs_;
        // The sequence breaks ties between equal fire times in the order timers were added, and
        // stays with the timer across reschedules.
        timer->sequence_ = nextSequence_++;
        timer->scheduled_ = true;
        timers_.emplace(TimerKey{timer->fireTime_, timer->sequence_}, timer);
        ++wakeCount_;
    }
    signalWake();
}

void RunLoop::removeTimer(Timer& timer)
{
    // Holding the removed reference here means the timer can only be destroyed after mutex_ is
    // released, at function exit.
    std::shared_ptr<Timer> released;
    {
        std::lock_guard lock(mutex_);
        if (!timer.scheduled_)
        {
            return;
        }
        const auto found = timers_.find(TimerKey{timer.fireTime_, timer.sequence_});
        // The pointer check makes sure an entry with this key belongs to this timer; scheduled_ is
        // cleared either way.
        if (found != timers_.end() && found->second.get() == &timer)
        {
            released = std::move(found->second);
            timers_.erase(found);
        }
        timer.scheduled_ = false;
    }
}

bool RunLoop::runOnce(bool mayBlock)
{
    return iterate(mayBlock, std::nullopt);
}

void RunLoop::run()
{
    for (;;)
    {
        {
            std::lock_guard lock(mutex_);
            // Checked before each iteration and reset, so a later run() starts fresh and a stop()
            // during an iteration ends the loop after it.
            if (stopRequested_)
            {
                stopRequested_ = false;
                return;
            }
        }
        iterate(true, std::nullopt);
    }
}

void RunLoop::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        ++wakeCount_;
    }
    signalWake();
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds)
{
    // The timeout is measured on steady_clock, not on the loop's time source; a zero or negative
    // timeout makes the deadline the current time.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::nanoseconds(secondsToNanoseconds(timeoutSeconds));
    while (!done())
    {
        const auto remaining = deadline - std::chrono::steady_clock::now();
        if (remaining <= std::chrono::nanoseconds::zero())
        {
            // With the deadline passed, done() is checked once more, so a condition met in the
            // last iteration still counts.
            return done();
        }
        // The remaining time caps the wait, so a blocked iteration does not overshoot the
        // deadline.
        iterate(true, std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count());
    }
    return true;
}

std::optional<int64_t> RunLoop::nextDeadline() const
{
    std::lock_guard lock(mutex_);
    if (timers_.empty())
    {
        return std::nullopt;
    }
    // Keys order by fire time first, so the first entry holds the earliest deadline.
    return timers_.begin()->first.first;
}

void RunLoop::setTimeSource(std::shared_ptr<TimeSource> clock)
{
    if (!clock)
    {
        clock = std::make_shared<SteadyTimeSource>();
    }
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

std::shared_ptr<TimeSource> RunLoop::timeSource() const
{
    std::lock_guard lock(mutex_);
    return clock_;
}

int64_t RunLoop::now() const
{
    return timeSource()->now();
}

std::size_t RunLoop::drain(std::size_t limit)
{
    std::size_t ran = 0;
    for (;;)
    {
        Work work;
        {
            // Items are taken one at a time under the lock and run outside it, so they may post,
            // and newly posted items are picked up by this same loop.
            std::lock_guard lock(mutex_);
            if (queue_.empty())
            {
                return ran;
            }
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // With limit 3, three items run and the fourth one taken raises the error instead of
        // running.
        if (++ran > limit)
        {
            throw std::runtime_error("RunLoop::drain: work keeps reposting itself");
        }
        work();
    }
}

void RunLoop::advanceBy(double seconds)
{
    const auto clock = manualClock();
    // Each pass drains work, then moves the clock to the earliest deadline not past the target and
    // fires what is due. Example: clock 0, a repeating 1 s timer, advanceBy(2.5) fires at 1 s and
    // 2 s, stops because the next deadline 3 s is past 2.5 s, then sets the clock to 2.5 s.
    const int64_t target = clock->now() + secondsToNanoseconds(seconds);
    for (;;)
    {
        drain();
        const std::optional<int64_t> deadline = nextDeadline();
        if (!deadline || *deadline > target)
        {
            break;
        }
        // A repeating timer fired here is rescheduled after the new clock value, so each pass
        // makes progress.
        clock->set(*deadline);
        fireDueTimers(clock->now());
    }
    // The final set and drain also run work posted by the last timers fired.
    clock->set(target);
    drain();
}

bool RunLoop::fireNext()
{
    const auto clock = manualClock();
    drain();
    const std::optional<int64_t> deadline = nextDeadline();
    if (!deadline)
    {
        return false;
    }
    // Only timers due at that single deadline fire; their repeats fall later and wait for another
    // call.
    clock->set(*deadline);
    fireDueTimers(clock->now());
    drain();
    return true;
}

std::size_t RunLoop::pendingWorkCount() const
{
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::size_t RunLoop::scheduledTimerCount() const
{
    std::lock_guard lock(mutex_);
    return timers_.size();
}

void RunLoop::resetForTesting()
{
    std::deque<Work> dropped;
    std::map<TimerKey, std::shared_ptr<Timer>> timers;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
        timers.swap(timers_);
        for (auto& entry : timers)
        {
            // Clearing scheduled_ first lets each invalidate() below return from removeTimer
            // without searching the emptied map.
            entry.second->scheduled_ = false;
        }
        stopRequested_ = false;
        clock_ = std::make_shared<SteadyTimeSource>();
    }
    // Blocks and work items are released outside the lock: their destructors may call back in.
    for (auto& entry : timers)
    {
        entry.second->invalidate();
    }
}

bool RunLoop::iterate(bool mayBlock, std::optional<int64_t> maxWaitNs)
{
    // Cleared at the start, so a post or timer added during this iteration leaves the fd readable
    // for an embedding poller.
    clearWake();
    std::size_t ran = runQueuedSnapshot();
    ran += fireDueTimers(now());
    // Blocking happens only when nothing ran; otherwise control returns so the caller can iterate
    // again.
    if (ran == 0 && mayBlock)
    {
        waitForWork(maxWaitNs);
    }
    return ran > 0;
}

std::size_t RunLoop::runQueuedSnapshot()
{
    std::deque<Work> snapshot;
    {
        std::lock_guard lock(mutex_);
        // Only items queued before this point run now; anything they post waits for the next
        // iteration, which keeps one iteration bounded.
        snapshot.swap(queue_);
    }
    const std::size_t count = snapshot.size();
    while (!snapshot.empty())
    {
        Work work = std::move(snapshot.front());
        snapshot.pop_front();
        try
        {
            work();
        }
        catch (...)
        {
            // Keep the rest of the snapshot ahead of anything posted meanwhile.
            std::lock_guard lock(mutex_);
            // The rest go back at the front and the exception reaches the caller; the item that
            // threw is not requeued.
            queue_.insert(queue_.begin(), std::make_move_iterator(snapshot.begin()),
                          std::make_move_iterator(snapshot.end()));
            throw;
        }
    }
    return count;
}

std::size_t RunLoop::fireDueTimers(int64_t now)
{
    std::vector<std::shared_ptr<Timer>> due;
    {
        std::lock_guard lock(mutex_);
        // Due timers are copied out so their blocks run without mutex_ and may add or invalidate
        // timers, including others in this list.
        for (auto it = timers_.begin(); it != timers_.end() && it->first.first <= now; ++it)
        {
            due.push_back(it->second);
        }
    }
    std::size_t fired = 0;
    for (const auto& timer : due)
    {
        // fireTimer checks each timer again, so one invalidated by an earlier block in this batch
        // is skipped.
        fired += fireTimer(timer, now) ? 1 : 0;
    }
    return fired;
}

bool RunLoop::fireTimer(const std::shared_ptr<Timer>& timer, int64_t now)
{
    {
        std::lock_guard lock(mutex_);
        // A timer already fired, removed, or rescheduled past now is no longer due.
        if (!timer->scheduled_ || timer->fireTime_ > now)
        {
            return false;
        }
        const auto found = timers_.find(TimerKey{timer->fireTime_, timer->sequence_});
        if (found == timers_.end())
        {
            return false;
        }
        timers_.erase(found);
        // A repeating timer goes back in under the same sequence at its next grid point; an
        // invalidated one is dropped.
        if (timer->repeats_ && timer->isValid())
        {
            timer->fireTime_ = nextFireTime(timer->fireTime_, timer->intervalNs_, now);
            timers_.emplace(TimerKey{timer->fireTime_, timer->sequence_}, timer);
        }
        else
        {
            timer->scheduled_ = false;
        }
    }
    // Our own copies of the timer and its block stay alive while the block runs.
    const std::shared_ptr<const Timer::Block> block = timer->isValid() ? timer->copyBlock() : nullptr;
    // A timer made without a block, or invalidated meanwhile, counts as not fired.
    if (!block)
    {
        return false;
    }
    (*block)(*timer);
    // A one-shot timer is invalidated after its block ran, releasing the block and any cycle
    // through it.
    if (!timer->repeats_)
    {
        timer->invalidate();
    }
    return true;
}

void RunLoop::waitForWork(std::optional<int64_t> maxWaitNs)
{
    // Read before locking, for the same reason as in addTimer.
    const int64_t start = now();
    std::unique_lock lock(mutex_);
    if (!queue_.empty() || stopRequested_)
    {
        return;
    }
    std::optional<int64_t> waitNs = maxWaitNs;
    if (!timers_.empty())
    {
        const int64_t untilDeadline = timers_.begin()->first.first - start;
        // An overdue timer means the next iteration has something to fire, so there is no wait.
        if (untilDeadline <= 0)
        {
            return;
        }
        // Example: a 5 ms cap and a timer due in 2 ms give a 2 ms wait.
        waitNs = waitNs ? std::min(*waitNs, untilDeadline) : untilDeadline;
    }
    // The lock is held from here into the wait, so any post or stop after this point changes
    // wakeCount_ or stopRequested_ and the predicate sees it; the predicate also absorbs spurious
    // wakeups.
    const uint64_t seen = wakeCount_;
    const auto woken = [&] { return wakeCount_ != seen || stopRequested_; };
    if (waitNs)
    {
        wakeCondition_.wait_for(lock, std::chrono::nanoseconds(*waitNs), woken);
    }
    else
    {
        wakeCondition_.wait(lock, woken);
    }
}

void RunLoop::signalWake()
{
    // Notifies waiters and adds one to the eventfd counter for pollers; a failed write on the
    // non-blocking fd is ignored.
    wakeCondition_.notify_all();
    if (wakeFd_ >= 0)
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    }
}

void RunLoop::clearWake()
{
    if (wakeFd_ >= 0)
    {
        uint64_t count = 0;
        // One read returns the counter and resets it to zero; on an empty counter the non-blocking
        // read fails and nothing changes.
        [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof count);
    }
}

std::shared_ptr<ManualTimeSource> RunLoop::manualClock() const
{
    // Any clock other than a ManualTimeSource makes the stepping helpers throw.
    auto manual = std::dynamic_pointer_cast<ManualTimeSource>(timeSource());
    if (!manual)
    {
        throw std::logic_error("RunLoop: deterministic driving needs a ManualTimeSource");
    }
    return manual;
}

} // namespace platform
