// Construction, the host-facing members and the operations the plug-in's own interface calls.
// Render resources and rendering: YOX_Gate_Extension_AudioUnit_Render.cpp; saved state and
// presets: YOX_Gate_Extension_AudioUnit_State.cpp.

#include "unit/YOX_Gate_Extension_AudioUnit.h"

#include "unit/DescriptionText.h"

#include "Common/FourCharCode.h"
#include "Common/SafePrint.h"
#include "kernel/GateParameters.h"
#include "platform/audio/PeakLimiterUnit.h"
#include "platform/foundation/MainQueue.h"

#include <algorithm>
#include <cmath>

using namespace platform;

namespace
{

// How often the main thread prints the lines the render thread posted.
constexpr double kDrainInterval = 0.1;
// The format of the drop report handed to RenderLog::make; its %.0f receives the number of lines
// lost since the last report.
constexpr const char* kDropReport =
    "AUExtension: WARNING: %.0f lines of the render thread's log were dropped (it was full).";

} // namespace

// Private, so units come only from create, which fills in the adapter, parameters, limiter and log
// that the other members use without checking.
YOX_Gate_Extension_AudioUnit::YOX_Gate_Extension_AudioUnit() = default;

YOX_Gate_Extension_AudioUnit::~YOX_Gate_Extension_AudioUnit()
{
    // Stops the main-thread timer that create starts as its last step, so the timer does not keep
    // draining for a unit that is gone.
    if (renderLog_)
        renderLog_->stopDraining();
}

std::shared_ptr<YOX_Gate_Extension_AudioUnit>
YOX_Gate_Extension_AudioUnit::create(const AudioComponentDescription& description,
                                     AudioComponentInstantiationOptions, AudioUnitError* error)
{
    // A plain new rather than make_shared, because the constructor is private and make_shared
    // cannot reach it.
    std::shared_ptr<YOX_Gate_Extension_AudioUnit> unit(new YOX_Gate_Extension_AudioUnit());
    safeprint("AUExtension::init()");
    safeprint(stringValue(description.componentManufacturer) + " : " +
              stringValue(description.componentSubType));
    // The order matters: the adapter is built around the log, and the parameter tree is built over
    // the adapter, so each step needs the one before it.
    unit->renderLog_ = RenderLog::make(kDropReport);
    unit->kernelAdapter_ = YOX_Gate_ExtensionDSPKernelAdapter::create(unit->renderLog_);
    unit->parameters_ = std::make_unique<YOX_Gate_Extension_Parameters>(unit->kernelAdapter_);
    OSStatus limiterStatus = noErr;
    unit->effect_ = AUPeakLimiter::create(&limiterStatus);
    if (!unit->effect_)
    {
        // Its busses are the ones hosts see, and it renders the final stage: no unit without it.
        if (error != nullptr)
            *error = AudioUnitError{limiterStatus, "The peak limiter unit could not be created."};
        return nullptr;
    }
    // The platform's limiter posts to the same log; another wrapped unit keeps its own.
    if (auto* const limiter = dynamic_cast<PeakLimiterUnit*>(unit->wrapped().get()))
        limiter->shareRenderLog(unit->renderLog_);
    // The caller's options are not used: the base is always initialised with an empty set.
    if (!unit->initBase(description, AudioComponentInstantiationOptions{0}, error))
        return nullptr;
    // Draining starts only after every step has succeeded, so a create that fails returns without
    // a timer running.
    unit->renderLog_->startDraining(kDrainInterval);
    return unit;
}

void YOX_Gate_Extension_AudioUnit::dumpParameters(std::string_view /*name*/,
                                                  const platform::AUParameterGroup* group, int level) const
{
    if (group == nullptr)
        return;
    // A negative level gives no indentation; for example, level 2 gives two blanks before each
    // name.
    const std::string indentation(static_cast<std::size_t>(std::max(level, 0)), ' ');
    for (const auto& child : group->children())
    {
        debugprint(indentation + child->displayName());
        // Only group nodes recurse, one level deeper, so leaf parameters print a single line each.
        if (const auto* childGroup = dynamic_cast<const platform::AUParameterGroup*>(child.get()))
            dumpParameters(child->displayName(), childGroup, level + 1);
    }
}

