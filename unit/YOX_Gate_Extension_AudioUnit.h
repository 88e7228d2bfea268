#pragma once
// The plug-in's audio unit ('aumf' 'wmb7' 'QVRX'): the object a host instantiates through the
// component registry and then formats, allocates, renders, automates and saves.
//
// It owns the kernel adapter (its only way to the gate), the parameter tree over the kernel, and
// the peak-limiter wrapper, whose platform unit is the "wrapped unit": the busses hosts see are
// the wrapped unit's, and while parameter 11 (final limiter) is exactly 1.0 each render runs the
// wrapped unit after the gate, in place on the host's output list.
//
// Render callback statuses: 0; kAudioUnitErr_NoConnection (-10876) for an output bus other than 0;
// kAudioUnitErr_Uninitialized (-10867) before a successful allocation; -10868 when the output list
// does not hold two buffers each large enough for the call; kAudio_ParamError without a time
// stamp; and the kernel's status (-10874 above the frame limit, the host pull's own failure),
// with which the limiter stage is skipped. A limiter failure after a good kernel render is
// logged and answered with 0 (the gated audio is valid). Every error path leaves the output list
// untouched, except the kernel's own (see the adapter).
//
// Log lines go to the main queue (safeprint/debugprint). The render thread never prints: its
// lines (the two error lines, the kernel's parameter lines and the wrapped limiter's lines) are
// posted to the unit's one render log, a lock-free ring that a main-thread timer drains.
//
// Threads: create and the host-facing members on host control threads (not the render thread);
// the UI operations (setParameter, getParameter, meters) on the main thread; the render callback
// and the pull-input callback on the host's render thread only. Presets, current preset and
// saved state are guarded by a mutex the render path never takes.

#include "unit/AUPeakLimiter.h"
#include "unit/YOXPresetDelegate.h"
#include "unit/YOX_Gate_Extension_Parameters.h"

