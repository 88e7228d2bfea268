/*
 * Base audio unit: it records the component identity once through initBase, keeps the host-set
 * properties under one mutex, and returns fixed defaults for the rest (no latency, no presets, no
 * user interface). Render resources come from the internal allocation hooks; a successful
 * allocation drops the cached render block, so that renderBlock asks internalRenderBlock for a new
 * one. The allocation flag, the maximum frame count and the bypass flag are relaxed atomics read
 * without the lock. The view controller is handed to the completion on the main thread,
 * asynchronously when asked from another thread.
 */
#include "platform/audio/AUAudioUnit.h"

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ViewController.h"

#include <cstdio>
#include <utility>

namespace platform
{

// Creates one input and one output bus array; these are set only here, so their getters read them
// without the lock.
AUAudioUnit::AUAudioUnit()
    : inputBusses_(AUAudioUnitBusArray::make(AUAudioUnitBusType::input)),
      outputBusses_(AUAudioUnitBusArray::make(AUAudioUnitBusType::output))
{
}

AUAudioUnit::~AUAudioUnit() = default;

bool AUAudioUnit::initBase(const AudioComponentDescription& description,
                           AudioComponentInstantiationOptions options, AudioUnitError* error)
{
    // Always returns false; the error code FailedInitialization and the message are written only
    // when error is non-null.
    const auto fail = [error](std::string message)
    {
        if (error)
            *error = AudioUnitError{kAudioUnitErr_FailedInitialization, std::move(message)};
        return false;
    };
    // Checked before taking the lock, so a refused description leaves every stored value
    // untouched.
    if (description.componentType == 0 || description.componentSubType == 0 ||
        description.componentManufacturer == 0)
        return fail("the component description names no single component: " + description.description());
    std::lock_guard lock(mutex_);
    // A second call fails even with a different description; the first description and options
    // stay.
    if (initialised_)
        return fail("the audio unit is initialised already");
    // Flag and values are set under one lock, so of two callers at once only one succeeds.
    initialised_ = true;
    description_ = description;
    options_ = options;
    return true;
}

// --- identity -----------------------------------------------------------------------------------

AudioComponentDescription AUAudioUnit::componentDescription() const
{
    std::lock_guard lock(mutex_);
    return description_;
}

AudioComponentInstantiationOptions AUAudioUnit::instantiationOptions() const
{
    std::lock_guard lock(mutex_);
    return options_;
}

void AUAudioUnit::setComponentInfo(AudioComponentInfo info)
{
    std::lock_guard lock(mutex_);
    componentInfo_ = std::move(info);
}

const void* AUAudioUnit::component() const
{
    std::lock_guard lock(mutex_);
    return componentInfo_.component;
}

std::optional<std::string> AUAudioUnit::componentName() const
{
    std::lock_guard lock(mutex_);
    // An empty stored name counts as no name.
    if (componentInfo_.name.empty())
        return std::nullopt;
    return componentInfo_.name;
}

uint32_t AUAudioUnit::componentVersion() const
{
    std::lock_guard lock(mutex_);
    return componentInfo_.version;
}

std::optional<std::string> AUAudioUnit::manufacturerName() const
{
    std::lock_guard lock(mutex_);
    if (componentInfo_.manufacturerName.empty())
        return std::nullopt;
    return componentInfo_.manufacturerName;
}

std::optional<std::string> AUAudioUnit::audioUnitName() const
{
    // componentName takes and releases the lock before the name is split. Example: "Maker: Gate"
    // gives "Gate"; the split is at the first ": ", and a name without one is returned whole.
    auto name = componentName();
    if (!name)
        return std::nullopt;
    const auto separator = name->find(": ");
    if (separator == std::string::npos)
        return name;
    return name->substr(separator + 2);
}

std::optional<std::string> AUAudioUnit::audioUnitShortName() const
{
    // Always nullopt in the base.
    return std::nullopt;
}

std::optional<std::string> AUAudioUnit::contextName() const
{
    std::lock_guard lock(mutex_);
    return contextName_;
}

void AUAudioUnit::setContextName(std::optional<std::string> name)
{
    std::lock_guard lock(mutex_);
    contextName_ = std::move(name);
}

// --- render resources ---------------------------------------------------------------------------

bool AUAudioUnit::allocateRenderResources(AudioUnitError* error)
{
    AudioUnitError failure;
    if (!internalAllocateRenderResources(&failure))
    {
        // A hook that fails without setting a code still reports FailedInitialization.
        if (failure.code == noErr)
            failure.code = kAudioUnitErr_FailedInitialization;
        if (error)
            *error = std::move(failure);
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        // Cleared only on success, so the next renderBlock call asks for a block built with the
        // new resources.
        cachedRenderBlock_ = nullptr;
    }
    renderResourcesAllocated_.store(true, std::memory_order_relaxed);
    return true;
}

void AUAudioUnit::deallocateRenderResources()
{
    internalDeallocateRenderResources();
    // Cleared after the hook has run, whatever the hook did.
    renderResourcesAllocated_.store(false, std::memory_order_relaxed);
}

bool AUAudioUnit::renderResourcesAllocated() const
{
    return renderResourcesAllocated_.load(std::memory_order_relaxed);
}

bool AUAudioUnit::internalAllocateRenderResources(AudioUnitError*)
{
    // The base allocation always succeeds.
    return true;
}

void AUAudioUnit::internalDeallocateRenderResources() {}

void AUAudioUnit::reset() {}

AUInternalRenderBlock AUAudioUnit::renderBlock()
{
    {
        std::lock_guard lock(mutex_);
        // Fast path: a cached block is returned without asking the subclass.
        if (cachedRenderBlock_)
            return cachedRenderBlock_;
    }
    // Asked outside the lock: the subclass may read other properties while building it.
    AUInternalRenderBlock block = internalRenderBlock();
    std::lock_guard lock(mutex_);
    // Another thread may have stored a block meanwhile; the first one stored wins and this one is
    // dropped, so every caller gets the same block. While the result is null, as in the base,
    // nothing is cached and each call asks again.
    if (!cachedRenderBlock_)
        cachedRenderBlock_ = std::move(block);
    return cachedRenderBlock_;
}

AUInternalRenderBlock AUAudioUnit::internalRenderBlock()
{
    return nullptr;
}

AUAudioFrameCount AUAudioUnit::maximumFramesToRender() const
{
    // Relaxed: the value orders no other memory.
    return maximumFramesToRender_.load(std::memory_order_relaxed);
}

void AUAudioUnit::setMaximumFramesToRender(AUAudioFrameCount frames)
{
    maximumFramesToRender_.store(frames, std::memory_order_relaxed);
}

bool AUAudioUnit::shouldBypassEffect() const
{
    return shouldBypassEffect_.load(std::memory_order_relaxed);
}

void AUAudioUnit::setShouldBypassEffect(bool bypass)
{
    shouldBypassEffect_.store(bypass, std::memory_order_relaxed);
}

double AUAudioUnit::latency() const
{
    return 0.0;
}

double AUAudioUnit::tailTime() const
{
    return 0.0;
}

NSInteger AUAudioUnit::renderQuality() const
{
    std::lock_guard lock(mutex_);
    return renderQuality_;
}

void AUAudioUnit::setRenderQuality(NSInteger quality)
{
    std::lock_guard lock(mutex_);
    renderQuality_ = quality;
}

bool AUAudioUnit::isRenderingOffline() const
{
    std::lock_guard lock(mutex_);
    return renderingOffline_;
}

void AUAudioUnit::setRenderingOffline(bool offline)
{
    std::lock_guard lock(mutex_);
    renderingOffline_ = offline;
}

// --- busses and channels ------------------------------------------------------------------------

std::shared_ptr<AUAudioUnitBusArray> AUAudioUnit::inputBusses() const
{
    return inputBusses_;
}

std::shared_ptr<AUAudioUnitBusArray> AUAudioUnit::outputBusses() const
{
    return outputBusses_;
}

std::optional<std::vector<NSInteger>> AUAudioUnit::channelCapabilities() const
{
    // The base publishes no channel capability list.
    return std::nullopt;
}

std::optional<std::vector<NSInteger>> AUAudioUnit::channelMap() const
{
    std::lock_guard lock(mutex_);
    return channelMap_;
}

void AUAudioUnit::setChannelMap(std::optional<std::vector<NSInteger>> map)
{
    std::lock_guard lock(mutex_);
    channelMap_ = std::move(map);
}

bool AUAudioUnit::canProcessInPlace() const
{
    return false;
}

bool AUAudioUnit::canPerformInput() const
{
    return false;
}

bool AUAudioUnit::canPerformOutput() const
{
    return false;
}

// --- parameters ---------------------------------------------------------------------------------

std::shared_ptr<AUParameterTree> AUAudioUnit::parameterTree() const
{
    std::lock_guard lock(mutex_);
    return parameterTree_;
}

void AUAudioUnit::setParameterTree(std::shared_ptr<AUParameterTree> tree)
{
    std::lock_guard lock(mutex_);
    parameterTree_ = std::move(tree);
}

bool AUAudioUnit::allParameterValues() const
{
    // The base reports false.
    return false;
}

std::vector<AUParameterAddress> AUAudioUnit::parametersForOverviewWithCount(NSInteger) const
{
    return {};
}

AudioUnitParameterHandle* AUAudioUnit::parameterHandle()
{
    return nullptr;
}

// --- presets and state --------------------------------------------------------------------------

std::shared_ptr<AUAudioUnitPreset> AUAudioUnit::currentPreset() const
{
    std::lock_guard lock(mutex_);
    return currentPreset_;
}

void AUAudioUnit::setCurrentPreset(std::shared_ptr<AUAudioUnitPreset> preset)
{
    std::lock_guard lock(mutex_);
    currentPreset_ = std::move(preset);
}

std::optional<std::vector<std::shared_ptr<AUAudioUnitPreset>>> AUAudioUnit::factoryPresets() const
{
    return std::nullopt;
}

std::vector<std::shared_ptr<AUAudioUnitPreset>> AUAudioUnit::userPresets() const
{
    return {};
}

bool AUAudioUnit::supportsUserPresets() const
{
    return false;
}

std::optional<PlistValue::Dictionary> AUAudioUnit::fullState() const
{
    return std::nullopt;
}

void AUAudioUnit::setFullState(std::optional<PlistValue::Dictionary>) {}

std::optional<PlistValue::Dictionary> AUAudioUnit::presetStateFor(const AUAudioUnitPreset& preset,
                                                                  AudioUnitError* error) const
{
    // Always fails, naming the preset in the message when error is non-null.
    if (error)
        *error = AudioUnitError{kAudioUnitErr_InvalidParameter,
                                "no state for the preset \"" + preset.name() + "\""};
    return std::nullopt;
}

// --- host callbacks and MIDI --------------------------------------------------------------------

AUHostMusicalContextBlock AUAudioUnit::musicalContextBlock() const
{
    std::lock_guard lock(mutex_);
    return musicalContextBlock_;
}

void AUAudioUnit::setMusicalContextBlock(AUHostMusicalContextBlock block)
{
    std::lock_guard lock(mutex_);
    musicalContextBlock_ = std::move(block);
}

AUHostTransportStateBlock AUAudioUnit::transportStateBlock() const
{
    std::lock_guard lock(mutex_);
    return transportStateBlock_;
}

void AUAudioUnit::setTransportStateBlock(AUHostTransportStateBlock block)
{
    std::lock_guard lock(mutex_);
    transportStateBlock_ = std::move(block);
}

AUScheduleMIDIEventBlock AUAudioUnit::scheduleMIDIEventBlock() const
{
    std::lock_guard lock(mutex_);
    return scheduleMIDIEventBlock_;
}

void AUAudioUnit::setScheduleMIDIEventBlock(AUScheduleMIDIEventBlock block)
{
    std::lock_guard lock(mutex_);
    scheduleMIDIEventBlock_ = std::move(block);
}

AUMIDIOutputEventBlock AUAudioUnit::MIDIOutputEventBlock() const
{
    std::lock_guard lock(mutex_);
    return midiOutputEventBlock_;
}

void AUAudioUnit::setMIDIOutputEventBlock(AUMIDIOutputEventBlock block)
{
    std::lock_guard lock(mutex_);
    midiOutputEventBlock_ = std::move(block);
}

std::vector<std::string> AUAudioUnit::MIDIOutputNames() const
{
    return {};
}

NSInteger AUAudioUnit::MIDIOutputBufferSizeHint() const
{
    std::lock_guard lock(mutex_);
    return midiOutputBufferSizeHint_;
}

void AUAudioUnit::setMIDIOutputBufferSizeHint(NSInteger hint)
{
    std::lock_guard lock(mutex_);
    midiOutputBufferSizeHint_ = hint;
}

NSInteger AUAudioUnit::virtualMIDICableCount() const
{
    return 0;
}

bool AUAudioUnit::supportsMPE() const
{
    return false;
}

bool AUAudioUnit::isMusicDeviceOrEffect() const
{
    const OSType type = componentDescription().componentType;
    // Only these two component types count; an unset description gives type 0 and false.
    return type == fourcc("aumu") || type == fourcc("aumf");
}

// --- interface ----------------------------------------------------------------------------------

bool AUAudioUnit::providesUserInterface() const
{
    return false;
}

void AUAudioUnit::setViewControllerSource(std::weak_ptr<ui::ViewController> controller)
{
    std::lock_guard lock(mutex_);
    viewControllerSource_ = std::move(controller);
}

void AUAudioUnit::requestViewController(ViewControllerCompletion completion)
{
    // An empty completion ends here: no view is loaded and nothing is scheduled.
    if (!completion)
        return;
    std::weak_ptr<ui::ViewController> source;
    {
        std::lock_guard lock(mutex_);
        // Only a weak reference is copied, so the unit holds no ownership of the controller.
        source = viewControllerSource_;
    }
    auto deliver = [source, completion = std::move(completion)]
    {
        // Locked when deliver runs, not when asked: a controller released before then gives the
        // completion a null pointer.
        std::shared_ptr<ui::ViewController> controller = source.lock();
        // The view is touched before the completion runs, so the completion receives a controller
        // whose view exists.
        if (controller)
            controller->view(); // loads it
        completion(std::move(controller));
    };
    // On the main thread the completion has already run when this method returns.
    if (RunLoop::isMainThread())
        deliver();
    else
        dispatchMainAsync(std::move(deliver));
}

NSIndexSet AUAudioUnit::supportedViewConfigurations(
    const std::vector<AUAudioUnitViewConfiguration>& availableViewConfigurations) const
{
    NSIndexSet all;
    // Every index 0 .. size - 1 is accepted; an empty list gives an empty set.
    for (std::size_t i = 0; i < availableViewConfigurations.size(); ++i)
        all.insert(i);
    return all;
}

std::string AUAudioUnit::description() const
{
    const AudioComponentDescription d = componentDescription();
    char address[32];
    // The object's address, so that two units with the same description still read differently.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    const auto name = audioUnitName();
    // Gives the type, subtype and manufacturer codes in that order, then the part of the name
    // after ": ", or "none" when no name is set.
    return "<AUAudioUnit: " + std::string(address) + ", '" + fourCharCodeText(d.componentType) + "' '" +
           fourCharCodeText(d.componentSubType) + "' '" + fourCharCodeText(d.componentManufacturer) + "', " +
           (name ? *name : std::string("none")) + ">";
}

} // namespace platform