void YOX_Gate_Extension_AudioUnit::debugprint(std::string_view line) const
{
    ::debugprint(line);
}

// --- the plug-in's own interface ---------------------------------------------------------------

void YOX_Gate_Extension_AudioUnit::setParameter(int32_t address, float value)
{
    const auto tree = parameterTree();
    if (!tree)
        return;
    const auto parameter = tree->parameterWithAddress(static_cast<AUParameterAddress>(address));
    // Non-finite values are rejected before the clamp, because std::clamp gives NaN back
    // unchanged, which would then reach both the tree and the kernel.
    if (!parameter || !std::isfinite(value))
        return;
    // The same range the tree keeps, for the direct write as well.
    value = std::clamp(value, parameter->minValue(), parameter->maxValue());
    if (parameter->value() != value)
        parameter->setValue(value);
    // The clamped value reaches the kernel even when the tree already held it and no observer ran.
    kernelAdapter_->setParameter(*parameter, value);
}

float YOX_Gate_Extension_AudioUnit::getParameter(int32_t address) const
{
    const auto tree = parameterTree();
    if (!tree)
        return 0.0f;
    const auto parameter = tree->parameterWithAddress(static_cast<AUParameterAddress>(address));
    // Reads the kernel's value, not the tree's, so it shows what the gate is using.
    return parameter ? kernelAdapter_->valueForParameter(*parameter) : 0.0f;
}

double YOX_Gate_Extension_AudioUnit::getSamplerate() const
{
    // Goes through the overridden outputBusses, so it reports the rate of the wrapped unit's bus 0
    // and logs that bus count line as a side effect.
    return outputBusses()->objectAtIndexedSubscript(0)->format().sampleRate();
}

void YOX_Gate_Extension_AudioUnit::onFoundParameter(int64_t, const std::string&, uint64_t address,
                                                    float value)
{
    const auto tree = parameterTree();
    if (!tree)
        return;
    // Unlike setParameter, this neither clamps the value nor checks it is finite, and it does not
    // write the kernel directly; only the tree parameter is set.
    if (const auto parameter = tree->parameterWithAddress(address))
        parameter->setValue(value);
}

// --- platform members answered to the host ------------------------------------------------------

std::shared_ptr<AUAudioUnitBusArray> YOX_Gate_Extension_AudioUnit::inputBusses() const
{
    // The host sees the wrapped limiter's busses as this unit's own.
    auto busses = wrapped()->inputBusses();
    debugprint("AUExtension::inputBusses: " + std::to_string(busses->count()));
    return busses;
}

std::shared_ptr<AUAudioUnitBusArray> YOX_Gate_Extension_AudioUnit::outputBusses() const
{
    auto busses = wrapped()->outputBusses();
    debugprint("AUExtension::outputBusses: " + std::to_string(busses->count()));
    return busses;
}

void YOX_Gate_Extension_AudioUnit::setMaximumFramesToRender(AUAudioFrameCount frames)
{
    AUAudioUnit::setMaximumFramesToRender(frames);
    // The base's stored value is read back and passed on, so the kernel gets what the base
    // actually kept rather than the raw argument.
    const AUAudioFrameCount stored = maximumFramesToRender();
    kernelAdapter_->setMaximumFramesToRender(stored);
    debugprint("AUExtension::maximumFramesToRender (set): " + std::to_string(stored));
}

void YOX_Gate_Extension_AudioUnit::setShouldBypassEffect(bool bypass)
{
    AUAudioUnit::setShouldBypassEffect(bypass);
    const bool stored = shouldBypassEffect();
    // The stored bypass goes to both the gate kernel and the wrapped limiter, so neither stage
    // processes audio while the other is bypassed.
    kernelAdapter_->setBypass(stored);
    wrapped()->setShouldBypassEffect(stored);
    debugprint("AUExtension::shouldBypassEffect (did set)");
}

