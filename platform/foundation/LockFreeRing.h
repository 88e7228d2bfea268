#pragma once
// A fixed ring of entries from one writer to one reader, for handing records off a real-time
// thread: push never locks, allocates or waits; when the ring is full the entry is dropped and
// counted. The ring holds Capacity - 1 entries at most.
//
// Threads: push on one thread at a time (the writer); popAll on one thread at a time (the reader,
// which serialises its own calls if several threads may drain); dropped on any.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform
{

template <typename Entry, std::size_t Capacity> class LockFreeRing
{
    static_assert(Capacity >= 2, "a ring needs room for one entry and the gap");

public:
    LockFreeRing() = default;
    LockFreeRing(const LockFreeRing&) = delete;
    LockFreeRing& operator=(const LockFreeRing&) = delete;

    // Writer. False (and counted as dropped) when the ring is full.
    bool push(const Entry& entry) noexcept
    {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t next = (tail + 1) % Capacity;
        if (next == head_.load(std::memory_order_acquire))
        {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        entries_[tail] = entry;
        tail_.store(next, std::memory_order_release);
        return true;
    }

    // Reader. Hands each waiting entry to `take`, oldest first, freeing its place before the call;
    // returns how many.
    template <typename Take> std::size_t popAll(Take&& take)
    {
        std::size_t taken = 0;
        std::size_t head = head_.load(std::memory_order_relaxed);
        while (head != tail_.load(std::memory_order_acquire))
        {
            const Entry entry = entries_[head];
            head = (head + 1) % Capacity;
            head_.store(head, std::memory_order_release);
            take(entry);
            ++taken;
        }
        return taken;
    }

    // Reader (or a quiet writer). True when nothing waits.
    bool empty() const
    {
        return head_.load(std::memory_order_relaxed) == tail_.load(std::memory_order_acquire);
    }

    // Any thread. Entries lost to a full ring.
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    std::array<Entry, Capacity> entries_{};
    std::atomic<std::size_t> head_{0}; // next entry to take (reader)
    std::atomic<std::size_t> tail_{0}; // next entry to fill (writer)
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace platform
