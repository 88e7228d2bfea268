#pragma once
// Where the kernel's parameter lines go: "unit received parameter : address:%llu, value:%f\n".
//
// A parameter set from a control thread is printed at once, on that thread (print). A parameter
// event handled on the render thread must not print there (the console locks and writes): it is
// queued without locking or allocating (post) and printed later, in order, by drain on a
// non-render thread. When the queue is full, further render-thread lines are counted as dropped.
//
// Lines go to the sink, by default the process console.

#include "platform/audio/AudioRecords.h"
#include "platform/foundation/LockFreeRing.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

class ParameterLog
{
public:
    using LineSink = std::function<void(std::string_view line)>;
    static constexpr std::size_t kCapacity = 1024; // queued render-thread lines

    ParameterLog() = default;
    ParameterLog(const ParameterLog&) = delete;
    ParameterLog& operator=(const ParameterLog&) = delete;

    // Control threads. Prints the queued lines, then this one.
    void print(platform::AUParameterAddress address, platform::AUValue value);
    // Render thread only. Queues the line; never blocks or allocates.
    void post(platform::AUParameterAddress address, platform::AUValue value) noexcept;
    // Control threads. Prints the queued lines in order; returns how many.
    std::size_t drain();

    // Control threads. Replaces the sink; an empty sink restores the console.
    void setSink(LineSink sink);
    // Any. Render-thread lines lost to a full queue since construction.
    std::uint64_t dropped() const { return ring_.dropped(); }

private:
    struct Entry
    {
        platform::AUParameterAddress address;
        platform::AUValue value;
    };

    void write(platform::AUParameterAddress address, platform::AUValue value); // with printMutex_ held
    std::size_t drainLocked();

    platform::LockFreeRing<Entry, kCapacity> ring_;
    std::mutex printMutex_; // taken only off the render thread
    LineSink sink_;
};
