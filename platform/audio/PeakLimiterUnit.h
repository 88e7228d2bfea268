#pragma once
// The platform's peak limiter effect ('aufx' 'lmtr' 'appl'): a look-ahead brick-wall limiter
// (LookaheadLimiter) as an audio unit with one input and one output bus, rendering in place.
//
// Parameters, global scope, element 0, through the unit's parameter handle (AudioUnitSetParameter):
//   0 attack time  0.001 .. 0.03 s, default 0.012 (also the look-ahead, so the latency)
//   1 decay time   0.001 .. 0.06 s, default 0.024 (the release's time constant)
//   2 pre-gain     -40 .. +40 dB,   default 0     (applied before limiting: the drive)
// Values outside a range are clamped; a non-finite value is refused (kAudio_ParamError) and the
// old one kept; other identifiers, scopes and elements give -10878, -10866 and -10877. Values are
// relaxed atomics that each render call reads at its start; a pre-gain change ramps across that
// call.
//
// Busses: standard float formats, 44100 Hz stereo until set, at most 8 channels; a format a bus
// cannot take fails with kAudioUnitErr_FormatNotSupported. Allocation fails with that code when the
// input and output formats differ in rate or channel count, and sizes every buffer for
// maximumFramesToRender and the longest look-ahead at the rate.
//
// Render callback (flags, time stamp, frames, bus, output list, events, pull), in this order:
//   not allocated: kAudioUnitErr_Uninitialized (-10867); more frames than maximumFramesToRender
//   had at allocation: -10874; a bus other than 0, or no pull callback: -10876; zero frames: 0.
//   The pull fills the unit's own input list (one buffer per channel of its own memory), and a
//   failing pull status is returned as it is. Output buffers without data are pointed at the
//   input's. A missing list, a list with fewer buffers than channels, a null data pointer or a
//   buffer shorter than the call: kAudio_ParamError (-50). Every error leaves every buffer as it
//   was. Then the input is limited into the output (in place when they are the same memory), 0.
// Bypass (shouldBypassEffect) passes the input through untouched: no gain, no delay. When a call's
// sample time does not follow on from the previous processed call, the limiter starts again from
// silence (never stale audio from an earlier stretch) and logs a line through its render log.
//
// latency: the look-ahead in seconds at the output rate; tailTime: latency + 5 decay times.
//
// Threads: parameters and properties from control threads (never the render thread); reset from
// any thread but the render thread (it takes effect at the next render call); the render callback
// on one render thread, which never allocates, locks or waits.

#include "platform/audio/AUAudioUnit.h"
#include "platform/audio/AudioUnitParameterHandle.h"
#include "platform/audio/LookaheadLimiter.h"
#include "platform/audio/RenderLog.h"

#include <atomic>
#include <memory>
#include <vector>

namespace platform
{

class PeakLimiterUnit final : public AUAudioUnit, public AudioUnitParameterHandle
{
public:
    static constexpr AudioComponentDescription kDescription{fourcc("aufx"), fourcc("lmtr"), fourcc("appl"), 0,
                                                            0};
    static constexpr const char* kComponentName = "Platform: Peak Limiter";
    static constexpr uint32_t kVersion = 0x00010000; // 1.0.0

    enum Parameter : AudioUnitParameterID
    {
        kAttackTime = 0,
        kDecayTime = 1,
        kPreGain = 2,
    };
    static constexpr double kDefaultSampleRate = 44100.0;
    static constexpr AUAudioChannelCount kMaximumChannels = LookaheadLimiter::kMaxChannels;

    // A unit for the description (the registry's factory); null with the error filled in when the
    // description is not a concrete component.
    static std::shared_ptr<PeakLimiterUnit> make(const AudioComponentDescription& description = kDescription,
                                                 AudioComponentInstantiationOptions options = 0,
                                                 AudioUnitError* error = nullptr);
    ~PeakLimiterUnit() override;

    // --- AUAudioUnit ------------------------------------------------------------------------------
    std::shared_ptr<AUAudioUnitBusArray> inputBusses() const override { return inputBusses_; }
    std::shared_ptr<AUAudioUnitBusArray> outputBusses() const override { return outputBusses_; }
    AUInternalRenderBlock internalRenderBlock() override;
    void reset() override;
    double latency() const override;
    double tailTime() const override;
    bool canProcessInPlace() const override { return true; }
    AudioUnitParameterHandle* parameterHandle() override { return this; }

    // --- AudioUnitParameterHandle -----------------------------------------------------------------
    OSStatus setParameter(AudioUnitParameterID parameter, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value, uint32_t bufferOffsetInFrames) override;
    OSStatus getParameter(AudioUnitParameterID parameter, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue* value) const override;

    // The lines the render callback logs. A unit given no shared log makes its own the first time
    // it is needed (this call, or the render resources' allocation: never on the render thread)
    // and drains it on the main run loop while its render resources are allocated (tests may
    // drain it themselves). Control threads.
    RenderLog& renderLog();
    // Control threads, while the render resources are not allocated. The render callback posts its
    // lines to `log` from now on, and the unit leaves draining it to the log's owner (an audio unit
    // that wraps this one and drains one log for all its parts: it shares its log before the
    // first allocation, so the unit never makes one of its own). False, changing nothing, while
    // allocated or for a null log.
    bool shareRenderLog(std::shared_ptr<RenderLog> log);

protected:
    bool internalAllocateRenderResources(AudioUnitError* error) override;
    void internalDeallocateRenderResources() override;

private:
    PeakLimiterUnit();

    AUAudioUnitStatus render(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timestamp,
                             AUAudioFrameCount frames, NSInteger bus, AudioBufferList* output,
                             const AURenderPullInputBlock& pull);
    void applySettings();
    void followSampleTime(const AudioTimeStamp* timestamp, AUAudioFrameCount frames);
    double outputSampleRate() const;
    // Control. Makes the unit's own log when none has been shared (may throw std::bad_alloc).
    void ownLogIfNoneShared();

    std::shared_ptr<AUAudioUnitBusArray> inputBusses_;
    std::shared_ptr<AUAudioUnitBusArray> outputBusses_;
    std::shared_ptr<RenderLog> log_; // none until shared or needed; set only while not allocated
    bool drainsOwnLog_ = true;       // false once a log is shared (control threads only)

    std::atomic<float> attack_{static_cast<float>(LookaheadLimiter::kDefaultAttack)};
    std::atomic<float> decay_{static_cast<float>(LookaheadLimiter::kDefaultDecay)};
    std::atomic<float> preGain_{static_cast<float>(LookaheadLimiter::kDefaultPreGainDb)};
    std::atomic<bool> resetRequested_{false};
    std::atomic<bool> allocated_{false};

    // Render state, set up at allocation.
    LookaheadLimiter limiter_;
    AUAudioFrameCount maxFrames_ = 0;
    AUAudioChannelCount channels_ = 0;
    std::vector<float> input_; // channels_ x maxFrames_
    AudioBufferList inputList_;
    bool expectingTime_ = false;
    double nextSampleTime_ = 0.0;
};

} // namespace platform
