/*
 * Drives the gate kernel adapter through its render entry point for the benchmark. The constructor
 * sets every parameter to its default and then applies the settings. It silences console and
 * render-log output, prepares up to 64 threshold events, allocates resources for 4096-frame blocks
 * at 48 kHz, and picks one of two pull callbacks. Each render() call points the feed at the
 * caller's signal, builds the output list, schedules the events, renders, and advances the sample
 * time. The result pointers follow the buffers the adapter reports back.
 */
#include "AdapterRenderer.h"
#include "kernel/GateParameters.h"

#include "platform/audio/AUParameter.h"
#include "platform/foundation/Console.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace yoxbench
{

namespace
{

// The most frames one render call may carry: both output buffers and the adapter's maximum are
// sized to it, and BlockBenchmark clamps its blocks to the same 4096.
constexpr std::uint32_t kLargestBlock = 4096;

// Wraps the address in an AUParameter and hands it to the adapter, so every write below goes
// through the adapter's own parameter path.
void setParameter(YOX_Gate_ExtensionDSPKernelAdapter& adapter, platform::AUParameterAddress address,
                  float value)
{
    const platform::AUParameter parameter(address);
    adapter.setParameter(parameter, value);
}

} // namespace

AdapterRenderer::AdapterRenderer(const Settings& settings)
    : adapter_(YOX_Gate_ExtensionDSPKernelAdapter::create()), outLeft_(kLargestBlock, 0.0f),
      outRight_(kLargestBlock, 0.0f), resultLeft_(outLeft_.data()), resultRight_(outRight_.data()),
      inPlace_(settings.inPlace), eventsPerBlock_(std::clamp(settings.eventsPerBlock, 0, kMaxEventsPerBlock))
{
    // The kernel prints every parameter it receives; keep the benchmark output readable.
    platform::Console::shared().setSink([](std::string_view) {});
    // Defaults come first, so the mode, filter and bypass settings below override them.
    for (const GateParameterInfo& parameter : kGateParameters)
        setParameter(*adapter_, parameter.address, parameter.defaultValue);
    setParameter(*adapter_, kGateMode, static_cast<float>(settings.mode));
    if (settings.keyFilter)
    {
        setParameter(*adapter_, kGateInputFilterHP, 0.5f);
        setParameter(*adapter_, kGateInputFilterLP, 0.8f);
    }
    if (settings.parameterBypass)
        setParameter(*adapter_, kGateBypass, 1.0f);
    // Clears the sink set above once the parameter writes are done.
    platform::Console::shared().setSink({});
    // Lines of render-thread events queue up until drained, which nothing here does: once the
    // queue is full they are counted as dropped, at about the cost of queueing them.
    adapter_->kernel().renderLog().setSink([](std::string_view) {});
    adapter_->kernel().setFusedLoops(settings.fusedLoops);
    // Every event targets the threshold with its default value, so event handling is exercised
    // without changing the gate's behaviour.
    for (int i = 0; i < eventsPerBlock_; ++i)
    {
        events_[i].parameter = platform::AUParameterEvent{};
        events_[i].parameter.parameterAddress = kGateThreshold; // at the value it has
        events_[i].parameter.value = kGateParameters[kGateThreshold].defaultValue;
    }

    // Set before allocation so that the resources allocated next match the largest block.
    adapter_->setMaximumFramesToRender(kLargestBlock);
    adapter_->allocateRenderResources();
    adapter_->setSamplerate(48000.0f);
    adapter_->reset();
    adapter_->setBypass(settings.hostBypass);

    if (inPlace_)
        pull_ = platform::AURenderPullInputBlock(
            [feed = &feed_](platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*,
                            platform::AUAudioFrameCount frames, platform::NSInteger,
                            platform::AudioBufferList* input) -> platform::AUAudioUnitStatus
            {
                // Returns kAudio_ParamError, rather than copying past a buffer's end, when there
                // are fewer than two buffers or either one is too small for the block.
                if (input == nullptr || input->mNumberBuffers < 2 ||
                    input->mBuffers[0].mDataByteSize < frames * sizeof(float) ||
                    input->mBuffers[1].mDataByteSize < frames * sizeof(float))
                    return platform::kAudio_ParamError;
                // Reads feed_, which render() has already pointed at this block's input before
                // calling the adapter.
                std::memcpy(input->mBuffers[0].mData, feed->left, frames * sizeof(float));
                std::memcpy(input->mBuffers[1].mData, feed->right, frames * sizeof(float));
                return platform::noErr;
            });
    else
        pull_ = pullPointingAt(&feed_);
}

void AdapterRenderer::render(const float* left, const float* right, std::uint32_t frames)
{
    // The pull callback reads feed_ during adapter_->render, so it must be set first.
    feed_ = {left, right};
    output_.mNumberBuffers = 2;
    // Each buffer is declared with one channel and the byte size of the largest block. In place,
    // the null data asks the adapter to supply its own buffer.
    output_.mBuffers[0] = {1, kLargestBlock * sizeof(float), inPlace_ ? nullptr : outLeft_.data()};
    output_.mBuffers[1] = {1, kLargestBlock * sizeof(float), inPlace_ ? nullptr : outRight_.data()};
    platform::AudioUnitRenderActionFlags flags = 0;
    const platform::AUAudioUnitStatus status =
        adapter_->render(&flags, timestamp_, frames, 0, &output_, scheduleEvents(frames), pull_);
    // Only the first non-noErr status is kept, for failure() to report after the run.
    if (status != platform::noErr && firstFailure_ == platform::noErr)
        firstFailure_ = status;
    // After a failed call, the result pointers keep the previous block's buffers.
    if (status == platform::noErr)
    {
        resultLeft_ = static_cast<const float*>(output_.mBuffers[0].mData);
        resultRight_ = static_cast<const float*>(output_.mBuffers[1].mData);
    }
    // The sample time advances even after a failure, so event times keep moving forward.
    timestamp_.mSampleTime += frames;
}

const platform::AURenderEvent* AdapterRenderer::scheduleEvents(std::uint32_t frames)
{
    if (eventsPerBlock_ == 0)
        return nullptr;
    const auto start = static_cast<platform::AUEventSampleTime>(timestamp_.mSampleTime);
    for (int i = 0; i < eventsPerBlock_; ++i)
    {
        // Multiplies before dividing, so integer division spreads the events evenly: 256 frames
        // and 3 events give offsets 0, 85 and 170 from the block start.
        events_[i].parameter.eventSampleTime =
            start + static_cast<platform::AUEventSampleTime>(i) * frames /
                        static_cast<platform::AUEventSampleTime>(eventsPerBlock_);
        // Chains the events into a list that ends at the last one.
        events_[i].parameter.next = i + 1 < eventsPerBlock_ ? &events_[i + 1] : nullptr;
    }
    return &events_[0];
}

std::string AdapterRenderer::failure() const
{
    // An empty string means no failure; BlockBenchmark tests for emptiness.
    if (firstFailure_ == platform::noErr)
        return {};
    return "render returned status " + std::to_string(firstFailure_);
}

} // namespace yoxbench
