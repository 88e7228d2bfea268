#include "kernel/YOX_Gate_Extension_DSPKernel.h"
#include "kernel/GateParameters.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

using namespace platform;

namespace
{

float* samplesAt(const AudioBuffer& buffer, AUAudioFrameCount offset)
{
    return buffer.mData ? static_cast<float*>(buffer.mData) + offset : nullptr;
}

// Addresses are below kParameterCount, so the double holds them exactly.
constexpr const char* kParameterLine = "unit received parameter : address:%.0f, value:%f";

} // namespace

YOX_Gate_Extension_DSPKernel::YOX_Gate_Extension_DSPKernel() = default;

void YOX_Gate_Extension_DSPKernel::setRenderLog(std::shared_ptr<RenderLog> shared)
{
    if (shared)
        renderLines = std::move(shared);
}

RenderLog& YOX_Gate_Extension_DSPKernel::controlLog()
{
    if (!renderLines)
        renderLines = RenderLog::make();
    return *renderLines;
}

void YOX_Gate_Extension_DSPKernel::init(int channelCount, double sampleRate)
{
    controlLog(); // the render thread finds a log from now on
    if (std::isfinite(sampleRate) && sampleRate > 0.0 && sampleRate <= FLT_MAX)
        setSamplerate(static_cast<float>(sampleRate));
    numChannels.store(channelCount, std::memory_order_relaxed);
    reset();
}

void YOX_Gate_Extension_DSPKernel::reset()
{
    // Values set since the last segment reach the blocks first, so that the resets below start
    // from the settings as they stand.
    applyPendingParameters();
    // The meters drop to 0 (their hold counters run on).
    follower[0].reset();
    follower[1].reset();
    // The key's mid/side buffers are cleared.
    splitS.reset();
    // The key filter's buffers and stage states are cleared and its edge filters return to cutoff
    // setting 0.5 (its stored edges are kept); then the band opens to 0..1.
    splitB.reset();
    splitB.setCutoff1(0.0f);
    splitB.setCutoff2(1.0f);
    // The slots keep the key band: each edge that has been set since construction is taken up
    // again (with the default band 0..1, or none set yet, this changes nothing).
    if (keyBandSet[0].load(std::memory_order_relaxed))
        splitB.setCutoff1(slot(kGateInputFilterHP));
    if (keyBandSet[1].load(std::memory_order_relaxed))
        splitB.setCutoff2(slot(kGateInputFilterLP));
    // The gates' envelopes and gains return to rest; their coefficients are derived again from
    // the settings they hold (at the current sample rate).
    gate.reset();
}

void YOX_Gate_Extension_DSPKernel::setSamplerate(float rate)
{
    if (!(std::isfinite(rate) && rate > 0.0f))
        return;
    fSamplerate.store(rate, std::memory_order_relaxed);
    follower[0].setSamplerate(rate);
    follower[1].setSamplerate(rate);
    splitB.setSamplerate(rate);
    gate.setSamplerate(rate);
}

void YOX_Gate_Extension_DSPKernel::setParameter(AUParameterAddress address, AUValue value)
{
    if (!storeParameter(address, value))
        return;
    // The render thread derives the blocks' values from the slot at its next segment: it is the
    // only writer of derived state, so no interleaving of writers can leave a block running a
    // value that no slot holds.
    pendingSlots.fetch_or(1u << address, std::memory_order_release);
    controlLog().print(kParameterLine, static_cast<double>(address), static_cast<double>(value));
}

AUValue YOX_Gate_Extension_DSPKernel::getParameter(AUParameterAddress address) const
{
    return address < kParameterCount ? fParameters[address].load(std::memory_order_relaxed) : 0.0f;
}

void YOX_Gate_Extension_DSPKernel::setParameterAutomated(AUParameterAddress address, AUValue value,
                                                         std::int64_t)
{
    if (!storeParameter(address, value))
        return;
    applyParameter(address, value);
    if (renderLines)
        renderLines->post(kParameterLine, static_cast<double>(address), static_cast<double>(value));
}

bool YOX_Gate_Extension_DSPKernel::storeParameter(AUParameterAddress address, AUValue value)
{
    if (address >= kParameterCount || !std::isfinite(value))
        return false;
    fParameters[address].store(value, std::memory_order_relaxed);
    if (address == kGateInputFilterHP || address == kGateInputFilterLP)
        keyBandSet[address - kGateInputFilterHP].store(true, std::memory_order_relaxed);
    return true;
}

