// Render resources, the render callback and the pull-input callback through which the final
// limiter reads the gate's output.

#include "unit/YOX_Gate_Extension_AudioUnit.h"

#include "unit/DescriptionText.h"

#include "kernel/DenormalGuard.h"
#include "kernel/GateParameters.h"
#include "platform/audio/BufferListShape.h"

#include <algorithm>

using namespace platform;

namespace
{

constexpr AVAudioChannelCount kChannels = YOX_Gate_Extension_DSPKernel::kChannelCount;

// The host's output list: exactly the buffers the gate writes, each large enough for the call or
// null (the adapter points it at its input buffer).
constexpr BufferListShape kOutputShape{kChannels, kChannels, kChannels};
// The render thread's error lines, with the status.
constexpr const char* kKernelProblem = "AUExtension::ERROR: We have a problem with the kernel! %.0f";
constexpr const char* kWrappedUnitProblem =
    "AUExtension::ERROR: We have a problem with the wrapped unit! %.0f";

} // namespace

bool YOX_Gate_Extension_AudioUnit::internalAllocateRenderResources(AudioUnitError* error)
{
    debugprint("AUExtension::allocateRenderResources()");
    renderable_.store(false, std::memory_order_relaxed);
    const auto limiter = wrapped();

    // The gate writes two channels into the host's list: a format of any other width would have
    // it write past the host's buffers.
    const AVAudioChannelCount hostChannels =
        limiter->outputBusses()->objectAtIndexedSubscript(0)->format().channelCount();
    if (hostChannels != kChannels)
    {
        const std::string reason =
            "The plug-in renders 2 channels; the output format has " + std::to_string(hostChannels) + ".";
        debugprint("AUExtension::ERROR: " + reason);
        if (error != nullptr)
            *error = AudioUnitError{kAudioUnitErr_FormatNotSupported, reason};
        return false;
    }

    const auto busses = outputBusses();
    for (const auto& bus : busses->busses())
        bus->setShouldAllocateBuffer(true);

    kernelAdapter_->allocateRenderResources();
    setSamplerate();
    kernelAdapter_->reset();

    const auto handOver = [this](std::string_view name, bool defined)
    {
        debugprint(defined
                       ? "AUExtension: The property '" + std::string(name) + "' is defined."
                       : "AUExtension: WARNING: The property '" + std::string(name) + "' is NOT defined.");
    };
    kernelAdapter_->setAUHostMusicalContextBlock(musicalContextBlock());
    handOver("musicalContextBlock", static_cast<bool>(musicalContextBlock()));
    kernelAdapter_->setAUHostTransportStateBlock(transportStateBlock());
    handOver("transportStateBlock", static_cast<bool>(transportStateBlock()));
    kernelAdapter_->setAUScheduleMIDIEventBlock(scheduleMIDIEventBlock());
    handOver("scheduleMIDIEventBlock", static_cast<bool>(scheduleMIDIEventBlock()));
    const AUMIDIOutputEventBlock midiOut = MIDIOutputEventBlock();
    {
        std::lock_guard lock(stateMutex_);
        kernelAdapter_->setAUMIDIOutputEventBlock(midiOut);
    }
    handOver("midiOutputEventBlock", static_cast<bool>(MIDIOutputEventBlock()));

    const auto limiterInput = limiter->inputBusses()->objectAtIndexedSubscript(0);
    const auto limiterOutput = limiter->outputBusses()->objectAtIndexedSubscript(0);
    limiterInput->setEnabled(true);
    limiterOutput->setEnabled(true);

    using descriptiontext::doubleText;
    debugprint("AUExtension: Native wrapped unit input samplerate (prior): " +
               doubleText(limiterInput->format().sampleRate()) + ".");
    debugprint("AUExtension: Native wrapped unit output samplerate (prior): " +
               doubleText(limiterOutput->format().sampleRate()) + ".");

    const AVAudioFormat format = outputBusses()->objectAtIndexedSubscript(0)->format();
    AudioUnitError formatError;
    if (!limiterInput->setFormat(format, &formatError) || !limiterOutput->setFormat(format, &formatError))
        debugprint("AUExtension: WARNING: The format could not be set to the wrapped unit: " +
                   formatError.localizedDescription() + ".");

    debugprint("AUExtension: New wrapped unit input samplerate: " +
               doubleText(limiterInput->format().sampleRate()) + ".");
    debugprint("AUExtension: New wrapped unit output samplerate: " +
               doubleText(limiterOutput->format().sampleRate()) + ".");

    if (!limiter->allocateRenderResources(error))
        return false;

    effect_->setAttackTime(0.1);
    effect_->setDecayTime(0.1);
    effect_->setPreGain(-0.01);
    // The limiter starts its first block at these settings instead of ramping to them across that
    // block, so the output does not depend on the size of the first block.
    limiter->reset();
    renderable_.store(true, std::memory_order_release);
    return true;
}

