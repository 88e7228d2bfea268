#pragma once
// The base class of every audio unit: what hosts ask a unit and what a unit overrides.
//
// Life cycle: a subclass builds itself, then calls initBase(description, options, error), which
// fails (false, error filled in) when the description is not a concrete component (a type,
// subtype or manufacturer of 0) or the unit was initialised before. Subclasses make themselves
// through a factory that drops the object when initBase fails.
//
// Render resources: hosts call allocateRenderResources / deallocateRenderResources (not virtual);
// they call the subclass's internalAllocateRenderResources / internalDeallocateRenderResources
// and keep renderResourcesAllocated. renderBlock() asks internalRenderBlock() once per allocation
// and hands out that callback until the next allocation.
//
// Stored by the base: maximumFramesToRender (4096 until assigned; kept as assigned, unclamped)
// and shouldBypassEffect (false), both relaxed atomics that the render thread may read; the host's
// musical-context, transport-state and MIDI-scheduling callbacks (absent until set, cleared by
// assigning an absent one); the MIDI output callback; context name, channel map, render quality,
// offline flag, MIDI buffer hint, parameter tree and current preset. Every other property answers a fixed
// default that subclasses override: see each getter.
//
// Threads: the render thread may call the render callback, shouldBypassEffect() and
// maximumFramesToRender(); everything else is for the host's control threads (the stored values
// are guarded by a mutex that the render path never takes).

