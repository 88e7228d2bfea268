#pragma once
// The real-time stereo noise gate: per segment, copy input to output, gate the output in place in
// one of four channel modes (keyed by the signal or by its band-passed copy), then meter it.
// Holds 15 parameter slots and maps parameter changes onto its blocks.
//
// Threads: process, setBuffers, setParameterAutomated and handleMIDIEvent on the render thread;
// setParameter and getParameter on any thread, also while rendering; the meter getters on any
// thread; init, reset, setSamplerate and the frame limit on the control thread, never during a
// render call. Shared values are relaxed atomics. The render thread is the only writer of the
// blocks' derived values while rendering: setParameter only stores its slot, and the render
// thread applies it at its next segment.

#include "kernel/FusedGateLoops.h"
#include "kernel/dsp/BandSplitFilter3.h"
#include "kernel/dsp/DSPKernel.h"
#include "kernel/dsp/Follower.h"
#include "kernel/dsp/Gate2.h"
#include "kernel/dsp/MidSideSplitter.h"
#include "platform/audio/AudioRecords.h"
#include "platform/audio/RenderLog.h"

#include <atomic>
#include <cstdint>
#include <memory>

class YOX_Gate_Extension_DSPKernel final : public DSPKernel
{
public:
    static constexpr int kParameterCount = 15;
    // The gate is stereo: two channels in, two out. The adapter's busses, the audio unit's channel
    // capabilities and its check of the host's buffer lists all take the count from here.
    static constexpr platform::AVAudioChannelCount kChannelCount = 2;
    static constexpr platform::AUAudioFrameCount kBufferFrames = 4096; // every work buffer

    YOX_Gate_Extension_DSPKernel();

    // Control. setSamplerate(rate), the channel count, then reset.
    void init(int channelCount, double sampleRate);
    // Control. Clears: the meters' peaks, the key's buffers and filter states, the gates'
    // envelopes and gains. Keeps: every slot, the sample rate, the meters' hold counters. Returns
    // to: the key band 0..1, except each edge that has been set, which is taken up again from its
    // slot; the gates derive their values again from their settings. Values set since the last
    // segment are applied first.
    void reset();
    // Control. Hz; a rate that is not finite and above 0 is ignored. Resets nothing.
    void setSamplerate(float rate);
    float getSamplerate() const { return fSamplerate.load(std::memory_order_relaxed); }

    // Any non-render thread. Stores the value in slot 0..14 and prints the parameter line on this
    // thread; the blocks take it up at the start of the next segment processed (or at reset), on
    // the render thread. Addresses from 15 and non-finite values are ignored.
    void setParameter(platform::AUParameterAddress address, platform::AUValue value);
    // Any. Slot 0..14; 0 for other addresses.
    platform::AUValue getParameter(platform::AUParameterAddress address) const;
    // Render. Stores the value and applies it to the blocks at once (the ramp is ignored); the line
    // is queued, not printed.
    void setParameterAutomated(platform::AUParameterAddress address, platform::AUValue value,
                               std::int64_t rampDuration) override;
    // Render. Dropped unless midiThru is on; then sent on through midiOut on cable 0, except
    // system real-time messages.
    void handleMIDIEvent(const platform::AUMIDIEvent& midiEvent) override;

    // Where the parameter lines go: "unit received parameter : address:<n>, value:<v>". A set
    // from a control thread prints its line at once; a render-thread event only posts it, and the
    // log's owner drains it. The audio unit hands the kernel the one log it drains for all its
    // render-thread lines before it first initialises it. A kernel used on its own makes a log
    // of its own the first time a control thread needs one (init, setParameter or renderLog),
    // never on the render thread: render calls come after init, which always leaves a log (a
    // render call on a kernel never initialised posts its lines nowhere). Set a kernel up on one
    // thread before others use it, as its owners do. Control, never during a render call; a null
    // log is ignored.
    void setRenderLog(std::shared_ptr<platform::RenderLog> log);
    // The log the parameter lines go to (its sink may be replaced; drain it off the render
    // thread). Any thread once the kernel has a log (after init or setRenderLog); before that,
    // the control thread setting the kernel up, which makes it.
    platform::RenderLog& renderLog() { return controlLog(); }

