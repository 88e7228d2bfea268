#pragma once
// The render callback's error lines: "AUExtension::ERROR: We have a problem with the kernel! <n>"
// and "AUExtension::ERROR: We have a problem with the wrapped unit! <n>".
//
// The render thread must not print (the console locks and writes) nor queue work on the main
// queue (that allocates and locks): it only records which error and its status in a fixed ring,
// without locking or allocating (post). A control thread, normally the main thread's drain
// timer, later hands the recorded lines to the main queue in order (drain), which prints them.
// When the ring is full, further lines are counted as dropped.

#include "platform/audio/AudioRecords.h"
#include "platform/foundation/LockFreeRing.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

class RenderErrorLog
{
public:
    enum class Source : uint8_t
    {
        kernel,
        wrappedUnit,
    };
    static constexpr std::size_t kCapacity = 256;

    RenderErrorLog() = default;
    RenderErrorLog(const RenderErrorLog&) = delete;
    RenderErrorLog& operator=(const RenderErrorLog&) = delete;

    // Render thread only (one writer). Never blocks or allocates.
    void post(Source source, platform::OSStatus status) noexcept;
    // Any thread but the render thread. Queues the recorded lines on the main queue, oldest first;
    // returns how many.
    std::size_t drain();

    // Any thread. Lines lost to a full ring.
    uint64_t dropped() const { return ring_.dropped(); }

private:
    struct Entry
    {
        Source source = Source::kernel;
        platform::OSStatus status = 0;
    };

    platform::LockFreeRing<Entry, kCapacity> ring_;
    std::mutex drainMutex_; // one drain at a time; never taken on the render thread
};