double YOX_Gate_Extension_AudioUnit::latency() const
{
    // Hosts align tracks by this: the limiter delays by its look-ahead while it runs.
    return kernelAdapter_->getParameterEx(kGateFinalLimiter) == 1.0f ? wrapped()->latency() : 0.0;
}

std::shared_ptr<AUParameterTree> YOX_Gate_Extension_AudioUnit::parameterTree() const
{
    // Null until create has made the parameters, so callers must handle an absent tree.
    return parameters_ ? parameters_->parameterTree() : nullptr;
}

void YOX_Gate_Extension_AudioUnit::setParameterTree(std::shared_ptr<AUParameterTree>)
{
    // The host's tree is ignored; the tree always comes from the plug-in's own parameters.
    debugprint("AUExtension::parameterTree (set) !!!");
}

std::vector<AUParameterAddress> YOX_Gate_Extension_AudioUnit::parametersForOverviewWithCount(NSInteger) const
{
    debugprint("AUExtension::parametersForOverview()");
    // An empty list and an empty set, so the unit offers no overview parameters and no view
    // configurations.
    return {};
}

NSIndexSet YOX_Gate_Extension_AudioUnit::supportedViewConfigurations(
    const std::vector<AUAudioUnitViewConfiguration>&) const
{
    debugprint("AUExtension::supportedViewConfigurations()");
    return {};
}

bool YOX_Gate_Extension_AudioUnit::isMusicDeviceOrEffect() const
{
    debugprint("AUExtension::isMusicDeviceOrEffect: true");
    return true;
}

NSInteger YOX_Gate_Extension_AudioUnit::virtualMIDICableCount() const
{
    debugprint("AUExtension::virtualMIDICableCount: 1");
    return 1;
}

std::vector<std::string> YOX_Gate_Extension_AudioUnit::MIDIOutputNames() const
{
    std::vector<std::string> names{kMIDIOutputName};
    debugprint("AUExtension::midiOutputNames: " + descriptiontext::quotedListText(names));
    return names;
}

AUMIDIOutputEventBlock YOX_Gate_Extension_AudioUnit::MIDIOutputEventBlock() const
{
    debugprint("AUExtension::midiOutputEventBlock (get) ");
    // Taken so the read does not overlap a write to the block in setMIDIOutputEventBlock.
    std::lock_guard lock(stateMutex_);
    return midiOutputEventBlock_;
}

void YOX_Gate_Extension_AudioUnit::setMIDIOutputEventBlock(AUMIDIOutputEventBlock block)
{
    {
        // The adapter's copy is written under the same lock, so two host threads setting the
        // callback at once leave both copies the same.
        std::lock_guard lock(stateMutex_);
        midiOutputEventBlock_ = std::move(block);
        kernelAdapter_->setAUMIDIOutputEventBlock(midiOutputEventBlock_);
    }
    debugprint("AUExtension::midiOutputEventBlock (set) ");
}

bool YOX_Gate_Extension_AudioUnit::canPerformInput() const
{
    debugprint("AUExtension::canPerformInput: true");
    return true;
}

bool YOX_Gate_Extension_AudioUnit::canPerformOutput() const
{
    debugprint("AUExtension::canPerformOutput: true");
    return true;
}

bool YOX_Gate_Extension_AudioUnit::canProcessInPlace() const
{
    debugprint("AUExtension::canProcessInPlace() true");
    return true;
}

std::optional<std::vector<NSInteger>> YOX_Gate_Extension_AudioUnit::channelCapabilities() const
{
    debugprint("AUExtension::channelCapabilities() 2:2");
    // For example, with the kernel's two channels this returns {2, 2}: two input channels and two
    // output channels.
    constexpr auto channels = static_cast<NSInteger>(YOX_Gate_Extension_DSPKernel::kChannelCount);
    return std::vector<NSInteger>{channels, channels};
}
