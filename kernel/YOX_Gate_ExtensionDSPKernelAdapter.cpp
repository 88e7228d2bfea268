/*
 * Connects an audio unit's render and control calls to the gate kernel and a buffered input bus.
 * Construction builds a 48000 Hz input and output bus at the kernel's channel count and
 * initialises the kernel at that format. allocateRenderResources must run before any render
 * succeeds, since renderBlock returns kAudioUnitErr_Uninitialized while the bus has no input list.
 * render, renderWith and the callback from internalRenderBlock all end in renderBlock, which
 * checks the frame count and output list, pulls or silences the input, points null outputs at the
 * input and hands both lists to the kernel.
 */
#include "kernel/YOX_Gate_ExtensionDSPKernelAdapter.h"

#include "kernel/DenormalGuard.h"
#include "platform/audio/BufferListShape.h"

#include <algorithm>
#include <cstring>

using namespace platform;

namespace
{

constexpr double kSampleRate = 48000.0;
constexpr AVAudioChannelCount kChannels = YOX_Gate_Extension_DSPKernel::kChannelCount;

// Sign-extends before the unsigned conversion, so a negative address such as -1 becomes a value
// far above every parameter address; the kernel ignores it on set and reads it as 0.
AUParameterAddress widen(int32_t address)
{
    return static_cast<AUParameterAddress>(static_cast<int64_t>(address));
}

} // namespace

std::shared_ptr<YOX_Gate_ExtensionDSPKernelAdapter>
YOX_Gate_ExtensionDSPKernelAdapter::create(std::shared_ptr<RenderLog> log)
{
    // Plain new is used because the constructor is private; the adapter must be owned by a
    // shared_ptr for weak_from_this in internalRenderBlock to work.
    return std::shared_ptr<YOX_Gate_ExtensionDSPKernelAdapter>(
        new YOX_Gate_ExtensionDSPKernelAdapter(std::move(log)));
}

YOX_Gate_ExtensionDSPKernelAdapter::YOX_Gate_ExtensionDSPKernelAdapter(std::shared_ptr<RenderLog> log)
{
    _kernel.setRenderLog(std::move(log)); // before init, which makes one when none is given
    const AVAudioFormat format(kSampleRate, kChannels);
    // The kernel takes the format's values, so it runs at 48000 Hz with kChannels channels until
    // allocateRenderResources re-initialises it.
    _kernel.init(static_cast<int>(format.channelCount()), format.sampleRate());
    _inputBus.init(format, kChannels);
    _outputBus = AUAudioUnitBus::make(format);
    _outputBus->setMaximumChannelCount(kChannels);
}

void YOX_Gate_ExtensionDSPKernelAdapter::setParameter(const AUParameter& parameter, AUValue value)
{
    _kernel.setParameter(parameter.address(), value);
}

AUValue YOX_Gate_ExtensionDSPKernelAdapter::valueForParameter(const AUParameter& parameter) const
{
    return _kernel.getParameter(parameter.address());
}

void YOX_Gate_ExtensionDSPKernelAdapter::setParameterEx(int32_t address, AUValue value)
{
    _kernel.setParameter(widen(address), value);
}

AUValue YOX_Gate_ExtensionDSPKernelAdapter::getParameterEx(int32_t address) const
{
    return _kernel.getParameter(widen(address));
}

AUAudioFrameCount YOX_Gate_ExtensionDSPKernelAdapter::maximumFramesToRender() const
{
    return _kernel.getMaximumFramesToRender();
}

void YOX_Gate_ExtensionDSPKernelAdapter::setMaximumFramesToRender(AUAudioFrameCount maximumFrames)
{
    _kernel.setMaximumFramesToRender(maximumFrames);
}

bool YOX_Gate_ExtensionDSPKernelAdapter::shouldBypassEffect() const
{
    return _kernel.getBypassed();
}

void YOX_Gate_ExtensionDSPKernelAdapter::setShouldBypassEffect(bool bypass)
{
    _kernel.setBypassed(bypass);
}

void YOX_Gate_ExtensionDSPKernelAdapter::setBypass(bool bypass)
{
    _kernel.setBypassed(bypass);
}

void YOX_Gate_ExtensionDSPKernelAdapter::allocateRenderResources()
{
    // Set the frame limit before this call: renderBlock rejects any frameCount above the smaller
    // of the kernel's limit and the bus's maxFrames.
    _inputBus.allocateRenderResources(maximumFramesToRender());
    const AVAudioFormat& format = _outputBus->format();
    // Reads the output bus's current format rather than the constructor's; reset then returns the
    // gates, key filters and meters to rest for a fresh stream.
    _kernel.init(static_cast<int>(format.channelCount()), format.sampleRate());
    _kernel.reset();
}

