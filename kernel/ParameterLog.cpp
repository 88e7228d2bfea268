/*
 * Formats parameter lines and sends them to the sink, or to the console when no sink is set. print
 * and drain both take printMutex_ and empty the lock-free ring through drainLocked before writing,
 * so queued render-thread lines come out ahead of a control-thread line. post only pushes onto the
 * ring.
 */
#include "kernel/ParameterLog.h"

#include "platform/foundation/Console.h"

#include <algorithm>
#include <cstdio>
#include <utility>

using namespace platform;

void ParameterLog::print(AUParameterAddress address, AUValue value)
{
    std::lock_guard lock(printMutex_);
    drainLocked();
    write(address, value);
}

void ParameterLog::post(AUParameterAddress address, AUValue value) noexcept
{
    ring_.push(Entry{address, value});
}

std::size_t ParameterLog::drain()
{
    std::lock_guard lock(printMutex_);
    return drainLocked();
}

void ParameterLog::setSink(LineSink sink)
{
    std::lock_guard lock(printMutex_);
    sink_ = std::move(sink);
}

std::size_t ParameterLog::drainLocked()
{
    return ring_.popAll([this](const Entry& entry) { write(entry.address, entry.value); });
}

void ParameterLog::write(AUParameterAddress address, AUValue value)
{
    char line[128];
    const int length = std::snprintf(line, sizeof line, "unit received parameter : address:%llu, value:%f\n",
                                     static_cast<unsigned long long>(address), static_cast<double>(value));
    if (length <= 0)
        return;
    // snprintf returns the length the whole line would have had, so a line over 127 characters is
    // cut to what the buffer holds, without the terminator.
    const std::string_view text(line,
                                std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
    if (sink_)
        sink_(text);
    else
        Console::shared().write(text);
}
