#pragma once
// The one way in to the real-time gate for the audio unit and its parameter tree: holds the gate
// kernel and the buffered input bus, turns a render call into a pull of the input, the pointing
// of the output buffers and one sliced kernel run, and forwards parameters, bypass, frame limit,
// sample rate, host callbacks and meter values.
//
// Heap only (create); not copyable. Threads: render, renderWith and the callback internalRenderBlock
// hands out on the render thread; setParameter/valueForParameter (and the Ex forms) on any thread,
// also while rendering; meter getters on any thread; everything else on the audio unit's control
// thread. The stored MIDI output callback is read by render and by internalRenderBlock only: a
// caller that may set it while rendering (the audio unit) renders through renderWith, which reads
// only the callback it is given.

#include "kernel/BufferedInputBus.h"
#include "kernel/YOX_Gate_Extension_DSPKernel.h"
#include "platform/audio/AUAudioUnitBus.h"
#include "platform/audio/AUParameter.h"
#include "platform/audio/AudioRecords.h"
#include "platform/audio/BufferListShape.h"
#include "platform/audio/RenderBlocks.h"

#include <cstdint>
#include <memory>
#include <utility>

class YOX_Gate_ExtensionDSPKernelAdapter
    : public std::enable_shared_from_this<YOX_Gate_ExtensionDSPKernelAdapter>
{
public:
    // Control. Busses at 48000 Hz stereo, the kernel initialised at that rate. `log`: where the
    // kernel's parameter lines go (see the kernel's setRenderLog); none: the kernel makes its own.
    static std::shared_ptr<YOX_Gate_ExtensionDSPKernelAdapter>
    create(std::shared_ptr<platform::RenderLog> log = nullptr);
    YOX_Gate_ExtensionDSPKernelAdapter(const YOX_Gate_ExtensionDSPKernelAdapter&) = delete;
    YOX_Gate_ExtensionDSPKernelAdapter& operator=(const YOX_Gate_ExtensionDSPKernelAdapter&) = delete;

    std::shared_ptr<platform::AUAudioUnitBus> inputBus() const { return _inputBus.bus(); }
    std::shared_ptr<platform::AUAudioUnitBus> outputBus() const { return _outputBus; }

    // Any. Parameter by the parameter's address (0..14; others ignored / read 0).
    void setParameter(const platform::AUParameter& parameter, platform::AUValue value);
    platform::AUValue valueForParameter(const platform::AUParameter& parameter) const;
    // Any. The same by a signed address; negative addresses are ignored / read 0.
    void setParameterEx(int32_t address, platform::AUValue value);
    platform::AUValue getParameterEx(int32_t address) const;

    platform::AUAudioFrameCount maximumFramesToRender() const;
    // Control. Never above 4096; renders stay within the buffer allocated.
    void setMaximumFramesToRender(platform::AUAudioFrameCount maximumFrames);

    bool shouldBypassEffect() const;
    void setShouldBypassEffect(bool bypass);
    void setBypass(bool bypass);

    // Control. The input buffer for the frame limit; the kernel re-initialised at the output bus's
    // format and reset.
    void allocateRenderResources();
    void deallocateRenderResources();
    void reset();

    // Control (MIDI output also render, see above). Store the host's callbacks; may be absent.
    void setAUMIDIOutputEventBlock(const platform::AUMIDIOutputEventBlock& block);
    void setAUHostMusicalContextBlock(const platform::AUHostMusicalContextBlock& block);
    void setAUScheduleMIDIEventBlock(const platform::AUScheduleMIDIEventBlock& block);
    void setAUHostTransportStateBlock(const platform::AUHostTransportStateBlock& block);

    // Render. Pulls frameCount frames of input, points null output buffers at the input, and runs
    // the kernel over the block split at its events, with the stored MIDI output callback and
    // subnormal numbers flushed. Status: 0; kAudioUnitErr_Uninitialized before allocation;
    // kAudioUnitErr_TooManyFramesToProcess above the frame limit or the input buffer;
    // kAudio_ParamError without an output list, with an output buffer that stays null, or with a
    // buffer (output, or input as the pull left it) declared shorter than frameCount samples; the
    // pull's own failure unchanged. Without a pull callback the input is silence. No output is
    // touched and the kernel does not run when the status is not 0.
    platform::AUAudioUnitStatus
    render(platform::AudioUnitRenderActionFlags* actionFlags, const platform::AudioTimeStamp& timestamp,
           platform::AUAudioFrameCount frameCount, platform::NSInteger outputBusNumber,
           platform::AudioBufferList* outputData, const platform::AURenderEvent* realtimeEventListHead,
           const platform::AURenderPullInputBlock& pullInputBlock);

    // Render. What render does, pulled or not, with the MIDI output callback given instead of the
    // stored one (the audio unit's render block passes the one it captured when it was made). It
    // sets no floating-point mode: the caller's render block flushes subnormals once, at its edge.
    platform::AUAudioUnitStatus renderWith(const platform::AudioTimeStamp& timestamp,
                                           platform::AUAudioFrameCount frameCount,
                                           platform::AudioBufferList* outputData,
                                           const platform::AURenderEvent* realtimeEventListHead,
                                           const platform::AURenderPullInputBlock& pullInputBlock,
                                           const platform::AUMIDIOutputEventBlock& midiOut);

    // Control. A render callback doing what render does, with the MIDI output callback held now and
    // a mandatory pull (kAudioUnitErr_NoConnection without). It does not keep the adapter alive:
    // once the adapter is gone it returns kAudioUnitErr_Uninitialized.
    platform::AUInternalRenderBlock internalRenderBlock();

    // Render. Hands the kernel the lists and runs its secondary process (nothing); returns 0.
    platform::AUAudioUnitStatus render2(platform::AUAudioFrameCount frameCount,
                                        platform::AudioBufferList* outputData);

    // Any. Gain reduction of the first / second gate and output peaks, 0..1.
    float getDynamicsValue1() const { return _kernel.getDynamicsValue1(); }
    float getDynamicsValue2() const { return _kernel.getDynamicsValue2(); }
    float getPeakValue1() const { return _kernel.getPeakValue1(); }
    float getPeakValue2() const { return _kernel.getPeakValue2(); }

    float getSamplerate() const { return _kernel.getSamplerate(); }
    // Control. Hz; resets nothing.
    void setSamplerate(float rate) { _kernel.setSamplerate(rate); }

    // Tests and benchmarks: the kernel itself.
    YOX_Gate_Extension_DSPKernel& kernel() { return _kernel; }

private:
    explicit YOX_Gate_ExtensionDSPKernelAdapter(std::shared_ptr<platform::RenderLog> log);

    platform::AUAudioUnitStatus
    renderBlock(const platform::AudioTimeStamp& timestamp, platform::AUAudioFrameCount frameCount,
                platform::AudioBufferList* outputData, const platform::AURenderEvent* realtimeEventListHead,
                const platform::AURenderPullInputBlock& pullInputBlock,
                const platform::AUMIDIOutputEventBlock& midiOut, bool pullRequired);
    platform::AUAudioUnitStatus pointNullOutputsAtInput(platform::AudioBufferList& output,
                                                        const platform::AudioBufferList& input,
                                                        platform::AUAudioFrameCount frameCount) const;
    // What an output list must be to be filled from this input list: each buffer holding the call,
    // or null with an input buffer of the same index to be pointed at.
    static platform::BufferListShape fillableFrom(const platform::AudioBufferList& input);
    void silenceInput(platform::AUAudioFrameCount frameCount);

    YOX_Gate_Extension_DSPKernel _kernel;
    BufferedInputBus _inputBus;
    platform::AUHostMusicalContextBlock _musicalContext;
    platform::AUMIDIOutputEventBlock _outputEventBlock;
    platform::AUHostTransportStateBlock _transportStateBlock;
    platform::AUScheduleMIDIEventBlock _scheduleMIDIEventBlock;
    std::shared_ptr<platform::AUAudioUnitBus> _outputBus;
};
