#pragma once
// The sound between the host and its sound-output program: a single-producer single-consumer ring of
// stereo float frames in shared memory (a memfd the host makes and hands over at start, see
// OutputProtocol.h). The host's render thread writes whole periods; the program's process callback
// takes one period a call and plays silence for what the ring does not hold.
//
// Counters, not pointers: `written` (the producer's) and `read` (the consumer's) count frames since
// the ring was made and only grow; a frame's place is its count modulo kCapacity. Each side trusts
// the other's counter only within the ring: a consumer never takes more than kCapacity frames past
// its own count, a producer never sees more room than the ring has. So a misbehaving peer can spoil
// the sound, never reach outside the mapping. The producer's room is counted from the consumer's own
// count alone (never from `skipTo`), so frames the consumer may still be copying are never
// overwritten; consumerCountSane() tells a producer whether that count is one an honest consumer
// could have.
//
// `producing` and `skipTo`: the producer's Play and Stop. At Stop the consumer drops what lies before
// `skipTo` at its next call, so that Stop is heard at once rather than after the frames still queued;
// silence while the producer plays counts as an underrun.
//
// Real time: every operation is a few atomic loads and stores and a copy; nothing allocates, locks
// or waits. The atomics are lock-free and address-free, so they work across the two processes.
//
// Threads: the producer calls room, write, startProducing and stopProducing on one thread; the consumer calls
// take on one thread; the counters may be read anywhere.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace platform::output
{

struct OutputRing
{
    static constexpr uint32_t kMagic = 0x52584F59; // "YOXR" in memory order
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kChannels = 2;
    // Frames per channel: four of JACK's largest periods (8192), a power of two.
    static constexpr uint32_t kCapacity = 32768;

    uint32_t magic = kMagic;
    uint32_t version = kVersion;
    uint32_t capacity = kCapacity;
    uint32_t channels = kChannels;
    alignas(64) std::atomic<uint64_t> written{0}; // producer
    alignas(64) std::atomic<uint64_t> skipTo{0};  // producer
    std::atomic<uint32_t> producing{0};           // producer: 1 while it plays (sound is due)
    alignas(64) std::atomic<uint64_t> read{0};    // consumer
    std::atomic<uint64_t> served{0};   // consumer: frames its callbacks ran through, silence included
    std::atomic<uint64_t> underrun{0}; // consumer: frames it had to play as silence while sound was due
    alignas(64) float samples[kChannels][kCapacity] = {};

    static_assert(std::atomic<uint64_t>::is_always_lock_free, "the ring's counters cross processes");
    static_assert((kCapacity & (kCapacity - 1)) == 0, "a power of two");

    // True when the mapping holds a ring this code can use (the consumer checks a ring it was given).
    bool valid() const
    {
        return magic == kMagic && version == kVersion && capacity == kCapacity && channels == kChannels;
    }

    // --- producer ---------------------------------------------------------------------------------

    // Frames queued and still to be heard (what a stop dropped is not, taken or not): what the
    // producer keeps topped up.
    uint32_t queued() const
    {
        const uint64_t w = written.load(std::memory_order_relaxed);
        const uint64_t r =
            std::max(read.load(std::memory_order_acquire), skipTo.load(std::memory_order_relaxed));
        return r >= w ? 0 : static_cast<uint32_t>(std::min<uint64_t>(w - r, kCapacity));
    }
    // Frames that may be written: what the consumer has acknowledged taking, and nothing else.
    uint32_t room() const
    {
        const uint64_t w = written.load(std::memory_order_relaxed);
        const uint64_t r = read.load(std::memory_order_acquire);
        return r > w || w - r > kCapacity ? 0 : static_cast<uint32_t>(kCapacity - (w - r));
    }
    // Whether the consumer's count is one an honest consumer could have, given `lastSeen` (its count
    // at the producer's previous look; 0 at first): never behind it, never past what was written.
    // `now` gets the count looked at.
    bool consumerCountSane(uint64_t lastSeen, uint64_t& now) const
    {
        now = read.load(std::memory_order_acquire);
        return now >= lastSeen && now <= written.load(std::memory_order_relaxed);
    }

    // Appends `frames` frames (at most room()) of the channels given.
    void write(const float* const* channels, uint32_t frames)
    {
        frames = std::min(frames, room());
        const uint64_t w = written.load(std::memory_order_relaxed);
        for (uint32_t c = 0; c < kChannels; ++c)
            copyIn(samples[c], channels[c], w, frames);
        written.store(w + frames, std::memory_order_release);
    }

    // Play: sound is due from now on (an empty ring is an underrun).
    void startProducing() { producing.store(1, std::memory_order_release); }
    // Stop: what is queued is dropped at the consumer's next call, and silence is what is due.
    void stopProducing()
    {
        producing.store(0, std::memory_order_release);
        skipTo.store(written.load(std::memory_order_relaxed), std::memory_order_release);
    }

    // --- consumer ---------------------------------------------------------------------------------

    // Fills `frames` frames of each channel: the queued frames first, silence for the rest (counted
    // as an underrun while the producer plays). Returns the frames taken.
    uint32_t take(float* const* channels, uint32_t frames)
    {
        const bool due = producing.load(std::memory_order_acquire) != 0;
        uint64_t r = read.load(std::memory_order_relaxed);
        const uint64_t skip = skipTo.load(std::memory_order_acquire);
        const uint64_t w = written.load(std::memory_order_acquire);
        if (skip > r && skip <= w)
            r = skip;
        const uint64_t available = w > r ? std::min<uint64_t>(w - r, kCapacity) : 0;
        const auto taken = static_cast<uint32_t>(std::min<uint64_t>(available, frames));
        for (uint32_t c = 0; c < kChannels; ++c)
        {
            copyOut(channels[c], samples[c], r, taken);
            std::fill(channels[c] + taken, channels[c] + frames, 0.0f);
        }
        read.store(r + taken, std::memory_order_release);
        served.fetch_add(frames, std::memory_order_relaxed);
        if (due && taken < frames)
            underrun.fetch_add(frames - taken, std::memory_order_relaxed);
        return taken;
    }

private:
    static void copyIn(float* ring, const float* from, uint64_t at, uint32_t frames)
    {
        const uint32_t start = static_cast<uint32_t>(at & (kCapacity - 1));
        const uint32_t first = std::min(frames, kCapacity - start);
        std::memcpy(ring + start, from, first * sizeof(float));
        std::memcpy(ring, from + first, (frames - first) * sizeof(float));
    }
    static void copyOut(float* to, const float* ring, uint64_t at, uint32_t frames)
    {
        const uint32_t start = static_cast<uint32_t>(at & (kCapacity - 1));
        const uint32_t first = std::min(frames, kCapacity - start);
        std::memcpy(to, ring + start, first * sizeof(float));
        std::memcpy(to + first, ring, (frames - first) * sizeof(float));
    }
};

} // namespace platform::output
