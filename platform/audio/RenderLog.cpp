#include "platform/audio/RenderLog.h"

#include "platform/foundation/Console.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

#include <cstdio>
#include <string_view>

namespace platform
{

std::shared_ptr<RenderLog> RenderLog::make()
{
    return std::shared_ptr<RenderLog>(new RenderLog());
}

RenderLog::~RenderLog()
{
    stopDraining();
}

void RenderLog::post(const char* format, double first, double second) noexcept
{
    ring_.push(Entry{format, first, second});
}

std::size_t RenderLog::drain()
{
    return ring_.popAll(
        [](const Entry& entry)
        {
            char line[256];
            const int length = std::snprintf(line, sizeof line, entry.format, entry.first, entry.second);
            if (length > 0)
                Console::shared().writeLine(std::string_view(
                    line, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1)));
        });
}

void RenderLog::startDraining()
{
    {
        std::lock_guard lock(timerMutex_);
        draining_ = true;
    }
    std::weak_ptr<RenderLog> weak = weak_from_this();
    RunLoop::main().post(
        [weak]
        {
            auto log = weak.lock();
            if (!log)
                return;
            std::lock_guard lock(log->timerMutex_);
            if (!log->draining_ || (log->timer_ && log->timer_->isValid()))
                return;
            log->timer_ = Timer::scheduledTimer(kDrainInterval, true,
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