    // Render (the adapter, within its render call). The lists of the render call in progress
    // (not owned).
    void setBuffers(const platform::AudioBufferList* inBufferList, platform::AudioBufferList* outBufferList);
    // Render. At most 4096 frames, from bufferOffset on: copy, gate, meter.
    void process(platform::AUAudioFrameCount frameCount, platform::AUAudioFrameCount bufferOffset) override;
    void process2(platform::AUAudioFrameCount frameCount, platform::AUAudioFrameCount bufferOffset) override;

    platform::AUAudioFrameCount getMaximumFramesToRender() const;
    // Control. Never above 4096.
    void setMaximumFramesToRender(platform::AUAudioFrameCount maximumFrames);
    bool getBypassed() const { return bBypass.load(std::memory_order_relaxed); }
    void setBypassed(bool bypassed) { bBypass.store(bypassed, std::memory_order_relaxed); }

    // Any. Gain reduction of the first / second gate, 0..1.
    float getDynamicsValue1() const { return gate.g(0).getCompression(); }
    float getDynamicsValue2() const { return gate.g(1).getCompression(); }
    // Any. Output peak of the left / right channel, 0..1.
    float getPeakValue1() const { return follower[0].getPeakLimited(); }
    float getPeakValue2() const { return follower[1].getPeakLimited(); }

    // Control. Whether process may take the fused loops where they apply (on by default); off,
    // the blocks run one after another. Output, meters and states are the same either way.
    void setFusedLoops(bool enabled) { fusedLoops.store(enabled, std::memory_order_relaxed); }

    // --- inspection: read-only views of the blocks (any thread; values may change while rendering)
    const Gate2& gateBlock() const { return gate; }
    const BandSplitFilter3& keyFilterBlock() const { return splitB; }
    // Channel 0 or 1.
    const Follower& followerBlock(int channel) const { return follower[channel]; }

    // MIDI thru (see handleMIDIEvent): off from construction, and the plug-in never turns it on;
    // it is not a parameter, so hosts cannot either. Any thread; the next event handled sees it.
    void setMidiThru(bool on) { midiThru.store(on, std::memory_order_relaxed); }

private:
    enum class Mode
    {
        stereo,
        linked,
        midSide,
        midSideLinked,
        none,
    };

    // Any. Stores a value in its slot; false (nothing stored) for an address from 15 or a value
    // that is not finite.
    bool storeParameter(platform::AUParameterAddress address, platform::AUValue value);
    // Render (or control while not rendering). Derives the blocks' values from a slot's value.
    void applyParameter(platform::AUParameterAddress address, platform::AUValue value);
    // Render (or control while not rendering). Applies the slots set by setParameter since the
    // last call.
    void applyPendingParameters();
    Mode mode() const;
    bool keyFilterOpen() const;
    bool canFuse(Mode mode, const float* inL, const float* inR, const float* L, const float* R,
                 platform::AUAudioFrameCount frames) const;
    void gateSelfKeyed(Mode mode, float* L, float* R, std::int64_t frames);
    void gateFilteredKey(Mode mode, float* L, float* R, std::int64_t frames);
    float slot(int address) const { return fParameters[address].load(std::memory_order_relaxed); }
    // Control. The log, made first when there is none.
    platform::RenderLog& controlLog();

    std::atomic<int> numChannels{2};
    const platform::AudioBufferList* inBufferListPtr = nullptr;
    platform::AudioBufferList* outBufferListPtr = nullptr;
    std::atomic<float> fSamplerate{48000.0f};
    std::atomic<float> fParameters[kParameterCount] = {};
    Follower follower[kChannelCount];
    BandSplitFilter3 splitB; // key filter
    MidSideSplitter splitS;  // mid and side of the filtered key
    Gate2 gate;
    std::atomic<bool> bBypass{false};  // host bypass: copy only
    std::atomic<bool> midiThru{false}; // MIDI thru; the plug-in never turns it on
    std::atomic<platform::AUAudioFrameCount> maxFrames{kBufferFrames};
    std::shared_ptr<platform::RenderLog> renderLines; // set only while no render call runs; none until needed
    std::atomic<bool> keyBandSet[2] = {};             // slots 9 / 10 have been set since construction
    std::atomic<std::uint32_t> pendingSlots{0}; // bit per address: set off the render thread, not yet applied
    std::atomic<bool> fusedLoops{true};         // fused loops enabled (setFusedLoops), not necessarily taken
    FusedGateLoops fused;
};
