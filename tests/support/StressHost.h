#pragma once
// A host that drives an audio unit the hostile ways real hosts do: it formats the unit's busses
// at a rate, sets the frame limit, allocates, deallocates and resets, and renders blocks of any
// size through the unit's render callback with a FakeHost source behind the pull callback, into
// a GuardedBufferList offered as separate memory, null data or in place (the pull writes into
// the output buffers themselves). Each render runs with the calling thread armed for the
// allocation counter, and checkBlock() judges what a good block must be: finite, no subnormal
// samples, |y| <= 1 when asked, canaries intact.
//
// Threads: everything on one test thread, which is also the render thread (the render callback
// is called directly). Owns nothing of the unit but a reference.

#include "tests/support/AllocationCounter.h"
#include "tests/support/FakeHost.h"
#include "tests/support/GuardedBufferList.h"

#include "platform/audio/AUAudioUnit.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace yoxtest
{

class StressHost
{
public:
    enum class Output
    {
        separate,
        null,
        inPlace,
    };

    StressHost(std::shared_ptr<platform::AUAudioUnit> unit, std::vector<float> left, std::vector<float> right,
               platform::AUAudioFrameCount capacity = 4096)
        : source(std::move(left), std::move(right)), out(capacity), unit_(std::move(unit))
    {
    }

    // Deallocates, formats both busses at `rate` with two channels, sets the frame limit and
    // allocates again; true on success (the error is filled in otherwise).
    bool configure(double rate, platform::AUAudioFrameCount maximumFrames,
                   platform::AudioUnitError* error = nullptr)
    {
        if (unit_->renderResourcesAllocated())
            unit_->deallocateRenderResources();
        const platform::AVAudioFormat format(rate, 2);
        for (const auto& busses : {unit_->inputBusses(), unit_->outputBusses()})
        {
            if (busses && busses->count() > 0 &&
                !busses->objectAtIndexedSubscript(0)->setFormat(format, error))
                return false;
        }
        unit_->setMaximumFramesToRender(maximumFrames);
        if (!unit_->allocateRenderResources(error))
            return false;
        block_ = unit_->renderBlock();
        sampleTime = 0.0;
        return true;
    }

    // One render call of `frames` on output bus `bus` with the given event list; the output list
    // is laid out first (see GuardedBufferList::prepare; in place points the pull at the output
    // buffers). Counts the armed allocations and frees of the call.
    platform::AUAudioUnitStatus render(platform::AUAudioFrameCount frames, Output output = Output::separate,
                                       const platform::AURenderEvent* events = nullptr,
                                       FakeHost::Delivery delivery = FakeHost::Delivery::copyIntoList,
                                       platform::NSInteger bus = 0)
    {
        out.prepare(frames, output == Output::null ? GuardedBufferList::Output::null
                                                   : GuardedBufferList::Output::separate);
        if (output == Output::inPlace)
        {
            source.setRepointTarget(out.channelData(0), out.channelData(1));
            if (delivery == FakeHost::Delivery::copyIntoList)
                delivery = FakeHost::Delivery::repointList;
        }
        else
        {
            source.setRepointTarget(nullptr, nullptr);
        }
        pull_ = source.pullBlock(delivery);
        return renderPrepared(frames, events, bus);
    }

    // A render call into the list as it stands (a test laid it out with out.prepare()).
    platform::AUAudioUnitStatus renderPrepared(platform::AUAudioFrameCount frames,
                                               const platform::AURenderEvent* events = nullptr,
                                               platform::NSInteger bus = 0,
                                               const platform::AudioTimeStamp* timestamp = nullptr)
    {
        if (!pull_)
            pull_ = source.pullBlock();
        platform::AudioTimeStamp time{sampleTime};
        platform::AudioUnitRenderActionFlags flags = 0;
        platform::AUAudioUnitStatus status = 0;
        {
            const ArmedAllocationScope counted;
            {
                const ArmedThreadScope armed;
                status = block_(&flags, timestamp != nullptr ? timestamp : &time, frames, bus, &out.list,
                                events, pull_);
            }
            allocations += counted.allocations();
            frees += counted.frees();
        }
        ++calls;
        if (status == platform::noErr)
            sampleTime += frames;
        return status;
    }

    // The first fault of the block just rendered, or empty: non-finite (unless allowed) or
    // subnormal samples, |y| above `ceiling` (when > 0), damaged canaries.
    std::string checkBlock(platform::AUAudioFrameCount frames, float ceiling,
                           bool allowNonFinite = false) const
    {
        if (!out.canariesIntact())
            return "a canary around the output buffers was overwritten";
        for (uint32_t c = 0; c < 2; ++c)
        {
            const float* data = out.renderedData(c);
            if (data == nullptr)
                return "output channel " + std::to_string(c) + " has no data";
            for (uint32_t i = 0; i < frames; ++i)
            {
                const float y = data[i];
                if (!std::isfinite(y))
                {
                    if (allowNonFinite)
                        continue;
                    return "non-finite sample in channel " + std::to_string(c) + " at " + std::to_string(i);
                }
                if (std::fpclassify(y) == FP_SUBNORMAL)
                    return "subnormal sample in channel " + std::to_string(c) + " at " + std::to_string(i);
                if (ceiling > 0.0f && std::fabs(y) > ceiling)
                    return "|y| = " + std::to_string(std::fabs(y)) + " above " + std::to_string(ceiling) +
                           " in channel " + std::to_string(c) + " at " + std::to_string(i);
            }
        }
        return {};
    }

    // The rendered samples of a channel as a vector (for comparisons).
    std::vector<float> rendered(uint32_t channel, platform::AUAudioFrameCount frames) const
    {
        const float* data = out.renderedData(channel);
        return std::vector<float>(data, data + frames);
    }

    const std::shared_ptr<platform::AUAudioUnit>& unit() const { return unit_; }

    FakeHost source;
    GuardedBufferList out;
    double sampleTime = 0.0;
    uint64_t calls = 0;
    uint64_t allocations = 0; // on the render thread, during render calls
    uint64_t frees = 0;

private:
    std::shared_ptr<platform::AUAudioUnit> unit_;
    platform::AUInternalRenderBlock block_;
    platform::AURenderPullInputBlock pull_;
};

} // namespace yoxtest
