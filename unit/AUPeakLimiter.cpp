/*
 * Wraps one platform peak-limiter effect. Each constructor takes or makes the effect, then pushes
 * the three stored parameter values to its parameter handle, and each setter clamps a new value
 * and pushes it again. run attaches the effect to a fresh engine only long enough to print a
 * report that descends from the node to the unit and then to each of its busses. Progress lines
 * print straight to the console, while report lines go through safeprint. Compile-time checks keep
 * the wrapper's parameter rows equal to the platform limiter's own identifiers, bounds and
 * defaults.
 */
#include "unit/AUPeakLimiter.h"

#include "unit/DescriptionText.h"

#include "Common/SafePrint.h"
#include "platform/audio/AVAudioTime.h"
#include "platform/audio/LookaheadLimiter.h"
#include "platform/audio/PeakLimiterUnit.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/PlistValue.h"

#include <cmath>
#include <string>

using namespace descriptiontext;

// The wrapper keeps each value within the range the platform limiter itself accepts, and starts
// from the limiter's own defaults.
namespace
{

using platform::PeakLimiterUnit;

// constexpr so that static_assert can call it. All four fields are compared with exact ==, so any
// drift in an identifier, bound or default between the two tables stops the build.
constexpr bool sameRow(const AUPeakLimiter::Parameter& row, platform::AudioUnitParameterID id, double minimum,
                       double maximum, double defaultValue)
{
    return row.id == id && row.minimum == minimum && row.maximum == maximum &&
           row.defaultValue == defaultValue;
}

static_assert(sameRow(AUPeakLimiter::kAttackTime, PeakLimiterUnit::kAttackTime, LookaheadLimiter::kMinAttack,
                      LookaheadLimiter::kMaxAttack, LookaheadLimiter::kDefaultAttack));
static_assert(sameRow(AUPeakLimiter::kDecayTime, PeakLimiterUnit::kDecayTime, LookaheadLimiter::kMinDecay,
                      LookaheadLimiter::kMaxDecay, LookaheadLimiter::kDefaultDecay));
// Pre-gain is checked against the limiter's decibel constants, matching the wrapper's -40..40 dB
// row.
static_assert(sameRow(AUPeakLimiter::kPreGain, PeakLimiterUnit::kPreGain, LookaheadLimiter::kMinPreGainDb,
                      LookaheadLimiter::kMaxPreGainDb, LookaheadLimiter::kDefaultPreGainDb));
static_assert(AUPeakLimiter::kDescription == PeakLimiterUnit::kDescription);

} // namespace

// The effect is made in the member initialiser because initialize reads it through internalAU. The
// three fields already hold their in-class defaults by the time the body runs.
AUPeakLimiter::AUPeakLimiter() : internalEffect_(platform::AVAudioUnitEffect::make(kDescription))
{
    initialize();
}

AUPeakLimiter::AUPeakLimiter(std::shared_ptr<platform::AVAudioUnitEffect> effect)
    : internalEffect_(std::move(effect))
{
    initialize();
}

// Goes through the same checks as the test overload, so the platform path and injected effects
// fail the same way.
std::unique_ptr<AUPeakLimiter> AUPeakLimiter::create(platform::OSStatus* status)
{
    return create(platform::AVAudioUnitEffect::make(kDescription), status);
}

std::unique_ptr<AUPeakLimiter> AUPeakLimiter::create(std::shared_ptr<platform::AVAudioUnitEffect> effect,
                                                     platform::OSStatus* status)
{
    // A present effect that has no audio unit is refused just like a missing effect.
    if (effect && effect->auAudioUnit())
    {
        if (status != nullptr)
            *status = platform::noErr;
        return std::make_unique<AUPeakLimiter>(std::move(effect));
    }
    // With no effect there is no instantiation error to ask for, so the fallback below supplies
    // kAudioUnitErr_FailedInitialization with empty text.
    const std::optional<platform::AudioUnitError> reason =
        effect ? effect->instantiationError() : std::nullopt;
    const platform::AudioUnitError error =
        reason.value_or(platform::AudioUnitError{platform::kAudioUnitErr_FailedInitialization, ""});
    platform::printLine("ERROR: Unit (peak limiter) could not be created: " + error.localizedDescription());
    // If the platform's error carries noErr, the status still reports failure, so a null result
    // never comes with noErr.
    if (status != nullptr)
        *status = error.code != platform::noErr ? error.code : platform::kAudioUnitErr_FailedInitialization;
    return nullptr;
}

