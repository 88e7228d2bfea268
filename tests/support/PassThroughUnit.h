#pragma once
// A test audio unit for the engine: pulls its input bus and writes it, times a gain, to its
// output. It records what the engine handed it (channel counts, frames, allocations, resets) and can be
// told to answer an error instead. Optionally lists channel capabilities and MIDI output names.
// A test may look into each render call after its pull (record its time, or hold it there as a
// stalled plug-in would), and counts render resources allocated or freed while a call is inside.

#include "platform/audio/AUAudioUnit.h"

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace yoxtest
{

class PassThroughUnit : public platform::AUAudioUnit
{
public:
    static std::shared_ptr<PassThroughUnit>
    create(std::optional<std::vector<platform::NSInteger>> capabilities = {},
           std::vector<std::string> midiNames = {})
    {
        auto unit = std::shared_ptr<PassThroughUnit>(new PassThroughUnit());
        unit->capabilities_ = std::move(capabilities);
        unit->midiNames_ = std::move(midiNames);
        unit->initBase({platform::fourcc("aufx"), platform::fourcc("pass"), platform::fourcc("Yoxt"), 0, 0},
                       0, nullptr);
        return unit;
    }
    std::shared_ptr<platform::AUAudioUnitBusArray> inputBusses() const override { return inputs_; }
    std::shared_ptr<platform::AUAudioUnitBusArray> outputBusses() const override { return outputs_; }
    std::optional<std::vector<platform::NSInteger>> channelCapabilities() const override
    {
        return capabilities_;
    }
    std::vector<std::string> MIDIOutputNames() const override { return midiNames_; }

    std::atomic<float> gain{1.0f};
    std::atomic<bool> failing{false};
    std::atomic<uint32_t> channelsSeen{0}; // buffers in the list the unit's pull got
    std::atomic<int> allocations{0};
    std::atomic<int> resets{0};
    std::atomic<int64_t> framesRendered{0};
    // Render resources allocated or freed while a render call was inside the unit.
    std::atomic<int> changesWhileRendering{0};
    // Render thread, after each pull that succeeded. Set it before the unit renders.
    std::function<void(const platform::AudioTimeStamp&, platform::AUAudioFrameCount)> afterPull;

    platform::AUInternalRenderBlock internalRenderBlock() override
    {
        return
            [this](platform::AudioUnitRenderActionFlags* flags, const platform::AudioTimeStamp* time,
                   platform::AUAudioFrameCount frames, platform::NSInteger, platform::AudioBufferList* output,
                   const platform::AURenderEvent*, const platform::AURenderPullInputBlock& pull)
        {
            if (failing.load())
                return platform::kAudioUnitErr_NoConnection;
            rendering_.store(true);
            const platform::OSStatus status = pull(flags, time, frames, 0, output);
            if (status == platform::noErr && afterPull)
                afterPull(*time, frames);
            rendering_.store(false);
            if (status != platform::noErr)
                return status;
            channelsSeen.store(output->mNumberBuffers);
            for (uint32_t c = 0; c < output->bufferCount(); ++c)
            {
                auto* samples = static_cast<float*>(output->mBuffers[c].mData);
                for (platform::AUAudioFrameCount i = 0; i < frames; ++i)
                    samples[i] *= gain.load();
            }
            framesRendered.fetch_add(frames);
            return platform::noErr;
        };
    }

    void reset() override { resets.fetch_add(1); }

protected:
    bool internalAllocateRenderResources(platform::AudioUnitError*) override
    {
        allocations.fetch_add(1);
        changesWhileRendering.fetch_add(rendering_.load() ? 1 : 0);
        return true;
    }
    void internalDeallocateRenderResources() override
    {
        changesWhileRendering.fetch_add(rendering_.load() ? 1 : 0);
    }

private:
    PassThroughUnit() = default;
    std::optional<std::vector<platform::NSInteger>> capabilities_;
    std::vector<std::string> midiNames_;
    std::atomic<bool> rendering_{false};
    std::shared_ptr<platform::AUAudioUnitBusArray> inputs_ = platform::AUAudioUnitBusArray::make(
        platform::AUAudioUnitBusType::input,
        {platform::AUAudioUnitBus::make(platform::AVAudioFormat(48000.0, 2))});
    std::shared_ptr<platform::AUAudioUnitBusArray> outputs_ = platform::AUAudioUnitBusArray::make(
        platform::AUAudioUnitBusType::output,
        {platform::AUAudioUnitBus::make(platform::AVAudioFormat(48000.0, 2))});
};

} // namespace yoxtest