void YOX_Gate_ExtensionDSPKernelAdapter::deallocateRenderResources()
{
    _inputBus.deallocateRenderResources();
}

void YOX_Gate_ExtensionDSPKernelAdapter::reset()
{
    _kernel.reset();
}

void YOX_Gate_ExtensionDSPKernelAdapter::setAUMIDIOutputEventBlock(const AUMIDIOutputEventBlock& block)
{
    // Read by render, and by internalRenderBlock when it builds a callback; a callback already
    // handed out keeps the block it copied.
    _outputEventBlock = block;
}

void YOX_Gate_ExtensionDSPKernelAdapter::setAUHostMusicalContextBlock(const AUHostMusicalContextBlock& block)
{
    // Stored only; no method here reads the musical context, transport state or schedule block.
    _musicalContext = block;
}

void YOX_Gate_ExtensionDSPKernelAdapter::setAUScheduleMIDIEventBlock(const AUScheduleMIDIEventBlock& block)
{
    _scheduleMIDIEventBlock = block;
}

void YOX_Gate_ExtensionDSPKernelAdapter::setAUHostTransportStateBlock(const AUHostTransportStateBlock& block)
{
    _transportStateBlock = block;
}

AUAudioUnitStatus YOX_Gate_ExtensionDSPKernelAdapter::render(AudioUnitRenderActionFlags*,
                                                             const AudioTimeStamp& timestamp,
                                                             AUAudioFrameCount frameCount, NSInteger,
                                                             AudioBufferList* outputData,
                                                             const AURenderEvent* realtimeEventListHead,
                                                             const AURenderPullInputBlock& pullInputBlock)
{
    // The guard spans the whole render, so the kernel runs with subnormals flushed; false lets a
    // missing pull callback mean silent input.
    const DenormalGuard denormalGuard;
    return renderBlock(timestamp, frameCount, outputData, realtimeEventListHead, pullInputBlock,
                       _outputEventBlock, false);
}

AUAudioUnitStatus YOX_Gate_ExtensionDSPKernelAdapter::renderWith(const AudioTimeStamp& timestamp,
                                                                 AUAudioFrameCount frameCount,
                                                                 AudioBufferList* outputData,
                                                                 const AURenderEvent* realtimeEventListHead,
                                                                 const AURenderPullInputBlock& pullInputBlock,
                                                                 const AUMIDIOutputEventBlock& midiOut)
{
    return renderBlock(timestamp, frameCount, outputData, realtimeEventListHead, pullInputBlock, midiOut,
                       false);
}

AUInternalRenderBlock YOX_Gate_ExtensionDSPKernelAdapter::internalRenderBlock()
{
    std::weak_ptr<YOX_Gate_ExtensionDSPKernelAdapter> adapter = weak_from_this();
    // Copied now: the callback uses the MIDI output block set before this call, and a later
    // setAUMIDIOutputEventBlock does not reach it.
    AUMIDIOutputEventBlock midiOut = _outputEventBlock;
    return [adapter, midiOut](AudioUnitRenderActionFlags*, const AudioTimeStamp* timestamp,
                              AUAudioFrameCount frameCount, NSInteger, AudioBufferList* outputData,
                              const AURenderEvent* realtimeEventListHead,
                              const AURenderPullInputBlock& pullInputBlock) -> AUAudioUnitStatus
    {
        const auto self = adapter.lock();
        if (!self)
            return kAudioUnitErr_Uninitialized;
        if (timestamp == nullptr)
            return kAudio_ParamError;
        const DenormalGuard denormalGuard;
        // true makes renderBlock pull even without a pull callback, leaving the status for that
        // case to the bus's pullInput.
        return self->renderBlock(*timestamp, frameCount, outputData, realtimeEventListHead, pullInputBlock,
                                 midiOut, true);
    };
}

AUAudioUnitStatus YOX_Gate_ExtensionDSPKernelAdapter::render2(AUAudioFrameCount frameCount,
                                                              AudioBufferList* outputData)
{
    _kernel.setBuffers(_inputBus.mutableAudioBufferList(), outputData);
    // process2 is empty, so this call only leaves the kernel holding the input list and
    // outputData.
    _kernel.process2(frameCount, 0);
    return noErr;
}

