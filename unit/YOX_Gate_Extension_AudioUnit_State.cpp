// Saved state and factory presets.
//
// A preset name comes from the host, so it never reaches the file system as a path: only a plain
// file name (no "/", no NUL, not "." or "..") that resolves to a regular file inside the factory
// folder, within the size cap, is read, and the file is checked again as it is opened for reading.
// Any other name is treated as a missing file; only names that selection accepts are listed.
// Names are quoted in log lines with their control characters escaped.

#include "unit/YOX_Gate_Extension_AudioUnit.h"

#include "unit/PresetPatch.h"
#include "unit/YOXPreset.h"

#include "Common/SafePrint.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PrintableText.h"

#include <algorithm>
#include <cctype>
#include <system_error>

using namespace platform;
namespace fs = std::filesystem;

namespace
{

// The name and the extension (from the last "."; empty without one) of a file name.
std::pair<std::string, std::string> splitExtension(const std::string& fileName)
{
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return {fileName, ""};
    return {fileName.substr(0, dot), fileName.substr(dot + 1)};
}

bool isPlistExtension(std::string extension)
{
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return extension == "PLIST";
}

// A regular file (links followed) directly inside `folder` (links resolved), not larger than the cap.
bool isPresetFileInside(const fs::path& path, const fs::path& folder)
{
    return FileManager::defaultManager().openRegularFile(path, PresetPatch::kMaximumFileSize, folder).ok();
}

// Any thread: where this code was loaded from (the plug-in module, or the program it is built into).
void anchor() {}

} // namespace

std::optional<fs::path> YOX_Gate_Extension_AudioUnit::factoryPresetFolder() const
{
    {
        std::lock_guard lock(stateMutex_);
        if (factoryFolderOverride_)
            return factoryFolderOverride_;
    }
    const auto bundle = Bundle::containing(reinterpret_cast<const void*>(&anchor));
    if (!bundle)
        return std::nullopt;
    const auto resources = bundle->resourceURL();
    if (!resources)
        return std::nullopt;
    return fs::path(resources->path()) / kFactoryPresetFolder;
}

void YOX_Gate_Extension_AudioUnit::setFactoryPresetFolderForTesting(std::optional<fs::path> folder)
{
    std::lock_guard lock(stateMutex_);
    factoryFolderOverride_ = std::move(folder);
}

std::optional<fs::path> YOX_Gate_Extension_AudioUnit::presetFile(const std::string& name) const
{
    const auto folder = factoryPresetFolder();
    if (!folder || !FileManager::isPlainFileName(name))
        return std::nullopt;
    // The exact ".plist" first; else the name with the extension in any case, as listed.
    const fs::path exact = *folder / (name + ".plist");
    if (isPresetFileInside(exact, *folder))
        return exact;
    const auto listing = FileManager::defaultManager().contentsOfDirectory(folder->string());
    if (!listing)
        return std::nullopt;
    for (const std::string& entry : listing.value())
    {
        const auto [stem, extension] = splitExtension(entry);
        const fs::path candidate = *folder / entry;
        if (stem == name && isPlistExtension(extension) && isPresetFileInside(candidate, *folder))
            return candidate;
    }
    return std::nullopt;
}

void YOX_Gate_Extension_AudioUnit::logMissingPresetFile(const std::string& name) const
{
    debugprint("AUExtension::ERROR: The preset file '" + printableText(name) + ".plist' does not exist.");
}

std::optional<PlistValue::Dictionary> YOX_Gate_Extension_AudioUnit::fullState() const
{
    YOXPreset preset;
    preset.makeFrom(parameterTree().get());
    PlistValue::Dictionary state = preset.getDictionary();
    std::lock_guard lock(stateMutex_);
    fullState_ = state;
    return state;
}

void YOX_Gate_Extension_AudioUnit::setFullState(std::optional<PlistValue::Dictionary> state)
{
    // No file nests deeper than this; a state built in memory may, and copying it would recurse
    // once per level.
    if (state && !PlistValue::nestsWithinMaximumDepth(*state))
    {
        debugprint("AUExtension::ERROR: The state nests deeper than " +
                   std::to_string(PlistValue::kMaximumDepth) + " levels and is not restored.");
        return;
    }
    {
        std::lock_guard lock(stateMutex_);
        fullState_ = state;
    }
    YOXPreset preset;
    preset.makeFrom(state, this);
}

