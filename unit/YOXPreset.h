#pragma once
// Converts between a live parameter tree and the preset dictionary: copies the tree's groups into
// its patch and hands out the patch's dictionary, or reads a dictionary or a preset file into the
// patch, passing every parameter entry read to the receiver given for that read.
//
// A short-lived object: the audio unit makes a fresh one for each saved-state request, restore,
// preset load and preset-state request. The receiver travels with each read (there is no
// process-wide slot), so two units restoring at once never see each other's entries, and a read
// given no receiver applies nothing anywhere.
//
// Used by one thread at a time; the receiver is called synchronously on that thread. The tree is
// read through its public interface, so any thread but the render thread.

#include "unit/PresetPatch.h"
#include "unit/YOXPresetDelegate.h"

#include "platform/foundation/PlistValue.h"
#include "platform/foundation/Url.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform
{
class AUParameterGroup;
}

class YOXPreset
{
public:
    PresetPatch patch;

    // Hands the entry to `receiver`, if there is one.
    static void foundParameter(YOXPresetDelegate* receiver, int64_t group, const std::string& identifier,
                               uint64_t address, float value);

    // Appends one group per parameter group below `node` (not emptying the list first): each child
    // group with every parameter of its allParameters (address, identifier, current value), then
    // that group's own nested groups. Parameters hanging directly under `node` are not recorded.
    // An absent node prints "PresetPatch: The parameter group has no children." to the console.
    void makeFrom(const platform::AUParameterGroup* node);
    // Reads the dictionary into the patch, passing each entry to `receiver`; nothing when absent.
    void makeFrom(const std::optional<platform::PlistValue::Dictionary>& state, YOXPresetDelegate* receiver);

    platform::PlistValue::Dictionary getDictionary() const { return patch.toDictionary(); }

    // The patch as a property-list file; false (after the patch's line) on failure.
    bool save(const platform::Url& url) const { return patch.saveToFile(url); }
    // The patch from a property-list file, passing each entry to `receiver`; false (after the
    // patch's line) when the file is missing or unreadable, or not directly inside `insideFolder`.
    bool load(const platform::Url& url, YOXPresetDelegate* receiver,
              const std::optional<std::filesystem::path>& insideFolder = std::nullopt)
    {
        return patch.loadFromFile(url, receiver, insideFolder);
    }
};