AUAudioUnitStatus YOX_Gate_ExtensionDSPKernelAdapter::renderBlock(
    const AudioTimeStamp& timestamp, AUAudioFrameCount frameCount, AudioBufferList* outputData,
    const AURenderEvent* realtimeEventListHead, const AURenderPullInputBlock& pullInputBlock,
    const AUMIDIOutputEventBlock& midiOut, bool pullRequired)
{
    AudioBufferList* input = _inputBus.mutableAudioBufferList();
    if (input == nullptr)
        return kAudioUnitErr_Uninitialized;
    // The tighter of the two limits wins: with a kernel limit of 1024 and a bus holding 512
    // frames, a 600-frame call returns kAudioUnitErr_TooManyFramesToProcess before any buffer is
    // touched.
    if (frameCount > std::min(_kernel.getMaximumFramesToRender(), _inputBus.maxFrames()))
        return kAudioUnitErr_TooManyFramesToProcess;
    if (outputData == nullptr)
        return kAudio_ParamError;
    // A null output buffer is pointed at the input buffer of the same index; one without such a
    // partner cannot be written. An earlier pull may have left the input list short or pointed
    // elsewhere: the outputs are judged against the bus's own layout, which every pull (and the
    // silence) starts from again.
    if (!fillableFrom(*_inputBus.originalAudioBufferList()).fits(*outputData, frameCount))
        return kAudio_ParamError;

    // A pull callback, when one is given, is always used; internalRenderBlock's callback also
    // pulls without one.
    if (pullInputBlock || pullRequired)
    {
        // The pull gets flags of its own; the host's action flags are not passed on.
        AudioUnitRenderActionFlags pullFlags = 0;
        const AUAudioUnitStatus status =
            _inputBus.pullInput(&pullFlags, timestamp, frameCount, 0, pullInputBlock);
        if (status != noErr)
            return status;
        // The pull may have pointed the list at memory of its own: it must hold the whole call,
        // and a pull that left a buffer without data delivered nothing to gate.
        if (!BufferListShape{}.fits(*input, frameCount))
            return kAudio_ParamError;
    }
    else
    {
        silenceInput(frameCount);
    }

    // Runs after the pull or the silence, so null outputs are pointed at the input the kernel will
    // actually read.
    const AUAudioUnitStatus status = pointNullOutputsAtInput(*outputData, *input, frameCount);
    if (status != noErr)
        return status;
    // The kernel keeps these pointers after the call; the next render or render2 replaces them.
    _kernel.setBuffers(input, outputData);
    _kernel.processWithEvents(timestamp, frameCount, realtimeEventListHead, midiOut);
    return noErr;
}

BufferListShape YOX_Gate_ExtensionDSPKernelAdapter::fillableFrom(const AudioBufferList& input)
{
    return BufferListShape{0, AudioBufferList::kMaxBuffers, input.bufferCount()};
}

AUAudioUnitStatus YOX_Gate_ExtensionDSPKernelAdapter::pointNullOutputsAtInput(
    AudioBufferList& output, const AudioBufferList& input, AUAudioFrameCount frameCount) const
{
    // Every null output needs an input buffer of the same index (the pull may have shortened the
    // input list; every input buffer has data by now); checked before any is pointed.
    if (!fillableFrom(input).fits(output, frameCount))
        return kAudio_ParamError;
    for (uint32_t i = 0; i < output.bufferCount(); ++i)
    {
        AudioBuffer& buffer = output.mBuffers[i];
        if (buffer.mData != nullptr)
            continue;
        // Output and input then share memory, so the kernel skips its copy into the output for
        // this channel and the gate works in place.
        buffer.mData = input.mBuffers[i].mData;
        // Declared exactly the call's length, sizeof(float) bytes a frame: 256 frames of 4-byte
        // floats give 1024 bytes, whatever the input buffer holds beyond that.
        buffer.mDataByteSize = frameCount * static_cast<uint32_t>(sizeof(float));
    }
    return noErr;
}

void YOX_Gate_ExtensionDSPKernelAdapter::silenceInput(AUAudioFrameCount frameCount)
{
    // Without a pull the input is silence: the list is restored to the bus's own buffer first, so
    // nothing a host pointed it at earlier is read.
    _inputBus.prepareInputBufferList();
    AudioBufferList& input = *_inputBus.mutableAudioBufferList();
    for (uint32_t i = 0; i < input.bufferCount(); ++i)
    {
        // Null buffers are skipped; frameCount is within the bus's maxFrames here, because
        // renderBlock checks it before calling this.
        if (input.mBuffers[i].mData != nullptr)
            std::memset(input.mBuffers[i].mData, 0, frameCount * sizeof(float));
    }
}