std::shared_ptr<platform::AUAudioUnit> AUPeakLimiter::auAudioUnit() const
{
    // Null-safe because setInternalEffect may clear the effect at any time.
    return internalEffect_ ? internalEffect_->auAudioUnit() : nullptr;
}

platform::AudioUnit AUPeakLimiter::internalAU() const
{
    return internalEffect_ ? internalEffect_->audioUnit() : nullptr;
}

// Writes the current field values, which are the defaults when called from a constructor, to the
// global scope, element 0. Without a handle it only prints, and the stored values stay as they
// are.
void AUPeakLimiter::initialize()
{
    const platform::AudioUnit unit = internalAU();
    if (unit == nullptr)
    {
        platform::printLine("ERROR: Unit (peak limiter) not initialized.");
        return;
    }
    // Each pair copies a Parameter row together with its field's current value, so one loop covers
    // all three parameters.
    for (const auto& [parameter, value] : {std::pair{kAttackTime, attackTime_},
                                           std::pair{kDecayTime, decayTime_}, std::pair{kPreGain, preGain_}})
    {
        platform::AudioUnitSetParameter(unit, parameter.id, platform::kAudioUnitScope_Global, 0,
                                        static_cast<float>(value), 0);
    }
    platform::printLine("System Peak Limiter AudioUnit created and initialized.");
}

// Clamps in two steps. For example, setAttackTime(0.5) stores 0.03 and setPreGain(-60) stores -40.
// The clamped double is kept and written as a float.
void AUPeakLimiter::assign(double& field, double value, const Parameter& parameter)
{
    // A NaN would pass both range tests below and reach the limiter: keep the old value instead.
    if (!std::isfinite(value))
        return;
    field = value;
    if (field < parameter.minimum)
        field = parameter.minimum;
    if (field > parameter.maximum)
        field = parameter.maximum;
    // Without a handle the clamped value is only stored, and nothing is written.
    if (const platform::AudioUnit unit = internalAU())
        platform::AudioUnitSetParameter(unit, parameter.id, platform::kAudioUnitScope_Global, 0,
                                        static_cast<float>(field), 0);
}

void AUPeakLimiter::safeprint(std::string_view message) const
{
    ::safeprint(message);
}

// Each call replaces engine_, dropping the wrapper's reference to the previous engine, and keeps
// the new one afterwards for engine(). Progress lines print at once while report lines are queued,
// so the report may appear after "DETACHING EFFECT ..".
void AUPeakLimiter::run(const platform::AUAudioUnitBus*)
{
    if (internalAU() == nullptr)
    {
        platform::printLine("ERROR: Unit (peak limiter) not initialized.");
        return;
    }
    platform::printLine("CREATING AVAUDIO ENGINE ..");
    engine_ = platform::AVAudioEngine::make();
    platform::printLine("ATTACHING EFFECT ..");
    // The node report is taken only while the effect is attached to this engine, and it is
    // detached again right after.
    engine_->attachNode(internalEffect_);
    nodeDiagnostics();
    platform::printLine("DETACHING EFFECT ..");
    engine_->detachNode(internalEffect_);
}

// Prints the same header before and after the report as a frame. The unit report, with its nested
// bus reports, comes between the node-name lines and the render-time line.
void AUPeakLimiter::nodeDiagnostics() const
{
    if (!internalEffect_)
        return;
    const platform::AVAudioUnitEffect& node = *internalEffect_;
    // Layout: a newline, the title, 45 dashes, then a newline.
    const std::string header = "\nAUPeakLimiter::nodeDiagnostics(): " + std::string(45, '-') + "\n";
    const auto unit = node.auAudioUnit();

    safeprint(header);
    safeprint(" - node name: " + nameText(unit ? unit->audioUnitName() : std::nullopt));
    safeprint(" - node unit: " + (unit ? unit->description() : std::string("nil")));
    if (unit)
        unitDiagnostics(*unit);
    // A node that has not rendered yet reports a time built from host time 0 instead of an empty
    // value.
    const platform::AVAudioTime renderTime =
        node.lastRenderTime().value_or(platform::AVAudioTime(uint64_t{0}));
    safeprint(" - node last render time: " + renderTime.description());
    safeprint(" - node latency: " + doubleText(node.latency()));
    safeprint(" - node number of inputs: " + std::to_string(node.numberOfInputs()));
    // The counts are queried again on every pass, and each bus index gets both a format line and a
    // name line.
    for (size_t i = 0; i < node.numberOfInputs(); ++i)
    {
        const auto format = node.inputFormatForBus(i);
        safeprint(" - node input bus " + std::to_string(i) +
                  " format: " + (format ? format->description() : std::string("nil")));
        safeprint(" - node input bus " + std::to_string(i) + " name: " + nameText(node.nameForInputBus(i)));
    }
    safeprint(" - node number of outputs: " + std::to_string(node.numberOfOutputs()));
    for (size_t i = 0; i < node.numberOfOutputs(); ++i)
    {
        const auto format = node.outputFormatForBus(i);
        safeprint(" - node output bus " + std::to_string(i) +
                  " format: " + (format ? format->description() : std::string("nil")));
        safeprint(" - node output bus " + std::to_string(i) + " name: " + nameText(node.nameForOutputBus(i)));
    }
    safeprint(" - node output presentation latency: " + doubleText(node.outputPresentationLatency()));
    safeprint(header);
}

