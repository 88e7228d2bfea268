// The parameter diagnostics dump of the plug-in's view controller: a walk of the parameter tree's
// groups that prints every parameter it reaches (and appends it to `parameters`).

#include "interface/AudioUnitViewController.h"
#include "interface/FloatText.h"
#include "platform/audio/AUParameter.h"
#include "platform/audio/AUParameterGroup.h"
#include "platform/foundation/Console.h"

#include <array>
#include <string_view>

namespace
{

// One row of the flag table: the bits a parameter's flags must all contain for `name` to be
// printed.
struct FlagName
{
    platform::AudioUnitParameterOptions mask;
    const char* name;
};

// Walked in order by verboseFlags; a mask of several bits prints only when every one of its bits
// is set, so flags holding 0x30000 print DisplaySquareRoot, DisplaySquared and DisplayCubed, since
// 0x10000 and 0x20000 each lie inside 0x30000.
constexpr std::array<FlagName, 22> flagNames{{
    {0x10, "flag_CFNameRelease"},          {0x2000, "flag_OmitFromPresets"},
    {0x4000, "flag_PlotHistory"},          {0x8000, "flag_MeterReadOnly"},
    {0x470000, "flag_DisplayMask"},        {0x10000, "flag_DisplaySquareRoot"},
    {0x20000, "flag_DisplaySquared"},      {0x30000, "flag_DisplayCubed"},
    {0x40000, "flag_DisplayCubeRoot"},     {0x50000, "flag_DisplayExponential"},
    {0x100000, "flag_HasClump"},           {0x200000, "flag_ValuesHaveStrings"},
    {0x400000, "flag_DisplayLogarithmic"}, {0x800000, "flag_IsHighResolution"},
    {0x1000000, "flag_NonRealTime"},       {0x2000000, "flag_CanRamp"},
    {0x4000000, "flag_ExpertMode"},        {0x8000000, "flag_HasCFNameString"},
    {0x10000000, "flag_IsGlobalMeta"},     {0x20000000, "flag_IsElementMeta"},
    {0x40000000, "flag_IsReadable"},       {0x80000000, "flag_IsWritable"},
}};

// Indexed by a unit's raw value in verboseParameterKind: position 0 is "generic", 13 is
// "decibels", 26 is "customUnit"; 27 and up have no entry.
constexpr std::array<const char*, 27> unitNames{"generic",
                                                "indexed",
                                                "boolean",
                                                "percent",
                                                "seconds",
                                                "sampleFrames",
                                                "phase",
                                                "rate",
                                                "hertz",
                                                "cents",
                                                "relativeSemiTones",
                                                "midiNoteNumber",
                                                "midiController",
                                                "decibels",
                                                "linearGain",
                                                "degrees",
                                                "equalPowerCrossfade",
                                                "mixerFaderCurve1",
                                                "pan",
                                                "meters",
                                                "absoluteCents",
                                                "octaves",
                                                "BPM",
                                                "beats",
                                                "milliseconds",
                                                "ratio",
                                                "customUnit"};

// One tab per level, so nested groups print further right.
std::string indent(int level)
{
    // A negative level is clamped to zero and gives an empty string, which also keeps the size_t
    // cast from wrapping to a huge count.
    return std::string(static_cast<std::size_t>(level > 0 ? level : 0), '\t');
}

// Two printed items: the label (ending in a blank) and the value, joined by one more blank.
void printItem(int level, std::string_view label, std::string_view value)
{
    platform::printLine(indent(level) + std::string(label) + " " + std::string(value));
}

// Formats the strings as a bracketed, quoted, comma-separated list: {"Off", "On"} gives ["Off",
// "On"]; no strings at all, or an empty list, give [].
std::string valueStringsText(const std::optional<std::vector<std::string>>& strings)
{
    std::string text = "[";
    if (strings)
        for (std::size_t i = 0; i < strings->size(); ++i)
            text += (i ? ", \"" : "\"") + (*strings)[i] + "\"";
    return text + "]";
}

} // namespace

// Recursive walk: at each level only children that are parameter groups are looked at; each
// group's parameters are appended to `parameters` and printed one level deeper than `level`, then
// that group's own children are walked at the same deeper level. The name argument is not used.
void AudioUnitViewController::extractParameters(const std::string& /*name*/,
                                                const platform::AUParameterGroup* tree, int level)
{
    // A null tree only prints a notice and appends nothing; a group without children simply ends
    // this branch of the walk.
    if (tree == nullptr)
    {
        platform::printLine("ExtensionViewController: The parameter group has no children.");
        return;
    }
    for (const auto& child : tree->children())
    {
        const auto* group = dynamic_cast<const platform::AUParameterGroup*>(child.get());
        // Children that are not groups are skipped at this level.
        if (group == nullptr)
            continue;
        for (const auto& parameter : group->allParameters())
        {
            // Appending just before printing keeps `parameters` in the same order as the printed
            // dump.
            parameters.push_back(parameter);
            printParameter(*parameter, level + 1);
        }
        extractParameters(group->displayName(), group, level + 1);
    }
}

// Prints one block per parameter at the given indentation; the options line shows the raw flags,
// and verboseFlags follows with the names of the masks they contain.
void AudioUnitViewController::printParameter(const platform::AUParameter& parameter, int level)
{
    const std::string I = indent(level);
    platform::printLine("\n" + I + "ExtensionViewController: Folllowing AU parameter was found... ");
    printItem(level, "- address: ", std::to_string(parameter.address()));
    printItem(level, "- displayName: ", parameter.displayName());
    printItem(level, "- value: ", floatText(parameter.value()));
    printItem(level, "- options: ",
              "AudioUnitParameterOptions(rawValue: " + std::to_string(parameter.flags()) + ")");
    verboseFlags(parameter.flags(), level);
    printItem(level, "- maxValue: ", floatText(parameter.maxValue()));
    printItem(level, "- minValue: ", floatText(parameter.minValue()));
    // The unit line shows both the raw number and its name, e.g. a raw 13 prints "(type 13)
    // decibels" after the label.
    const auto raw = static_cast<uint32_t>(parameter.unit());
    printItem(level, "- unit: (type " + std::to_string(raw) + ") ", verboseParameterKind(parameter.unit()));
    // A parameter without a unit name prints the label with an empty value.
    printItem(level, "- unitName: ", parameter.unitName().value_or(""));
    printItem(level, "- valueStrings: ", valueStringsText(parameter.valueStrings()));
}

// Prints one line per table entry whose mask is wholly contained in `flags`, in table order, so
// overlapping masks can each print.
void AudioUnitViewController::verboseFlags(platform::AudioUnitParameterOptions flags, int level)
{
    const std::string I = indent(level);
    platform::printLine(I + "- The flag value includes the following flags... ");
    for (const FlagName& flag : flagNames)
    {
        if ((flags & flag.mask) != flag.mask)
            continue;
        // The meter flag's line carries no indentation.
        const std::string prefix = flag.mask == 0x8000 ? "" : I;
        platform::printLine(prefix + " - " + flag.name);
    }
}

// Maps a unit to its name by position in unitNames; any raw value past the table, e.g. 27, gives
// "unknown parameter kind".
std::string AudioUnitViewController::verboseParameterKind(platform::AudioUnitParameterUnit kind)
{
    const auto raw = static_cast<uint32_t>(kind);
    return raw < unitNames.size() ? unitNames[raw] : "unknown parameter kind";
}
