/*
 * Normalises a requested interval into seconds and whole nanoseconds, holds the block behind a
 * shared handle, and unlinks from its run loop on invalidate. stateMutex_ guards the block and the
 * loop handle; RunLoop takes it only after its own mutex, and invalidate releases it before
 * calling back into the loop.
 */
#include "platform/foundation/Timer.h"

#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cmath>

namespace platform
{

namespace
{

// Longest period taken as given: about 31 years, so that fire times never overflow.
constexpr double kMaximumIntervalSeconds = 1.0e9;

double usableInterval(double seconds)
{
    if (!(seconds > 0.0))
    {
        // Zero, negative and NaN intervals give 0.0001 s.
        return static_cast<double>(Timer::kMinimumIntervalNanoseconds) * 1.0e-9;
    }
    return std::min(seconds, kMaximumIntervalSeconds);
}

int64_t toNanoseconds(double seconds)
{
    const int64_t rounded = std::llround(usableInterval(seconds) * 1.0e9);
    // The floor also catches small positive values: 0.00005 s rounds to 50000 ns and becomes
    // 100000, while timeInterval still reports 0.00005.
    return std::max(rounded, Timer::kMinimumIntervalNanoseconds);
}

} // namespace

// An empty block is stored as a null handle, so its firings find no block and do not count.
Timer::Timer(double interval, bool repeats, Block block)
    : interval_(usableInterval(interval)), intervalNs_(toNanoseconds(interval)), repeats_(repeats),
      block_(block ? std::make_shared<const Block>(std::move(block)) : nullptr)
{
}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::timer(double interval, bool repeats, Block block)
{
    // new is used because make_shared cannot reach the private constructor.
    return std::shared_ptr<Timer>(new Timer(interval, repeats, std::move(block)));
}

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Block block)
{
    auto created = timer(interval, repeats, std::move(block));
    RunLoop::current().addTimer(created);
    return created;
}

void Timer::invalidate()
{
    std::shared_ptr<const Block> released;
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard lock(stateMutex_);
        valid_.store(false, std::memory_order_release);
        // The block is moved out and destroyed only at function exit, after the lock is released,
        // so its destructor may call back into the timer.
        released = std::move(block_);
        block_.reset();
        loop = loop_.lock();
    }
    // The loop may hold the last reference to this timer: touch no member after this call.
    if (loop)
    {
        loop->removeTimer(*this);
    }
}

std::shared_ptr<const Timer::Block> Timer::copyBlock() const
{
    std::lock_guard lock(stateMutex_);
    // The handle is copied under the lock so a concurrent invalidate cannot release the block
    // mid-copy.
    return block_;
}

} // namespace platform