#include "kernel/YOX_Gate_ExtensionDSPKernelAdapter.h"
#include "platform/audio/AUAudioUnit.h"
#include "platform/audio/RenderLog.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class YOX_Gate_Extension_AudioUnit : public platform::AUAudioUnit, public YOXPresetDelegate
{
public:
    // The plug-in's component and its one MIDI output.
    static constexpr platform::AudioComponentDescription kComponentDescription{
        platform::fourcc("aumf"), platform::fourcc("wmb7"), platform::fourcc("QVRX"), 0, 0};
    static constexpr const char* kMIDIOutputName = "YOX Gate MIDI Out";
    // Where the factory presets are, below the plug-in bundle's resources.
    static constexpr const char* kFactoryPresetFolder = "YOX Gate Folder/Library/Factory Presets";

    // Builds the unit and initialises the base with the description and an empty option set (the
    // options given are not used). Null, with the error filled in, when the platform gives no peak
    // limiter unit (its status) or the base initialisation fails (the base's error).
    static std::shared_ptr<YOX_Gate_Extension_AudioUnit>
    create(const platform::AudioComponentDescription& description,
           platform::AudioComponentInstantiationOptions options, platform::AudioUnitError* error = nullptr);
    ~YOX_Gate_Extension_AudioUnit() override;

    // --- the plug-in's own interface (main thread) -----------------------------------------------
    // Sets one parameter by address: the tree when its value differs (its observers then run),
    // and the kernel in every case. Values are clamped to the parameter's range first; a
    // non-finite value or an address the tree does not have changes nothing.
    void setParameter(int32_t address, float value);
    // The kernel's value of a parameter of the tree; 0 for any other address.
    float getParameter(int32_t address) const;
    float getDynamicsValue1() const { return kernelAdapter_->getDynamicsValue1(); }
    float getDynamicsValue2() const { return kernelAdapter_->getDynamicsValue2(); }
    float getPeakValue1() const { return kernelAdapter_->getPeakValue1(); }
    float getPeakValue2() const { return kernelAdapter_->getPeakValue2(); }
    // The rate of the format of output bus 0 (logs the outputBusses line).
    double getSamplerate() const;

    // Diagnostics: logs the display name of each node below the group, in order, indented by
    // `level` blanks, a nested group's nodes one blank deeper after its own line. The name is not
    // used; an absent group logs nothing.
    void dumpParameters(std::string_view name, const platform::AUParameterGroup* group, int level) const;

    // The preset reader's receiver: sets the tree parameter with that address, if there is one.
    void onFoundParameter(int64_t group, const std::string& identifier, uint64_t address,
                          float value) override;

    // --- platform members answered to the host ---------------------------------------------------
    std::shared_ptr<platform::AUAudioUnitBusArray> inputBusses() const override;
    std::shared_ptr<platform::AUAudioUnitBusArray> outputBusses() const override;
    void setMaximumFramesToRender(platform::AUAudioFrameCount frames) override;
    void setShouldBypassEffect(bool bypass) override;
    // The wrapped limiter's latency while the final limiter is on, else 0.
    double latency() const override;
    std::shared_ptr<platform::AUParameterTree> parameterTree() const override;
    void setParameterTree(std::shared_ptr<platform::AUParameterTree> tree) override;
    std::vector<platform::AUParameterAddress>
    parametersForOverviewWithCount(platform::NSInteger count) const override;
    platform::NSIndexSet supportedViewConfigurations(
        const std::vector<platform::AUAudioUnitViewConfiguration>& availableViewConfigurations)
        const override;
    bool isMusicDeviceOrEffect() const override;
    platform::NSInteger virtualMIDICableCount() const override;
    std::vector<std::string> MIDIOutputNames() const override;
    platform::AUMIDIOutputEventBlock MIDIOutputEventBlock() const override;
    void setMIDIOutputEventBlock(platform::AUMIDIOutputEventBlock block) override;
    bool canPerformInput() const override;
    bool canPerformOutput() const override;
    bool canProcessInPlace() const override;
    std::optional<std::vector<platform::NSInteger>> channelCapabilities() const override;
    std::optional<std::vector<platform::NSInteger>> channelMap() const override { return std::nullopt; }
    void setChannelMap(std::optional<std::vector<platform::NSInteger>>) override {}

    // --- render resources and rendering ----------------------------------------------------------
    void reset() override;
    // A new render callback capturing the adapter, the wrapped unit's render callback, a pull-input
    // callback and the MIDI output callback of this moment.
    platform::AUInternalRenderBlock internalRenderBlock() override;
    // A new pull-input callback that points the list it is given at the output list of the render
    // call in progress (nothing outside a render call); always 0.
    platform::AURenderPullInputBlock renderPullInputBlock();

    // --- saved state and presets -----------------------------------------------------------------
    std::optional<platform::PlistValue::Dictionary> fullState() const override;
    void setFullState(std::optional<platform::PlistValue::Dictionary> state) override;
    bool supportsUserPresets() const override;
    std::optional<std::vector<std::shared_ptr<platform::AUAudioUnitPreset>>> factoryPresets() const override;
    std::shared_ptr<platform::AUAudioUnitPreset> currentPreset() const override;
    void setCurrentPreset(std::shared_ptr<platform::AUAudioUnitPreset> preset) override;
    std::optional<platform::PlistValue::Dictionary>
    presetStateFor(const platform::AUAudioUnitPreset& preset, platform::AudioUnitError* error) const override;

    // --- parts -------------------------------------------------------------------------------------
    const std::shared_ptr<YOX_Gate_ExtensionDSPKernelAdapter>& adapter() const { return kernelAdapter_; }
    AUPeakLimiter& effect() { return *effect_; }
    const AUPeakLimiter& effect() const { return *effect_; }
    // The limiter wrapper's platform unit.
    std::shared_ptr<platform::AUAudioUnit> wrapped() const { return effect_->auAudioUnit(); }
    // Prints what the render thread posted, in order: the error lines, the kernel's parameter
    // lines and the wrapped limiter's lines; then, when lines were lost to a full log since the
    // last report, "AUExtension: WARNING: <n> lines of the render thread's log were dropped (it
    // was full)." A main-thread timer does this every 0.1 s; any thread but the render thread may
    // call it.
    void drainRenderLog() { renderLog_->drain(); }
    // The one log of the render thread's lines, shared with the kernel and the wrapped limiter.
    platform::RenderLog& renderLog() { return *renderLog_; }
    // The factory-preset folder: the plug-in bundle's resources followed by kFactoryPresetFolder;
    // absent when the bundle has no resources.
    std::optional<std::filesystem::path> factoryPresetFolder() const;
    // Tests: read factory presets from this folder instead.
    void setFactoryPresetFolderForTesting(std::optional<std::filesystem::path> folder);

protected:
    bool internalAllocateRenderResources(platform::AudioUnitError* error) override;
    void internalDeallocateRenderResources() override;

private:
    YOX_Gate_Extension_AudioUnit();

    void debugprint(std::string_view line) const;
    void setSamplerate();
    platform::AUAudioUnitStatus
    render(platform::AudioUnitRenderActionFlags* actionFlags, const platform::AudioTimeStamp* timestamp,
           platform::AUAudioFrameCount frameCount, platform::NSInteger outputBusNumber,
           platform::AudioBufferList* outputData, const platform::AURenderEvent* realtimeEventListHead,
           const platform::AURenderPullInputBlock& pullInputBlock,
           YOX_Gate_ExtensionDSPKernelAdapter& adapter, const platform::AUMIDIOutputEventBlock& midiOut,
           const platform::AUInternalRenderBlock& limiterRender,
           const platform::AURenderPullInputBlock& limiterPull);
    // The factory file for a preset name, or nothing when the name is unsafe or names no regular
    // file inside the folder (within the size cap).
    std::optional<std::filesystem::path> presetFile(const std::string& name) const;
    void logMissingPresetFile(const std::string& name) const;

    std::shared_ptr<YOX_Gate_ExtensionDSPKernelAdapter> kernelAdapter_;
    std::unique_ptr<YOX_Gate_Extension_Parameters> parameters_;
    std::unique_ptr<AUPeakLimiter> effect_;
    std::shared_ptr<platform::RenderLog> renderLog_; // made with the unit, never replaced

    mutable std::mutex stateMutex_; // guards the members below (never taken on the render thread)
    platform::AUMIDIOutputEventBlock midiOutputEventBlock_;
    mutable std::optional<platform::PlistValue::Dictionary> fullState_;
    mutable std::vector<std::shared_ptr<platform::AUAudioUnitPreset>> presets_;
    std::shared_ptr<platform::AUAudioUnitPreset> currentPreset_;
    std::optional<std::filesystem::path> factoryFolderOverride_;

    // The render thread's: the output list of the render call in progress, null outside one.
    std::atomic<platform::AudioBufferList*> currentOuputData_{nullptr};
    std::atomic<bool> renderable_{false}; // render resources allocated and complete
};