void YOX_Gate_Extension_DSPKernel::applyPendingParameters()
{
    if (pendingSlots.load(std::memory_order_relaxed) == 0)
        return;
    // Acquire: each slot read below is at least as new as the store that marked it.
    std::uint32_t pending = pendingSlots.exchange(0, std::memory_order_acquire);
    for (AUParameterAddress address = 0; pending != 0; ++address, pending >>= 1)
    {
        if (pending & 1u)
            applyParameter(address, slot(static_cast<int>(address)));
    }
}

void YOX_Gate_Extension_DSPKernel::applyParameter(AUParameterAddress address, AUValue value)
{
    switch (address)
    {
    case kGateAttack:
        gate.g(0).setAttack(value);
        gate.g(1).setAttack(value);
        break;
    case kGateRelease:
        gate.g(0).setRelease(value);
        gate.g(1).setRelease(value);
        break;
    case kGateThreshold:
        gate.g(0).setThreshold(value);
        gate.g(1).setThreshold(value);
        break;
    case kGateRatio:
        gate.g(0).setRatio(value);
        gate.g(1).setRatio(value);
        break;
    case kGateGain:
        gate.g(0).setTrim(value);
        gate.g(1).setTrim(value);
        break;
    case kGateMix:
        gate.g(0).setMix(value);
        gate.g(1).setMix(value);
        break;
    case kGateAudition:
        gate.g(0).setInvert(value);
        gate.g(1).setInvert(value);
        break;
    case kGateInputFilterHP:
        splitB.setCutoff1(value);
        break;
    case kGateInputFilterLP:
        splitB.setCutoff2(value);
        break;
    default: // mode and bypass are read by process; the rest is stored only
        break;
    }
}

void YOX_Gate_Extension_DSPKernel::handleMIDIEvent(const AUMIDIEvent& midiEvent)
{
    if (!midiThru.load(std::memory_order_relaxed) || !midiOut)
        return;
    const uint8_t status = midiEvent.data[0];
    const bool realTime =
        status == 0xF8 || status == 0xFA || status == 0xFB || status == 0xFC || status == 0xFF;
    if (realTime)
        return;
    // The record holds three bytes; a longer length is never read past them.
    const NSInteger length = std::min<NSInteger>(midiEvent.length, sizeof midiEvent.data);
    midiOut(midiEvent.eventSampleTime, 0, length, midiEvent.data);
}

void YOX_Gate_Extension_DSPKernel::setBuffers(const AudioBufferList* inBufferList,
                                              AudioBufferList* outBufferList)
{
    inBufferListPtr = inBufferList;
    outBufferListPtr = outBufferList;
}

AUAudioFrameCount YOX_Gate_Extension_DSPKernel::getMaximumFramesToRender() const
{
    return maxFrames.load(std::memory_order_relaxed);
}

void YOX_Gate_Extension_DSPKernel::setMaximumFramesToRender(AUAudioFrameCount maximumFrames)
{
    maxFrames.store(std::min(maximumFrames, kBufferFrames), std::memory_order_relaxed);
}

void YOX_Gate_Extension_DSPKernel::process2(AUAudioFrameCount, AUAudioFrameCount) {}

YOX_Gate_Extension_DSPKernel::Mode YOX_Gate_Extension_DSPKernel::mode() const
{
    // Truncated toward zero; only values that truncate to 0..3 are converted.
    const float value = slot(kGateMode);
    if (!(value > -1.0f && value < 4.0f))
        return Mode::none;
    return static_cast<Mode>(static_cast<int>(value));
}

bool YOX_Gate_Extension_DSPKernel::keyFilterOpen() const
{
    return slot(kGateInputFilterHP) == 0.0f && slot(kGateInputFilterLP) == 1.0f;
}

