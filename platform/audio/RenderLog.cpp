/*
 * Render-thread lines enter the lock-free ring through post and leave it through drainLocked,
 * which formats each with write and hands it to the sink or the console under printMutex_. Both
 * print and drain go through drainLocked, so a control-thread line follows whatever was already
 * waiting. startDraining posts the creation of a repeating timer to the main run loop;
 * stopDraining invalidates that timer and posts one last drain. Both closures hold the log only
 * weakly.
 */
#include "platform/audio/RenderLog.h"

#include "platform/foundation/Console.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace platform
{

std::shared_ptr<RenderLog> RenderLog::make(const char* dropReport)
{
    // The constructor is private, and the log must be owned by a shared_ptr for weak_from_this to
    // work in the draining code.
    return std::shared_ptr<RenderLog>(new RenderLog(dropReport));
}

RenderLog::~RenderLog()
{
    // Called from the destructor, weak_from_this is already expired, so no final drain is posted.
    stopDraining();
}

void RenderLog::post(const char* format, double first, double second) noexcept
{
    ring_.push(Entry{format, first, second});
}

void RenderLog::print(const char* format, double first, double second)
{
    std::lock_guard lock(printMutex_);
    drainLocked();
    write(format, first, second);
}

std::size_t RenderLog::drain()
{
    std::lock_guard lock(printMutex_);
    return drainLocked();
}

void RenderLog::setSink(LineSink sink)
{
    std::lock_guard lock(printMutex_);
    sink_ = std::move(sink);
}

std::size_t RenderLog::drainLocked()
{
    const std::size_t count =
        ring_.popAll([this](const Entry& entry) { write(entry.format, entry.first, entry.second); });
    // The ring's count is cumulative, so only the difference is reported: with 7 dropped and 3
    // already reported, the report says 4 and the reported count becomes 7.
    const std::uint64_t dropped = ring_.dropped();
    if (dropReport_ != nullptr && dropped > droppedReported_)
    {
        write(dropReport_, static_cast<double>(dropped - droppedReported_), 0.0);
        droppedReported_ = dropped;
    }
    return count;
}

void RenderLog::write(const char* format, double first, double second)
{
    char line[256];
    const int length = std::snprintf(line, sizeof line, format, first, second);
    if (length <= 0)
        return;
    // snprintf returns the untruncated length, so a 300-character line becomes a view of the 255
    // characters actually stored.
    const std::string_view text(line,
                                std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
    if (sink_)
        sink_(text);
    else
        printLine(text);
}

void RenderLog::startDraining(double interval)
{
    {
        std::lock_guard lock(timerMutex_);
        draining_ = true;
    }
    std::weak_ptr<RenderLog> weak = weak_from_this();
    RunLoop::main().post(
        [weak, interval]
        {
            auto log = weak.lock();
            if (!log)
                return;
            std::lock_guard lock(log->timerMutex_);
            // The timer is made later, on the main loop. A stop in between clears draining_, and a
            // timer that is still valid means an earlier start already made one.
            if (!log->draining_ || (log->timer_ && log->timer_->isValid()))
                return;
            log->timer_ = Timer::scheduledTimer(interval, true,
                                                [weak](Timer&)
                                                {
                                                    if (auto alive = weak.lock())
                                                        alive->drain();
                                                });
        });
}

void RenderLog::stopDraining()
{
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard lock(timerMutex_);
        draining_ = false;
        // The timer is moved out so that invalidate runs outside timerMutex_.
        timer = std::move(timer_);
    }
    if (timer)
        timer->invalidate();
    if (ring_.empty())
        return;
    std::weak_ptr<RenderLog> weak = weak_from_this();
    if (weak.expired())
        return; // being destroyed: the lines go with it
    RunLoop::main().post(
        [weak]
        {
            if (auto log = weak.lock())
                log->drain();
        });
}

} // namespace platform
