#pragma once
// An output buffer list for hostile render tests: up to three channels, each with guard samples
// (canaries) right before its first sample and right after the frames of the current call, so a
// write outside the call's frames shows. The list can offer its buffers as the host's own
// memory (separate), as null data (the unit points them at its own memory) or with the byte
// size or buffer count a test chooses.
//
// prepare() (allocates nothing) lays the list out again before every render, since a unit may
// repoint it; canariesIntact() checks the guards. One thread at a time.

#include "platform/audio/AudioRecords.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace yoxtest
{

class GuardedBufferList
{
public:
    enum class Output
    {
        separate, // the list points at the host's guarded memory
        null,     // every buffer's data is null
    };

    static constexpr uint32_t kGuardSamples = 64;
    static constexpr uint32_t kCanaryBits = 0x7FA5A5A5u; // a NaN no arithmetic produces
    static constexpr uint32_t kMaxChannels = 3;

    explicit GuardedBufferList(uint32_t maxFrames) : maxFrames_(maxFrames)
    {
        for (auto& memory : memory_)
            memory.assign(size_t{kGuardSamples} + maxFrames + kGuardSamples, 0.0f);
    }
    GuardedBufferList(const GuardedBufferList&) = delete;
    GuardedBufferList& operator=(const GuardedBufferList&) = delete;

    // Lays out `channels` buffers for a call of `frames` (<= maxFrames), declaring
    // `declaredFrames` frames each (the call's by default), and refreshes the canaries.
    void prepare(uint32_t frames, Output output = Output::separate, uint32_t channels = 2,
                 int64_t declaredFrames = -1)
    {
        frames_ = frames;
        list = platform::AudioBufferList{};
        list.mNumberBuffers = channels;
        const uint32_t declared = static_cast<uint32_t>(declaredFrames < 0 ? frames : declaredFrames);
        for (uint32_t c = 0; c < kMaxChannels; ++c)
        {
            float* data = channelData(c);
            for (uint32_t i = 0; i < kGuardSamples; ++i)
            {
                data[-1 - static_cast<int64_t>(i)] = canary();
                data[frames + i] = canary();
            }
        }
        for (uint32_t c = 0; c < channels && c < kMaxChannels; ++c)
        {
            float* data = channelData(c);
            list.mBuffers[c] = {1, declared * static_cast<uint32_t>(sizeof(float)),
                                output == Output::null ? nullptr : data};
        }
    }

    // The host's memory of a channel (where the first sample of a separate buffer is).
    float* channelData(uint32_t channel) { return memory_[channel].data() + kGuardSamples; }
    // The samples a render left: those the list points at now (the unit's memory for null data).
    const float* renderedData(uint32_t channel) const
    {
        return static_cast<const float*>(list.mBuffers[channel].mData);
    }

    bool canariesIntact() const
    {
        for (uint32_t c = 0; c < kMaxChannels; ++c)
        {
            const float* data = memory_[c].data() + kGuardSamples;
            for (uint32_t i = 0; i < kGuardSamples; ++i)
            {
                if (!isCanary(data[-1 - static_cast<int64_t>(i)]) || !isCanary(data[frames_ + i]))
                    return false;
            }
        }
        return true;
    }

    uint32_t maxFrames() const { return maxFrames_; }

    platform::AudioBufferList list;

    static float canary() { return std::bit_cast<float>(kCanaryBits); }
    static bool isCanary(float value) { return std::bit_cast<uint32_t>(value) == kCanaryBits; }

private:
    uint32_t maxFrames_;
    uint32_t frames_ = 0;
    std::vector<float> memory_[kMaxChannels];
};

} // namespace yoxtest