bool YOX_Gate_Extension_AudioUnit::supportsUserPresets() const
{
    debugprint("AUExtension::supportsUserPresets: false");
    return false;
}

std::optional<std::vector<std::shared_ptr<AUAudioUnitPreset>>>
YOX_Gate_Extension_AudioUnit::factoryPresets() const
{
    std::vector<std::shared_ptr<AUAudioUnitPreset>> list;
    const auto folder = factoryPresetFolder();
    const auto listing =
        folder ? FileManager::defaultManager().contentsOfDirectory(folder->string())
               : Result<std::vector<std::string>>(Error{"The plug-in has no resource folder.", 0});
    if (!listing)
    {
        debugprint("Creating factory presets failed: " + listing.error().description);
    }
    else
    {
        // The listing comes sorted by name, so the numbers stay the same from one machine to the next.
        for (const std::string& entry : listing.value())
        {
            const auto [stem, extension] = splitExtension(entry);
            // Only names that selection accepts ("..plist" would be listed as ".").
            if (!FileManager::isPlainFileName(stem) || !isPlistExtension(extension) ||
                !isPresetFileInside(*folder / entry, *folder))
                continue;
            list.push_back(AUAudioUnitPreset::make(static_cast<NSInteger>(list.size()), stem));
        }
    }
    std::lock_guard lock(stateMutex_);
    presets_ = list;
    return list;
}

std::shared_ptr<AUAudioUnitPreset> YOX_Gate_Extension_AudioUnit::currentPreset() const
{
    std::lock_guard lock(stateMutex_);
    return currentPreset_;
}

void YOX_Gate_Extension_AudioUnit::setCurrentPreset(std::shared_ptr<AUAudioUnitPreset> preset)
{
    if (!preset)
    {
        std::lock_guard lock(stateMutex_);
        currentPreset_ = nullptr;
        return;
    }
    if (preset->number() < 0)
    {
        const auto state = presetStateFor(*preset, nullptr);
        if (!state)
        {
            debugprint("AUExtension::ERROR: Unable to restore set for preset " +
                       printableText(preset->name()));
            return;
        }
        setFullState(state);
        std::lock_guard lock(stateMutex_);
        currentPreset_ = std::move(preset);
        return;
    }
    size_t listed = 0;
    {
        std::lock_guard lock(stateMutex_);
        listed = presets_.size();
    }
    if (static_cast<size_t>(preset->number()) >= listed)
    {
        debugprint("AUExtension::ERROR: The preset number " + std::to_string(preset->number()) +
                   " is invalid.");
        return;
    }
    const auto file = presetFile(preset->name());
    if (!file)
    {
        logMissingPresetFile(preset->name());
        return;
    }
    YOXPreset loader;
    // A file that cannot be read (its line is printed) leaves the current preset as it was.
    if (!loader.load(Url::fileURL(file->string()), this, file->parent_path()))
        return;
    std::lock_guard lock(stateMutex_);
    currentPreset_ = std::move(preset);
}

std::optional<PlistValue::Dictionary>
YOX_Gate_Extension_AudioUnit::presetStateFor(const AUAudioUnitPreset& preset, AudioUnitError* error) const
{
    const auto file = presetFile(preset.name());
    if (!file)
    {
        logMissingPresetFile(preset.name());
        if (error != nullptr)
            *error = AudioUnitError{kAudioUnitErr_PresetFileMissing, "", NSOSStatusErrorDomain};
        return std::nullopt;
    }
    // No receiver: answering the question applies nothing.
    YOXPreset reader;
    if (!reader.load(Url::fileURL(file->string()), nullptr, file->parent_path()))
    {
        if (error != nullptr)
            *error = AudioUnitError{kAudioUnitErr_PresetFileMissing,
                                    "The preset file '" + preset.name() + ".plist' could not be read.",
                                    NSOSStatusErrorDomain};
        return std::nullopt;
    }
    return reader.getDictionary();
}