#include "platform/audio/AUAudioUnitBusArray.h"
#include "platform/audio/AUAudioUnitPreset.h"
#include "platform/audio/AUAudioUnitViewConfiguration.h"
#include "platform/audio/AUParameterTree.h"
#include "platform/audio/AudioComponentDescription.h"
#include "platform/audio/AudioRecords.h"
#include "platform/audio/AudioUnitError.h"
#include "platform/audio/AudioUnitParameterHandle.h"
#include "platform/audio/RenderBlocks.h"
#include "platform/foundation/PlistValue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform
{

namespace ui
{
class ViewController;
}

// What the registry knows of the component a unit was made from.
struct AudioComponentInfo
{
    const void* component = nullptr; // the registry's handle; shown as an address
    std::string name;                // "Manufacturer: Unit name"
    std::string manufacturerName;
    uint32_t version = 0;
};

class AUAudioUnit : public std::enable_shared_from_this<AUAudioUnit>
{
public:
    static constexpr AUAudioFrameCount kDefaultMaximumFramesToRender = 4096;

    virtual ~AUAudioUnit();
    AUAudioUnit(const AUAudioUnit&) = delete;
    AUAudioUnit& operator=(const AUAudioUnit&) = delete;

    // --- identity -------------------------------------------------------------------------------
    virtual AudioComponentDescription componentDescription() const;
    AudioComponentInstantiationOptions instantiationOptions() const;
    // The registry fills this in when it makes the unit; empty for a unit made directly.
    void setComponentInfo(AudioComponentInfo info);
    const void* component() const;
    // The component's name; absent for a unit the registry did not make.
    virtual std::optional<std::string> componentName() const;
    virtual uint32_t componentVersion() const;
    virtual std::optional<std::string> manufacturerName() const;
    // The component name without its "Manufacturer: " prefix; absent like componentName.
    virtual std::optional<std::string> audioUnitName() const;
    // Absent unless a subclass has one.
    virtual std::optional<std::string> audioUnitShortName() const;
    virtual std::optional<std::string> contextName() const;
    virtual void setContextName(std::optional<std::string> name);

    // --- render resources -----------------------------------------------------------------------
    // Calls internalAllocateRenderResources; on success renderResourcesAllocated becomes true and
    // the cached render callback is dropped. On failure the error is filled in (when given).
    bool allocateRenderResources(AudioUnitError* error = nullptr);
    // Calls internalDeallocateRenderResources; renderResourcesAllocated becomes false.
    void deallocateRenderResources();
    bool renderResourcesAllocated() const;
    // Clears the unit's render state (delay lines, envelopes); nothing by default.
    virtual void reset();
    // The callback hosts render through (internalRenderBlock, asked once per allocation).
    AUInternalRenderBlock renderBlock();
    // The unit's render callback; absent by default. A callback the unit builds captures the unit
    // as a raw pointer or weak reference, never as a strong one.
    virtual AUInternalRenderBlock internalRenderBlock();

    virtual AUAudioFrameCount maximumFramesToRender() const;
    virtual void setMaximumFramesToRender(AUAudioFrameCount frames);
    virtual bool shouldBypassEffect() const;
    virtual void setShouldBypassEffect(bool bypass);
    // Seconds; 0 by default.
    virtual double latency() const;
    virtual double tailTime() const;
    virtual NSInteger renderQuality() const;
    virtual void setRenderQuality(NSInteger quality);
    virtual bool isRenderingOffline() const;
    virtual void setRenderingOffline(bool offline);

    // --- busses and channels ----------------------------------------------------------------------
    // Empty arrays of their bus type by default.
    virtual std::shared_ptr<AUAudioUnitBusArray> inputBusses() const;
    virtual std::shared_ptr<AUAudioUnitBusArray> outputBusses() const;
    // Absent by default (any channel count the busses accept).
    virtual std::optional<std::vector<NSInteger>> channelCapabilities() const;
    virtual std::optional<std::vector<NSInteger>> channelMap() const;
    virtual void setChannelMap(std::optional<std::vector<NSInteger>> map);
    virtual bool canProcessInPlace() const;
    virtual bool canPerformInput() const;
    virtual bool canPerformOutput() const;

    // --- parameters -----------------------------------------------------------------------------
    // Kept as assigned; absent at first.
    virtual std::shared_ptr<AUParameterTree> parameterTree() const;
    virtual void setParameterTree(std::shared_ptr<AUParameterTree> tree);
    virtual bool allParameterValues() const;
    // Empty by default.
    virtual std::vector<AUParameterAddress> parametersForOverviewWithCount(NSInteger count) const;
    // The C-style parameter interface of the unit; null when it offers none (the default).
    virtual AudioUnitParameterHandle* parameterHandle();

    // --- presets and state ----------------------------------------------------------------------
    // Kept as assigned; absent at first.
    virtual std::shared_ptr<AUAudioUnitPreset> currentPreset() const;
    virtual void setCurrentPreset(std::shared_ptr<AUAudioUnitPreset> preset);
    // Absent / empty / false by default.
    virtual std::optional<std::vector<std::shared_ptr<AUAudioUnitPreset>>> factoryPresets() const;
    virtual std::vector<std::shared_ptr<AUAudioUnitPreset>> userPresets() const;
    virtual bool supportsUserPresets() const;
    virtual std::optional<PlistValue::Dictionary> fullState() const;
    virtual void setFullState(std::optional<PlistValue::Dictionary> state);
    // Fails by default with kAudioUnitErr_InvalidParameter.
    virtual std::optional<PlistValue::Dictionary> presetStateFor(const AUAudioUnitPreset& preset,
                                                                 AudioUnitError* error) const;

    // --- host callbacks and MIDI ----------------------------------------------------------------
    virtual AUHostMusicalContextBlock musicalContextBlock() const;
    virtual void setMusicalContextBlock(AUHostMusicalContextBlock block);
    virtual AUHostTransportStateBlock transportStateBlock() const;
    virtual void setTransportStateBlock(AUHostTransportStateBlock block);
    virtual AUScheduleMIDIEventBlock scheduleMIDIEventBlock() const;
    virtual void setScheduleMIDIEventBlock(AUScheduleMIDIEventBlock block);
    virtual AUMIDIOutputEventBlock MIDIOutputEventBlock() const;
    virtual void setMIDIOutputEventBlock(AUMIDIOutputEventBlock block);
    virtual std::vector<std::string> MIDIOutputNames() const;
    virtual NSInteger MIDIOutputBufferSizeHint() const;
    virtual void setMIDIOutputBufferSizeHint(NSInteger hint);
    virtual NSInteger virtualMIDICableCount() const;
    virtual bool supportsMPE() const;
    // True for music devices and music effects ('aumu', 'aumf').
    virtual bool isMusicDeviceOrEffect() const;

    // --- interface ------------------------------------------------------------------------------
    virtual bool providesUserInterface() const;
    // Every configuration by default.
    virtual NSIndexSet supportedViewConfigurations(
        const std::vector<AUAudioUnitViewConfiguration>& availableViewConfigurations) const;

    // The unit's user interface, for a host to embed: the completion gets the view controller with
    // its view loaded, or none when the unit has no interface (the default). The view is loaded on
    // the main thread; the completion runs there too, at once when the request is made on the main
    // thread, else through the main queue. Hosts must not rely on the thread it runs on.
    using ViewControllerCompletion = std::function<void(std::shared_ptr<ui::ViewController>)>;
    virtual void requestViewController(ViewControllerCompletion completion);
    // The view controller that made this unit (a plug-in's factory sets it), held weakly: the
    // controller owns the unit.
    void setViewControllerSource(std::weak_ptr<ui::ViewController> controller);

    // "<AUAudioUnit: 0x55d0c0a8, 'aufx' 'lmtr' 'appl', name>".
    virtual std::string description() const;

protected:
    AUAudioUnit();

    // Second phase of construction; see the top of this file.
    bool initBase(const AudioComponentDescription& description, AudioComponentInstantiationOptions options,
                  AudioUnitError* error);

    // Overridden by units with render resources; succeed and do nothing by default.
    virtual bool internalAllocateRenderResources(AudioUnitError* error);
    virtual void internalDeallocateRenderResources();

private:
    mutable std::mutex mutex_; // guards the fields below that are not atomic
    bool initialised_ = false;
    AudioComponentDescription description_;
    AudioComponentInstantiationOptions options_ = 0;
    AudioComponentInfo componentInfo_;
    std::optional<std::string> contextName_;
    std::optional<std::vector<NSInteger>> channelMap_;
    NSInteger renderQuality_ = 0;
    bool renderingOffline_ = false;
    NSInteger midiOutputBufferSizeHint_ = 0;
    AUHostMusicalContextBlock musicalContextBlock_;
    AUHostTransportStateBlock transportStateBlock_;
    AUScheduleMIDIEventBlock scheduleMIDIEventBlock_;
    AUMIDIOutputEventBlock midiOutputEventBlock_;
    AUInternalRenderBlock cachedRenderBlock_;
    std::shared_ptr<AUParameterTree> parameterTree_;
    std::shared_ptr<AUAudioUnitPreset> currentPreset_;
    std::shared_ptr<AUAudioUnitBusArray> inputBusses_;
    std::shared_ptr<AUAudioUnitBusArray> outputBusses_;
    std::weak_ptr<ui::ViewController> viewControllerSource_;

    std::atomic<AUAudioFrameCount> maximumFramesToRender_{kDefaultMaximumFramesToRender};
    std::atomic<bool> shouldBypassEffect_{false};
    std::atomic<bool> renderResourcesAllocated_{false};
};

} // namespace platform