namespace
{

std::string presetText(const std::shared_ptr<platform::AUAudioUnitPreset>& preset)
{
    // Prints "nil" for an absent preset, so a list keeps one entry for each slot.
    return preset ? preset->description() : std::string("nil");
}

std::string presetListText(const std::vector<std::shared_ptr<platform::AUAudioUnitPreset>>& presets)
{
    std::vector<std::string> items;
    for (const auto& preset : presets)
        items.push_back(presetText(preset));
    // listText formats the items, so an empty preset list shows as an empty list, not as "nil".
    return listText(items);
}

template <class BlockType> std::string blockText(const BlockType& block)
{
    // Reports only whether the block is set, shown as "(Function)" when present. The block itself
    // is never called.
    return optionalText(static_cast<bool>(block), "(Function)");
}

std::string busArrayText(const std::shared_ptr<platform::AUAudioUnitBusArray>& busses)
{
    return busses ? busses->description() : std::string("nil");
}

} // namespace

// Fetches each optional value once, so the presence test and the printed text come from the same
// read. The bus loops stop at once on a null bus array.
void AUPeakLimiter::unitDiagnostics(const platform::AUAudioUnit& unit) const
{
    const auto capabilities = unit.channelCapabilities();
    const auto channelMap = unit.channelMap();
    const auto factoryPresets = unit.factoryPresets();
    const auto inputs = unit.inputBusses();
    const auto outputs = unit.outputBusses();
    const auto tree = unit.parameterTree();

    safeprint(" -- unit all parameter values: " + boolText(unit.allParameterValues()));
    safeprint(" -- unit name: " + nameText(unit.audioUnitName()));
    safeprint(" -- unit short name: " + nameText(unit.audioUnitShortName()));
    safeprint(" -- unit can process inplace: " + boolText(unit.canProcessInPlace()));
    // The ternary keeps an absent optional from being dereferenced; optionalText then shows its
    // absent marker in place of the empty text.
    safeprint(" -- unit channel capabilities: " +
              optionalText(capabilities.has_value(), capabilities ? numberListText(*capabilities) : ""));
    safeprint(" -- unit channel map: " +
              optionalText(channelMap.has_value(), channelMap ? numberListText(*channelMap) : ""));
    safeprint(" -- unit component: " + addressText(unit.component()));
    safeprint(" -- unit component description: " + unit.componentDescription().description());
    safeprint(" -- unit component name: " + nameText(unit.componentName()));
    safeprint(" -- unit component version: " + std::to_string(unit.componentVersion()));
    safeprint(" -- unit context name: " + nameText(unit.contextName()));
    const auto current = unit.currentPreset();
    safeprint(" -- unit current preset: " + optionalText(current != nullptr, presetText(current)));
    safeprint(
        " -- unit .factory presets: " +
        optionalText(factoryPresets.has_value(), factoryPresets ? presetListText(*factoryPresets) : ""));
    safeprint(" -- unit input busses: " + busArrayText(inputs));
    // A null bus array counts as 0, and its type line falls back to the input kind, as the output
    // lines below fall back to the output kind.
    safeprint(" -- unit input bus count: " + std::to_string(inputs ? inputs->count() : 0));
    safeprint(" -- unit input bus type: " +
              platform::busTypeText(inputs ? inputs->busType() : platform::AUAudioUnitBusType::input));
    // Each bus is passed with its index converted to NSInteger, so its lines sit between the
    // input-bus lines and the music-device line.
    for (size_t i = 0; inputs && i < inputs->count(); ++i)
        busDiagnostics(*inputs->objectAtIndexedSubscript(i), static_cast<platform::NSInteger>(i));
    safeprint(" -- unit music device: " + boolText(unit.isMusicDeviceOrEffect()));
    safeprint(" -- unit rendering offline: " + boolText(unit.isRenderingOffline()));
    safeprint(" -- unit latency: " + doubleText(unit.latency()));
    safeprint(" -- unit manufacturer name: " + nameText(unit.manufacturerName()));
    safeprint(" -- unit max. frames to render: " + std::to_string(unit.maximumFramesToRender()));
    safeprint(" -- unit midi buffer size: " + std::to_string(unit.MIDIOutputBufferSizeHint()));
    safeprint(" -- unit midi output event block: " + blockText(unit.MIDIOutputEventBlock()));
    safeprint(" -- unit midi output names:" + quotedListText(unit.MIDIOutputNames()));
    safeprint(" -- unit musical context block: " + blockText(unit.musicalContextBlock()));
    safeprint(" -- unit output busses: " + busArrayText(outputs));
    safeprint(" -- unit output bus count: " + std::to_string(outputs ? outputs->count() : 0));
    safeprint(" -- unit output bus type: " +
              platform::busTypeText(outputs ? outputs->busType() : platform::AUAudioUnitBusType::output));
    for (size_t i = 0; outputs && i < outputs->count(); ++i)
        busDiagnostics(*outputs->objectAtIndexedSubscript(i), static_cast<platform::NSInteger>(i));
    // Asks for the overview parameters with a count of 1.
    safeprint(" -- unit parameters for overview: " + numberListText(unit.parametersForOverviewWithCount(1)));
    safeprint(" -- unit parameter tree: " + optionalText(tree != nullptr, tree ? tree->description() : ""));
    safeprint(" -- unit provides user interface: " + boolText(unit.providesUserInterface()));
    safeprint(" -- unit render quality: " + std::to_string(unit.renderQuality()));
    safeprint(" -- unit resources allocated: " + boolText(unit.renderResourcesAllocated()));
    safeprint(" -- unit should bypass effect: " + boolText(unit.shouldBypassEffect()));
    // Passes an empty set of view configurations, so the answer reflects the unit's response to no
    // candidates.
    safeprint(" -- unit supported view configurations: " +
              platform::indexSetDescription(unit.supportedViewConfigurations({})));
    safeprint(" -- unit suppoerts MPE: " + boolText(unit.supportsMPE()));
    safeprint(" -- unit supports user presets: " + boolText(unit.supportsUserPresets()));
    safeprint(" -- unit tail time: " + doubleText(unit.tailTime()));
    safeprint(" -- unit transport state block: " + blockText(unit.transportStateBlock()));
    safeprint(" -- unit user presets: " + presetListText(unit.userPresets()));
    safeprint(" -- unit midi cable count: " + std::to_string(unit.virtualMIDICableCount()));
}

