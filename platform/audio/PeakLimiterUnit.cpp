/*
 * Wraps LookaheadLimiter as an audio unit with one input bus and one output bus. Parameter writes
 * may come from any thread and land in three atomics, which render copies into the limiter before
 * each unbypassed block. Allocation checks the bus formats, prepares the limiter, sizes a
 * per-channel input scratch and only then sets allocated_, which render tests first. Render pulls
 * input into that scratch, validates both buffer lists, points null output buffers at the input,
 * then copies (bypass) or limits. A reset request and a jump in sample time both restart the
 * limiter from silence; a jump is also posted to the render log.
 */
#include "platform/audio/PeakLimiterUnit.h"

#include "platform/audio/BufferListShape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace platform
{

namespace
{

// Inclusive bounds that a written value is clamped to, in the limiter's units: seconds for attack
// and decay, decibels for pre-gain.
struct Range
{
    float minimum;
    float maximum;
};

// The range of each parameter, by identifier.
constexpr Range kRanges[] = {
    {static_cast<float>(LookaheadLimiter::kMinAttack), static_cast<float>(LookaheadLimiter::kMaxAttack)},
    {static_cast<float>(LookaheadLimiter::kMinDecay), static_cast<float>(LookaheadLimiter::kMaxDecay)},
    {static_cast<float>(LookaheadLimiter::kMinPreGainDb),
     static_cast<float>(LookaheadLimiter::kMaxPreGainDb)},
};

// followSampleTime passes the expected sample time first and the observed one second.
constexpr const char* kJumpLine =
    "PeakLimiter: the sample time jumped from %.0f to %.0f; the limiter starts again from silence.";

} // namespace

// Builds the unit with its busses, then lets the base class initialise it from the description and
// options; if that fails, the unit is dropped and null is returned.
std::shared_ptr<PeakLimiterUnit> PeakLimiterUnit::make(const AudioComponentDescription& description,
                                                       AudioComponentInstantiationOptions options,
                                                       AudioUnitError* error)
{
    std::shared_ptr<PeakLimiterUnit> unit(new PeakLimiterUnit());
    if (!unit->initBase(description, options, error))
        return nullptr;
    return unit;
}

PeakLimiterUnit::PeakLimiterUnit()
{
    // Both busses start as stereo at kDefaultSampleRate and accept up to kMaximumChannels;
    // allocation later requires their formats to agree.
    auto makeBus = []
    {
        auto bus = AUAudioUnitBus::make(AVAudioFormat(kDefaultSampleRate, 2));
        bus->setMaximumChannelCount(kMaximumChannels);
        return bus;
    };
    inputBusses_ = AUAudioUnitBusArray::make(AUAudioUnitBusType::input, {makeBus()});
    outputBusses_ = AUAudioUnitBusArray::make(AUAudioUnitBusType::output, {makeBus()});
}

// Stops draining only a log this unit drains itself; a shared log is left alone.
PeakLimiterUnit::~PeakLimiterUnit()
{
    if (drainsOwnLog_ && log_)
        log_->stopDraining();
}

// Creates the unit's own log on first use when none was shared, so the reference is never null.
RenderLog& PeakLimiterUnit::renderLog()
{
    ownLogIfNoneShared();
    return *log_;
}

void PeakLimiterUnit::ownLogIfNoneShared()
{
    if (!log_)
        log_ = RenderLog::make();
}

// Refused for a null log or while render resources are allocated, since render posts through log_
// without a lock. An own log is stopped before being replaced, and the unit never starts or stops
// a shared one.
bool PeakLimiterUnit::shareRenderLog(std::shared_ptr<RenderLog> log)
{
    if (!log || allocated_.load(std::memory_order_acquire))
        return false;
    if (drainsOwnLog_ && log_)
        log_->stopDraining();
    log_ = std::move(log);
    drainsOwnLog_ = false;
    return true;
}

// --- parameters ---------------------------------------------------------------------------------

OSStatus PeakLimiterUnit::setParameter(AudioUnitParameterID parameter, AudioUnitScope scope,
                                       AudioUnitElement element, AudioUnitParameterValue value, uint32_t)
{
    // Checks run scope and element, then identifier, then value. bufferOffsetInFrames is ignored:
    // the value reaches the limiter at the next unbypassed render.
    if (const OSStatus status = checkGlobalElementZero(scope, element); status != noErr)
        return status;
    // Identifiers index both kRanges and the slots array, so their orders must agree; anything
    // above kPreGain is outside both.
    if (parameter > kPreGain)
        return kAudioUnitErr_InvalidParameter;
    // Non-finite values are refused, while finite ones are clamped; for example, an attack of 0.5
    // is stored as 0.03.
    if (!std::isfinite(value))
        return kAudio_ParamError;
    const Range range = kRanges[parameter];
    const float clamped = std::clamp(value, range.minimum, range.maximum);
    std::atomic<float>* slots[] = {&attack_, &decay_, &preGain_};
    // Relaxed order: each slot stands alone, and render reads the latest value at its next block.
    slots[parameter]->store(clamped, std::memory_order_relaxed);
    return noErr;
}

OSStatus PeakLimiterUnit::getParameter(AudioUnitParameterID parameter, AudioUnitScope scope,
                                       AudioUnitElement element, AudioUnitParameterValue* value) const
{
    if (const OSStatus status = checkGlobalElementZero(scope, element); status != noErr)
        return status;
    if (parameter > kPreGain)
        return kAudioUnitErr_InvalidParameter;
    if (value == nullptr)
        return kAudio_ParamError;
    const std::atomic<float>* slots[] = {&attack_, &decay_, &preGain_};
    *value = slots[parameter]->load(std::memory_order_relaxed);
    return noErr;
}

// --- properties ---------------------------------------------------------------------------------

double PeakLimiterUnit::outputSampleRate() const
{
    // Output bus 0's rate is the one latency and tail are computed at, whether or not resources
    // are allocated.
    return (*outputBusses_)[0]->format().sampleRate();
}

double PeakLimiterUnit::latency() const
{
    const double rate = outputSampleRate();
    // Computed from the attack parameter rather than the prepared limiter. For example, attack
    // 0.012 s at 48000 Hz gives 576 frames, so 0.012 s.
    return LookaheadLimiter::lookaheadFrames(attack_.load(std::memory_order_relaxed), rate) / rate;
}

double PeakLimiterUnit::tailTime() const
{
    // Latency plus five decay time constants, by which the release is within exp(-5), under 1 %,
    // of its target. For example, attack 0.012 and decay 0.024 give 0.132 s.
    return latency() + 5.0 * static_cast<double>(decay_.load(std::memory_order_relaxed));
}

void PeakLimiterUnit::reset()
{
    // Only raises a flag; the render thread resets the limiter itself at its next unbypassed
    // block, so limiter state is only touched there.
    resetRequested_.store(true, std::memory_order_release);
}

// --- render resources ---------------------------------------------------------------------------

bool PeakLimiterUnit::internalAllocateRenderResources(AudioUnitError* error)
{
    auto fail = [error](OSStatus code, std::string message)
    {
        if (error != nullptr)
            *error = AudioUnitError{code, std::move(message)};
        return false;
    };
    const AVAudioFormat input = (*inputBusses_)[0]->format();
    const AVAudioFormat output = (*outputBusses_)[0]->format();
    // Each input channel becomes the same output channel at one rate, so the busses must agree;
    // for example, 44100 Hz in and 48000 Hz out fails here.
    if (input.sampleRate() != output.sampleRate() || input.channelCount() != output.channelCount())
        return fail(kAudioUnitErr_FormatNotSupported, "PeakLimiter: the input format " + input.description() +
                                                          " and the output format " + output.description() +
                                                          " differ in rate or channel count.");
    // Checked before prepare because render's pointer arrays hold kMaximumChannels entries.
    if (output.channelCount() > kMaximumChannels ||
        !limiter_.prepare(output.sampleRate(), static_cast<int>(output.channelCount())))
        return fail(kAudioUnitErr_FormatNotSupported,
                    "PeakLimiter: the format " + output.description() + " cannot be limited.");
    // channels_ and maxFrames_ stay fixed until deallocation; render refuses blocks longer than
    // maxFrames_.
    channels_ = output.channelCount();
    maxFrames_ = maximumFramesToRender();
    try
    {
        // One block of maxFrames_ floats per channel, with channel c starting at c * maxFrames_;
        // for example, 2 channels of 4096 frames make 8192 floats. On bad_alloc the limiter is
        // released again, so no half-prepared state remains.
        input_.assign(static_cast<std::size_t>(channels_) * maxFrames_, 0.0f);
        ownLogIfNoneShared();
    }
    catch (const std::bad_alloc&)
    {
        limiter_.release();
        return fail(kAudioUnitErr_FailedInitialization,
                    "PeakLimiter: no memory for " + std::to_string(maxFrames_) + " frames.");
    }
    // Settings go in before reset, so reset puts the pre-gain straight at its new target instead
    // of ramping to it.
    applySettings();
    limiter_.reset();
    // A reset requested before allocation is dropped, because the limiter was just reset. With
    // expectingTime_ false, the first render accepts any sample time.
    resetRequested_.store(false, std::memory_order_relaxed);
    expectingTime_ = false;
    // Release store last, so a render that sees true also sees the prepared limiter, the scratch
    // and the log.
    allocated_.store(true, std::memory_order_release);
    if (drainsOwnLog_)
        log_->startDraining();
    return true;
}

void PeakLimiterUnit::internalDeallocateRenderResources()
{
    // Cleared first, so render refuses with kAudioUnitErr_Uninitialized before the buffers are
    // freed.
    allocated_.store(false, std::memory_order_release);
    limiter_.release();
    input_.clear();
    input_.shrink_to_fit();
    if (drainsOwnLog_ && log_)
        log_->stopDraining();
}

// --- render -------------------------------------------------------------------------------------

AUInternalRenderBlock PeakLimiterUnit::internalRenderBlock()
{
    // The unit keeps this callback itself: it holds the unit by its raw pointer.
    PeakLimiterUnit* unit = this;
    // Captures the raw pointer, so the block must not outlive the unit; render events are ignored.
    return AUInternalRenderBlock([unit](AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timestamp,
                                        AUAudioFrameCount frames, NSInteger bus, AudioBufferList* output,
                                        const AURenderEvent*, const AURenderPullInputBlock& pull)
                                 { return unit->render(flags, timestamp, frames, bus, output, pull); });
}

AUAudioUnitStatus PeakLimiterUnit::render(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timestamp,
                                          AUAudioFrameCount frames, NSInteger bus, AudioBufferList* output,
                                          const AURenderPullInputBlock& pull)
{
    if (!allocated_.load(std::memory_order_acquire))
        return kAudioUnitErr_Uninitialized;
    // A longer block would run past a channel's maxFrames_ slice of input_.
    if (frames > maxFrames_)
        return kAudioUnitErr_TooManyFramesToProcess;
    if (bus != 0 || !pull)
        return kAudioUnitErr_NoConnection;
    // Zero frames succeed before the output pointer is looked at and before any pull.
    if (frames == 0)
        return noErr;
    if (output == nullptr)
        return kAudio_ParamError;

    const auto bytes = static_cast<uint32_t>(frames * sizeof(float));
    // Rebuilt every call so the pull sees one buffer per channel, each pointing into the scratch,
    // whatever a previous pull did to them.
    inputList_.mNumberBuffers = channels_;
    for (AUAudioChannelCount c = 0; c < channels_; ++c)
        inputList_.mBuffers[c] =
            AudioBuffer{1, bytes, input_.data() + static_cast<std::size_t>(c) * maxFrames_};
    // When the caller passes no flags, the pull writes into ownFlags instead.
    AudioUnitRenderActionFlags ownFlags = 0;
    if (const AUAudioUnitStatus status =
            pull(flags != nullptr ? flags : &ownFlags, timestamp, frames, 0, &inputList_);
        status != noErr)
        return status;

    // Check everything before anything is written: the input as the pull left it, every buffer
    // with samples; the output, a null buffer of a channel pointed at the input below.
    if (!BufferListShape{channels_, AudioBufferList::kMaxBuffers, 0}.fits(inputList_, frames) ||
        !BufferListShape{channels_, AudioBufferList::kMaxBuffers, channels_}.fits(*output, frames))
        return kAudio_ParamError;

    const float* inputs[kMaximumChannels];
    float* outputs[kMaximumChannels];
    for (AUAudioChannelCount c = 0; c < channels_; ++c)
    {
        AudioBuffer& out = output->mBuffers[c];
        // A null output buffer gets the input scratch, so that channel is limited in place; the
        // shape check allowed nulls for every one of the channels_ buffers.
        if (out.mData == nullptr)
        {
            out.mData = inputList_.mBuffers[c].mData;
            out.mDataByteSize = inputList_.mBuffers[c].mDataByteSize;
        }
        inputs[c] = static_cast<const float*>(inputList_.mBuffers[c].mData);
        outputs[c] = static_cast<float*>(out.mData);
    }

    // Bypass copies input to output and skips settings, reset and time tracking. The delay keeps
    // its contents, but after a bypass the next timestamp no longer matches nextSampleTime_, so
    // followSampleTime resets the limiter and posts the jump line.
    if (shouldBypassEffect())
    {
        for (AUAudioChannelCount c = 0; c < channels_; ++c)
            if (outputs[c] != inputs[c])
                std::memmove(outputs[c], inputs[c], bytes);
        return noErr;
    }

    applySettings();
    // The exchange clears the flag as it reads it, so each request resets once. With
    // expectingTime_ false, the next timestamp is not treated as a jump.
    if (resetRequested_.exchange(false, std::memory_order_acq_rel))
    {
        limiter_.reset();
        expectingTime_ = false;
    }
    followSampleTime(timestamp, frames);
    limiter_.process(inputs, outputs, static_cast<int>(channels_), frames);
    return noErr;
}

void PeakLimiterUnit::applySettings()
{
    const double attack = attack_.load(std::memory_order_relaxed);
    const double decay = decay_.load(std::memory_order_relaxed);
    const double preGain = preGain_.load(std::memory_order_relaxed);
    // Each setter runs only when the value differs from what the limiter holds. A changed attack
    // retunes the delay at once, and a changed pre-gain ramps across this block.
    if (attack != limiter_.attack())
        limiter_.setAttack(attack);
    if (decay != limiter_.decay())
        limiter_.setDecay(decay);
    if (preGain != limiter_.preGainDb())
        limiter_.setPreGainDb(preGain);
}

void PeakLimiterUnit::followSampleTime(const AudioTimeStamp* timestamp, AUAudioFrameCount frames)
{
    // A missing or non-finite sample time turns tracking off, so the next valid time starts afresh
    // rather than counting as a jump.
    if (timestamp == nullptr || !std::isfinite(timestamp->mSampleTime))
    {
        expectingTime_ = false;
        return;
    }
    const double time = timestamp->mSampleTime;
    // Exact comparison: a 512-frame block at 1024 expects 1536 next, and 1537 resets the limiter
    // to silence and posts both times.
    if (expectingTime_ && time != nextSampleTime_)
    {
        limiter_.reset();
        log_->post(kJumpLine, nextSampleTime_, time);
    }
    expectingTime_ = true;
    nextSampleTime_ = time + frames;
}

} // namespace platform
