/*
 * Records render errors in the lock-free ring and later turns each one into a console line that
 * names its source and status.
 */
#include "unit/RenderErrorLog.h"

#include "Common/SafePrint.h"

#include <string>

void RenderErrorLog::post(Source source, platform::OSStatus status) noexcept
{
    ring_.push(Entry{source, status});
}

std::size_t RenderErrorLog::drain()
{
    // Lets only one drain at a time pop from the ring, so the ring has a single consumer.
    std::lock_guard lock(drainMutex_);
    return ring_.popAll(
        [](const Entry& entry)
        {
            const char* what = entry.source == Source::kernel ? "the kernel" : "the wrapped unit";
            safeprint(std::string("AUExtension::ERROR: We have a problem with ") + what + "! " +
                      std::to_string(entry.status));
        });
}
