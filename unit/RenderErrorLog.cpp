#include "unit/RenderErrorLog.h"

#include "Common/SafePrint.h"

#include <string>

void RenderErrorLog::post(Source source, platform::OSStatus status) noexcept
{
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t next = (tail + 1) % kCapacity;
    if (next == head_.load(std::memory_order_acquire))
    {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    entries_[tail] = Entry{source, status};
    tail_.store(next, std::memory_order_release);
}

std::size_t RenderErrorLog::drain()
{
    std::lock_guard lock(drainMutex_);
    std::size_t handed = 0;
    std::size_t head = head_.load(std::memory_order_relaxed);
    while (head != tail_.load(std::memory_order_acquire))
    {
        const Entry entry = entries_[head];
        head = (head + 1) % kCapacity;
        head_.store(head, std::memory_order_release);
        const char* what = entry.source == Source::kernel ? "the kernel" : "the wrapped unit";
        safeprint(std::string("AUExtension::ERROR: We have a problem with ") + what + "! " +
                  std::to_string(entry.status));
        ++handed;
    }
    return handed;
}