void YOX_Gate_Extension_AudioUnit::internalDeallocateRenderResources()
{
    debugprint("AUExtension::deallocateRenderResources()");
    renderable_.store(false, std::memory_order_relaxed);
    kernelAdapter_->deallocateRenderResources();
    wrapped()->deallocateRenderResources();
}

void YOX_Gate_Extension_AudioUnit::reset()
{
    debugprint("AUExtension::reset()");
    kernelAdapter_->reset();
    wrapped()->reset();
}

void YOX_Gate_Extension_AudioUnit::setSamplerate()
{
    const double rate = wrapped()->outputBusses()->objectAtIndexedSubscript(0)->format().sampleRate();
    kernelAdapter_->setSamplerate(static_cast<float>(rate));
}

AUInternalRenderBlock YOX_Gate_Extension_AudioUnit::internalRenderBlock()
{
    const std::shared_ptr<YOX_Gate_ExtensionDSPKernelAdapter> adapter = kernelAdapter_;
    const AUInternalRenderBlock limiterRender = wrapped()->internalRenderBlock();
    const AURenderPullInputBlock limiterPull = renderPullInputBlock();
    // The MIDI output callback of this moment, handed to the adapter with every call: the render
    // thread reads nothing a host thread may be assigning meanwhile.
    const AUMIDIOutputEventBlock midiOut = MIDIOutputEventBlock();
    // The unit caches this callback, so it holds the unit by its raw pointer: the host keeps the
    // unit alive while it renders.
    YOX_Gate_Extension_AudioUnit* const self = this;
    return [self, adapter, midiOut, limiterRender, limiterPull](
               AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
               AUAudioFrameCount frameCount, NSInteger outputBusNumber, AudioBufferList* outputData,
               const AURenderEvent* realtimeEventListHead, const AURenderPullInputBlock& pullInputBlock)
    {
        return self->render(actionFlags, timestamp, frameCount, outputBusNumber, outputData,
                            realtimeEventListHead, pullInputBlock, *adapter, midiOut, limiterRender,
                            limiterPull);
    };
}

AUAudioUnitStatus YOX_Gate_Extension_AudioUnit::render(
    AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp, AUAudioFrameCount frameCount,
    NSInteger outputBusNumber, AudioBufferList* outputData, const AURenderEvent* realtimeEventListHead,
    const AURenderPullInputBlock& pullInputBlock, YOX_Gate_ExtensionDSPKernelAdapter& adapter,
    const AUMIDIOutputEventBlock& midiOut, const AUInternalRenderBlock& limiterRender,
    const AURenderPullInputBlock& limiterPull)
{
    if (outputBusNumber != 0) // bus 0 is the only one; a negative number names none either
        return kAudioUnitErr_NoConnection;
    if (!renderable_.load(std::memory_order_acquire))
        return kAudioUnitErr_Uninitialized;
    if (outputData == nullptr || !kOutputShape.fits(*outputData, frameCount))
        return kAudioUnitErr_FormatNotSupported;
    if (timestamp == nullptr)
        return kAudio_ParamError;

    // Subnormal numbers are flushed once, here, for the whole call: the gate and the limiter stage.
    const DenormalGuard denormalGuard;
    currentOuputData_.store(outputData, std::memory_order_relaxed);
    // One way into the kernel, pulled or not, with the MIDI output callback captured above.
    const AUAudioUnitStatus status = adapter.renderWith(*timestamp, frameCount, outputData,
                                                        realtimeEventListHead, pullInputBlock, midiOut);

    if (status != noErr)
    {
        // The list may hold nothing the gate wrote (or no data at all): no limiter over it.
        renderLog_->post(kKernelProblem, status);
    }
    else if (adapter.getParameterEx(kGateFinalLimiter) == 1.0f)
    {
        const AUAudioUnitStatus limiterStatus =
            limiterRender(actionFlags, timestamp, frameCount, 0, outputData, nullptr, limiterPull);
        // The gated audio is good either way; only the limiting is missing.
        if (limiterStatus != noErr)
            renderLog_->post(kWrappedUnitProblem, limiterStatus);
    }
    currentOuputData_.store(nullptr, std::memory_order_relaxed);
    return status;
}

AURenderPullInputBlock YOX_Gate_Extension_AudioUnit::renderPullInputBlock()
{
    YOX_Gate_Extension_AudioUnit* const self = this;
    return [self](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount, NSInteger,
                  AudioBufferList* inputData) -> AUAudioUnitStatus
    {
        const AudioBufferList* output = self->currentOuputData_.load(std::memory_order_relaxed);
        if (output == nullptr || inputData == nullptr)
            return noErr;
        const uint32_t count = std::min(output->bufferCount(), inputData->bufferCount());
        for (uint32_t i = 0; i < count; ++i)
        {
            inputData->mBuffers[i].mNumberChannels = output->mBuffers[i].mNumberChannels;
            inputData->mBuffers[i].mDataByteSize = output->mBuffers[i].mDataByteSize;
            inputData->mBuffers[i].mData = output->mBuffers[i].mData;
        }
        return noErr;
    };
}
