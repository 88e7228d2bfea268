#pragma once
// A whole preset: the header ("version", "type", "manufacturer", "subtype", "number", "name"),
// "count" and one group under "group 0", "group 1", ... It is the dictionary the audio unit
// hands a host as its saved state and the content of every factory-preset file.
//
// Reading is also applying: each parameter entry read is reported at once to the receiver the read
// was given. Keys are case-sensitive; their order does not matter; unknown keys are skipped.
// Four-character codes are stored as integers, first character in the most significant byte.
//
// Lines go straight to the console on the calling thread. Used by one thread at a time.

#include "unit/PresetGroup.h"

#include "platform/audio/AudioComponentDescription.h"
#include "platform/foundation/PlistValue.h"
#include "platform/foundation/Url.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class YOXPresetDelegate;

class PresetPatch
{
public:
    static constexpr uint32_t kTypeMusicEffect = platform::fourcc("aumf");
    static constexpr int64_t kManufacturerQVRX = platform::fourcc("QVRX");
    static constexpr int64_t kSubtypeGate = platform::fourcc("wmb7");
    static constexpr uint64_t kMaximumFileSize = 1024 * 1024; // bytes a preset file may have

    PresetPatch() = default;
    PresetPatch(const PresetPatch&) = delete;
    PresetPatch& operator=(const PresetPatch&) = delete;

    int64_t version = 1;
    uint32_t type = kTypeMusicEffect;
    int64_t manufacturer = kManufacturerQVRX;
    int64_t subtype = kSubtypeGate;
    int64_t number = 0;
    std::string name = "YOX Gate Preset";
    std::vector<uint8_t> data; // not part of the dictionary
    // Heap-held: the entries of each group point back at it.
    std::vector<std::unique_ptr<PresetGroup>> groups;

    platform::PlistValue::Dictionary toDictionary() const;

    // Empties `groups`, then reads the keys: the header keys (exact) set their fields, and every
    // other key containing "group" appends a group read from its dictionary. Header keys that are
    // absent, or hold a value of the wrong kind, keep their fields.
    void fromDictionary(const platform::PlistValue::Dictionary& dict, YOXPresetDelegate* receiver);

    // Writes the dictionary as an XML property list, atomically. On failure prints
    // "PresetPatch::FEHLER: ..." and returns false; the file is then unchanged.
    bool saveToFile(const platform::Url& url) const;

    // Reads a property-list file (XML or binary) into the patch, reporting every entry to
    // `receiver`. A missing path prints "AUPresetFile::ERROR: The path <path> does not exist.";
    // anything that is not a regular file of at most kMaximumFileSize bytes holding a property list
    // whose root is a dictionary prints "AUPresetFile::FEHLER: Die Datei konnte nicht eingelesen
    // werden: <reason>, Format: <format>". With `insideFolder`, a file that is not directly inside
    // that folder is unreadable too. The file is opened once, without blocking, and checked as
    // opened, so a file swapped for a link, a FIFO or a device after the path was looked at is
    // refused, never waited on. The path is quoted with its control characters escaped. On
    // failure the result is false and the patch unchanged.
    bool loadFromFile(const platform::Url& url, YOXPresetDelegate* receiver,
                      const std::optional<std::filesystem::path>& insideFolder = std::nullopt);
};