void YOX_Gate_Extension_DSPKernel::process(AUAudioFrameCount frameCount, AUAudioFrameCount bufferOffset)
{
    applyPendingParameters();
    const AudioBufferList* in = inBufferListPtr;
    AudioBufferList* out = outBufferListPtr;
    if (in == nullptr || out == nullptr)
        return;
    const AUAudioFrameCount frames = std::min(frameCount, kBufferFrames);
    const int channels = numChannels.load(std::memory_order_relaxed);
    const uint32_t usable =
        std::min({static_cast<uint32_t>(std::max(channels, 0)), in->bufferCount(), out->bufferCount()});
    float* L = usable == 2 ? samplesAt(out->mBuffers[0], bufferOffset) : nullptr;
    float* R = usable == 2 ? samplesAt(out->mBuffers[1], bufferOffset) : nullptr;
    const bool gating = !getBypassed() && channels == 2 && L != nullptr && R != nullptr;
    const bool fusedEnabled = gating && fusedLoops.load(std::memory_order_relaxed);

    if (fusedEnabled && slot(kGateBypass) == 0.0f)
    {
        const Mode m = mode();
        const float* inL = samplesAt(in->mBuffers[0], bufferOffset);
        const float* inR = samplesAt(in->mBuffers[1], bufferOffset);
        if (canFuse(m, inL, inR, L, R, frames))
        {
            fused.process(static_cast<int>(m), !keyFilterOpen(), gate, splitB, follower, inL, inR, L, R,
                          static_cast<int>(frames));
            return;
        }
    }

    for (uint32_t c = 0; c < usable; ++c)
    {
        const float* source = samplesAt(in->mBuffers[c], bufferOffset);
        float* target = samplesAt(out->mBuffers[c], bufferOffset);
        if (source != nullptr && target != nullptr && source != target)
            std::memmove(target, source, frames * sizeof(float));
    }
    if (!gating)
        return;

    if (slot(kGateBypass) == 0.0f)
    {
        if (keyFilterOpen())
            gateSelfKeyed(mode(), L, R, frames);
        else
            gateFilteredKey(mode(), L, R, frames);
    }
    if (fusedEnabled) // not taken (parameter 7, no mode, or buffers they cannot take): meter fused
    {
        fused.meter(follower, L, R, static_cast<int>(frames));
        return;
    }
    follower[0].processBuffer(L, frames);
    follower[1].processBuffer(R, frames);
}

bool YOX_Gate_Extension_DSPKernel::canFuse(Mode mode, const float* inL, const float* inR, const float* L,
                                           const float* R, AUAudioFrameCount frames) const
{
    if (mode == Mode::none || inL == nullptr || inR == nullptr)
        return false;
    // The fused loops read each input chunk before writing the same chunk of the output: an
    // output may be its own input, but must not overlap any other input or output.
    const std::uintptr_t bytes = frames * sizeof(float);
    const auto disjoint = [bytes](const float* a, const float* b)
    {
        const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(a);
        const std::uintptr_t second = reinterpret_cast<std::uintptr_t>(b);
        return first + bytes <= second || second + bytes <= first;
    };
    return (inL == L || disjoint(inL, L)) && (inR == R || disjoint(inR, R)) && disjoint(inL, R) &&
           disjoint(inR, L) && disjoint(L, R);
}

void YOX_Gate_Extension_DSPKernel::gateSelfKeyed(Mode mode, float* L, float* R, std::int64_t frames)
{
    switch (mode)
    {
    case Mode::stereo:
        gate.processBuffers(L, R, frames);
        break;
    case Mode::linked:
        gate.processBuffersLinked(L, R, frames);
        break;
    case Mode::midSide:
        gate.processBuffersMidSide(L, R, frames);
        break;
    case Mode::midSideLinked:
        gate.processBuffersMidSideLinked(L, R, frames);
        break;
    case Mode::none:
        break;
    }
}

void YOX_Gate_Extension_DSPKernel::gateFilteredKey(Mode mode, float* L, float* R, std::int64_t frames)
{
    splitB.split(L, R, static_cast<int32_t>(frames));
    const float* keyL = splitB.getBPLeft();
    const float* keyR = splitB.getBPRight();
    switch (mode)
    {
    case Mode::stereo:
        gate.processBuffersSidechain(L, R, keyL, keyR, frames);
        break;
    case Mode::linked:
        gate.processBuffersSidechainLinked(L, R, keyL, keyR, frames);
        break;
    case Mode::midSide:
        splitS.split(keyL, keyR, frames);
        gate.processBuffersSidechainMidSide(L, R, splitS.getMid(), splitS.getSide(), frames);
        break;
    case Mode::midSideLinked:
        splitS.split(keyL, keyR, frames);
        gate.processBuffersSidechainMidSideLinked(L, R, splitS.getMid(), splitS.getSide(), frames);
        break;
    case Mode::none:
        break;
    }
}