void AUPeakLimiter::busDiagnostics(const platform::AUAudioUnitBus& bus, platform::NSInteger index) const
{
    // Every bus line starts with this prefix, so the reports of input and output busses that share
    // an index look alike, apart from their type line.
    const std::string prefix = " --- bus " + std::to_string(index);
    const platform::AVAudioFormat& format = bus.format();
    const auto layout = format.channelLayout();
    safeprint(prefix + " type: " + platform::busTypeText(bus.busType()));
    safeprint(prefix + " representation latency: " + doubleText(bus.contextPresentationLatency()));
    safeprint(prefix + " format: " + format.description());
    safeprint(prefix + " format channel count: " + std::to_string(format.channelCount()));
    safeprint(prefix + " format common format: " + platform::commonFormatText(format.commonFormat()));
    // An absent channel layout prints the absent marker rather than an empty string.
    safeprint(prefix + " format channel layout: " + optionalText(layout.has_value(), layout.value_or("")));
    safeprint(prefix + " format interleaved: " + boolText(format.isInterleaved()));
    safeprint(prefix + " format standard: " + boolText(format.isStandard()));
    safeprint(prefix + " format samplerate: " + doubleText(format.sampleRate()));
    // The settings are wrapped in PlistValue so that their description is printed.
    safeprint(prefix + " format settings: " + platform::PlistValue(format.settings()).description());
    safeprint(prefix + " index: " + std::to_string(bus.index()));
    safeprint(prefix + " enabled: " + boolText(bus.isEnabled()));
    safeprint(prefix + " max. channel count: " + std::to_string(bus.maximumChannelCount()));
    safeprint(prefix + " name: " + nameText(bus.name()));
    safeprint(prefix + " should allocate buffer: " + boolText(bus.shouldAllocateBuffer()));
}
