/*
 * Serializes a whole preset to and from a property-list dictionary and its file. toDictionary
 * nests each group's dictionary under a numbered key. fromDictionary clears the groups and
 * rebuilds them, and each group reports its entries as it is read. saveToFile serializes, then
 * writes atomically. loadFromFile checks the path, reads the bytes with a size cap, parses them
 * and checks the root, and only then reads into the patch, printing one console line at the first
 * failure.
 */
#include "unit/PresetPatch.h"

#include "unit/PresetValues.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PrintableText.h"
#include "platform/foundation/PropertyListSerialization.h"

#include <filesystem>
#include <limits>
#include <optional>

namespace
{

// The numbers the platform gives its property-list formats.
constexpr int kXMLFormatValue = 100;
constexpr int kBinaryFormatValue = 200;

int formatValue(platform::PropertyListFormat format)
{
    // Any format other than binary is reported with the XML number.
    return format == platform::PropertyListFormat::binary ? kBinaryFormatValue : kXMLFormatValue;
}

void printUnreadable(const std::string& reason, int format)
{
    platform::printLine("AUPresetFile::FEHLER: Die Datei konnte nicht eingelesen werden: " + reason +
                        ", Format: " + std::to_string(format));
}

std::string debugDescription(const platform::Error& error)
{
    return error.description + " (code " + std::to_string(error.code) + ")";
}

} // namespace

platform::PlistValue::Dictionary PresetPatch::toDictionary() const
{
    // "count" is groups.size(); `data` is not written.
    platform::PlistValue::Dictionary dict{
        {"version", version},
        {"type", type},
        {"manufacturer", manufacturer},
        {"subtype", subtype},
        {"number", number},
        {"name", name},
        {"count", static_cast<int64_t>(groups.size())},
    };
    for (size_t i = 0; i < groups.size(); ++i)
        dict.emplace("group " + std::to_string(i), groups[i]->toDictionary());
    return dict;
}

void PresetPatch::fromDictionary(const platform::PlistValue::Dictionary& dict, YOXPresetDelegate* receiver)
{
    groups.clear();
    // In reading order, "group N" keys come before "manufacturer", "name", "number", "subtype",
    // "type" and "version". Entries are therefore reported before those header fields are set.
    for (const auto* keyed : presetvalues::inReadingOrder(dict))
    {
        const auto& [key, item] = *keyed;
        if (key == "version")
        {
            if (const auto value = presetvalues::integer(item))
                version = *value;
        }
        else if (key == "type")
        {
            const auto value = presetvalues::integer(item);
            // The field is 32-bit, so only 0 through 4294967295 is taken; for example, 4294967296
            // or -1 leaves `type` as it was.
            if (value && *value >= 0 && *value <= std::numeric_limits<uint32_t>::max())
                type = static_cast<uint32_t>(*value);
        }
        else if (key == "manufacturer")
        {
            if (const auto value = presetvalues::integer(item))
                manufacturer = *value;
        }
        else if (key == "subtype")
        {
            if (const auto value = presetvalues::integer(item))
                subtype = *value;
        }
        else if (key == "number")
        {
            if (const auto value = presetvalues::integer(item))
                number = *value;
        }
        else if (key == "name")
        {
            if (const auto value = presetvalues::text(item))
                name = *value;
        }
        else if (key.find("group") != std::string::npos)
        {
            const platform::PlistValue::Dictionary* groupDict = item.dictionary();
            if (groupDict == nullptr)
                continue;
            // The group is placed on the heap before it is read, so the group pointers its entries
            // receive stay valid when the vector grows.
            groups.push_back(std::make_unique<PresetGroup>());
            groups.back()->fromDictionary(*groupDict, receiver);
        }
    }
}

bool PresetPatch::saveToFile(const platform::Url& url) const
{
    const auto bytes = platform::PropertyListSerialization::dataFromPropertyList(
        toDictionary(), platform::PropertyListFormat::xml);
    if (!bytes)
    {
        platform::printLine("PresetPatch::FEHLER: Die Daten konnten nicht serialisiert werden.");
        return false;
    }
    // A result that holds an error means the write failed; an empty result means the file was
    // written.
    if (const auto error = platform::AtomicFile::write(url.path(), bytes.value()))
    {
        platform::printLine("PresetPatch::FEHLER: Die Daten konnten nicht gespeichert werden. (" +
                            debugDescription(*error) + ")");
        return false;
    }
    return true;
}

bool PresetPatch::loadFromFile(const platform::Url& url, YOXPresetDelegate* receiver,
                               const std::optional<std::filesystem::path>& insideFolder)
{
    const std::string& path = url.path();
    platform::FileManager& files = platform::FileManager::defaultManager();
    // Checked first so that a missing path gets its own line; the remaining checks are made by
    // readRegularFile on the file as opened.
    if (!files.fileExists(path))
    {
        platform::printLine("AUPresetFile::ERROR: The path " + platform::printableText(path) +
                            " does not exist.");
        return false;
    }
    const auto bytes = files.readRegularFile(path, kMaximumFileSize, insideFolder);
    if (!bytes)
    {
        // The format is not known before parsing, so the XML number is printed.
        printUnreadable(bytes.error().description, kXMLFormatValue);
        return false;
    }
    const auto parsed = platform::PropertyListSerialization::propertyListFromData(bytes.value());
    if (!parsed)
    {
        printUnreadable(parsed.error().description, kXMLFormatValue);
        return false;
    }
    const platform::PlistValue::Dictionary* root = parsed.value().value.dictionary();
    if (root == nullptr)
    {
        // Here the parsed format is known, and that is the number printed.
        printUnreadable("The root of the property list is not a dictionary.",
                        formatValue(parsed.value().format));
        return false;
    }
    // Reached only when every check passed, so a failed load never calls fromDictionary and the
    // patch stays as it was. From here on the result is always true.
    fromDictionary(*root, receiver);
    return true;
}
