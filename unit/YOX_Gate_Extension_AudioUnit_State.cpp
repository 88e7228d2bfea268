// Saved state and factory presets.
//
// A preset name comes from the host, so it never reaches the file system as a path: only a plain
// file name (no "/", no NUL, not "." or "..") that resolves to a regular file inside the factory
// folder, within the size cap, is read. Any other name is treated as a missing file.

#include "unit/YOX_Gate_Extension_AudioUnit.h"

#include "unit/PresetPatch.h"
#include "unit/YOXPreset.h"

#include "Common/SafePrint.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"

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

bool isPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A regular file (links followed) directly inside `folder` (after resolving links), not larger
// than the cap.
bool isFileInside(const fs::path& path, const fs::path& canonicalFolder, uint64_t cap)
{
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (error || resolved.parent_path() != canonicalFolder)
        return false;
    if (!fs::is_regular_file(fs::status(resolved, error)) || error)
        return false;
    const uintmax_t size = fs::file_size(resolved, error);
    return !error && size <= cap;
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
    if (!folder || !isPlainFileName(name))
        return std::nullopt;
    std::error_code error;
    const fs::path canonicalFolder = fs::canonical(*folder, error);
    if (error)
        return std::nullopt;
    // The exact ".plist" first; else the name with the extension in any case, as listed.
    const fs::path exact = *folder / (name + ".plist");
    if (isFileInside(exact, canonicalFolder, PresetPatch::kMaximumFileSize))
        return exact;
    const auto listing = FileManager::defaultManager().contentsOfDirectory(folder->string());
    if (!listing)
        return std::nullopt;
    for (const std::string& entry : listing.value())
    {
        const auto [stem, extension] = splitExtension(entry);
        const fs::path candidate = *folder / entry;
        if (stem == name && isPlistExtension(extension) &&
            isFileInside(candidate, canonicalFolder, PresetPatch::kMaximumFileSize))
            return candidate;
    }
    return std::nullopt;
}

void YOX_Gate_Extension_AudioUnit::logMissingPresetFile(const std::string& name) const
{
    debugprint("AUExtension::ERROR: The preset file '" + name + ".plist' does not exist.");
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
        std::error_code error;
        const fs::path canonicalFolder = fs::canonical(*folder, error);
        // The listing comes sorted by name, so the numbers stay the same from one machine to the next.
        for (const std::string& entry : listing.value())
        {
            const auto [stem, extension] = splitExtension(entry);
            if (stem.empty() || !isPlistExtension(extension) ||
                !isFileInside(*folder / entry, canonicalFolder, PresetPatch::kMaximumFileSize))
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
            debugprint("AUExtension::ERROR: Unable to restore set for preset " + preset->name());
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
    if (!loader.load(Url::fileURL(file->string()), this))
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
    if (!reader.load(Url::fileURL(file->string()), nullptr))
    {
        if (error != nullptr)
            *error = AudioUnitError{kAudioUnitErr_PresetFileMissing,
                                    "The preset file '" + preset.name() + ".plist' could not be read.",
                                    NSOSStatusErrorDomain};
        return std::nullopt;
    }
    return reader.getDictionary();
}
