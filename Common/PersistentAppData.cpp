/*
 * Routes typed get and set calls by key to one of three user-defaults stores chosen by Storage,
 * and converts window frames to and from property-list dictionaries. The shared instance holds the
 * standard store, a suite store opened once at construction, and the combined view, which is the
 * standard store after the suite has been added to its search list. Every accessor resolves its
 * store through store() and makes one call on it. dumpout opens its own suite store and adds the
 * suite again instead of using the held members.
 */
#include "Common/PersistentAppData.h"

#include "Common/SharedContainer.h"
#include "platform/foundation/Console.h"

using platform::PlistValue;

namespace
{

// Prints the heading, then one line per entry of the store's dictionary representation.
void dumpStore(const char* heading, const platform::UserDefaults& store)
{
    platform::printLine(heading);
    for (const auto& [key, value] : store.dictionaryRepresentation())
    {
        platform::printLine(key + " = " + value.description() + " \n");
    }
}

// Integers and reals count as numbers; booleans do not, though the property-list format would
// let them pass for 0 and 1.
std::optional<double> numberIn(const PlistValue& value)
{
    // Tries real before integer. A value that is neither (a string, a boolean, a dictionary) gives
    // nothing, which makes dictionaryToFrame reject the whole frame.
    if (const double* real = value.real())
    {
        return *real;
    }
    if (const int64_t* integer = value.integer())
    {
        return static_cast<double>(*integer);
    }
    return std::nullopt;
}

} // namespace

std::optional<Storage> storageFromRawValue(int64_t raw)
{
    switch (raw)
    {
    case 0:
        return Storage::defaults;
    case 1:
        return Storage::shared;
    case 2:
        return Storage::combined;
    default:
        return std::nullopt;
    }
}

// Members initialise in declaration order: defaults_, shared_, then combined_. The suite store is
// therefore opened before userDefaultsCombined adds the suite to the standard store.
PersistentAppData::PersistentAppData()
    : defaults_(platform::UserDefaults::standard()), shared_(userDefaultsShared()),
      combined_(userDefaultsCombined())
{
}

PersistentAppData& PersistentAppData::sharedInstance()
{
    // A function-local static, so the language initialises it exactly once, on the first call,
    // even if several threads make that call together.
    static PersistentAppData instance;
    return instance;
}

// Storage::defaults, and any raw value outside the three enumerators, falls out of the switch to
// the standard store.
platform::UserDefaults& PersistentAppData::store(Storage storage) const
{
    switch (storage)
    {
    case Storage::shared:
        return *shared_;
    case Storage::combined:
        return combined_;
    case Storage::defaults:
        break;
    }
    return defaults_;
}

void PersistentAppData::setString(const std::string& key, const std::string& value, Storage storage)
{
    store(storage).setString(key, value);
}

std::optional<std::string> PersistentAppData::getString(const std::string& key, Storage storage) const
{
    return store(storage).string(key);
}

void PersistentAppData::setInteger(const std::string& key, int64_t value, Storage storage)
{
    store(storage).setInteger(key, value);
}

int64_t PersistentAppData::getInteger(const std::string& key, Storage storage) const
{
    return store(storage).integer(key);
}

void PersistentAppData::setFloat(const std::string& key, float value, Storage storage)
{
    store(storage).setFloat(key, value);
}

float PersistentAppData::getFloat(const std::string& key, Storage storage) const
{
    return store(storage).floatValue(key);
}

void PersistentAppData::setBool(const std::string& key, bool value, Storage storage)
{
    store(storage).setBool(key, value);
}

bool PersistentAppData::getBool(const std::string& key, Storage storage) const
{
    return store(storage).boolean(key);
}

void PersistentAppData::setURL(const std::string& key, const std::optional<platform::Url>& value,
                               Storage storage)
{
    store(storage).setURL(key, value);
}

std::optional<platform::Url> PersistentAppData::getUrl(const std::string& key, Storage storage) const
{
    return store(storage).url(key);
}

void PersistentAppData::setObject(const std::string& key, const std::optional<PlistValue>& value,
                                  Storage storage)
{
    store(storage).setObject(key, value);
}

std::optional<PlistValue> PersistentAppData::getObject(const std::string& key, Storage storage) const
{
    return store(storage).object(key);
}

// Calls userDefaultsShared and userDefaultsCombined afresh rather than using the members. The
// listing therefore follows the current sharedContainer name and, as a side effect, adds that
// suite to the standard store's search list.
void PersistentAppData::dumpout() const
{
    dumpStore("PersistentAppData::dumpout() : UserDefaults.standard : ", platform::UserDefaults::standard());
    dumpStore("PersistentAppData::dumpout() : UserDefaults.shared : ", *userDefaultsShared());
    dumpStore("PersistentAppData::dumpout() : UserDefaults.combined : ", userDefaultsCombined());
}

// The keys match the ones dictionaryToFrame reads. Narrowing to float here is why the reader
// narrows each number to float before widening it back.
PlistValue::Dictionary PersistentAppData::frameToDictionary(const platform::Rect& frame)
{
    return {
        {"left", PlistValue(static_cast<float>(frame.minX()))},
        {"top", PlistValue(static_cast<float>(frame.minY()))},
        {"width", PlistValue(static_cast<float>(frame.standardWidth()))},
        {"height", PlistValue(static_cast<float>(frame.standardHeight()))},
    };
}

std::optional<platform::Rect> PersistentAppData::dictionaryToFrame(const std::string& key)
{
    // Always reads the shared instance's standard store, whatever store the frame was written to.
    const std::optional<PlistValue> stored = sharedInstance().getObject(key, Storage::defaults);
    const PlistValue::Dictionary* entries = stored ? stored->dictionary() : nullptr;
    if (entries == nullptr)
    {
        return std::nullopt;
    }
    // The 100 by 100 frame at the origin supplies any of the four keys the dictionary lacks: a
    // dictionary holding only {"width": 300} gives (0, 0, 300, 100).
    platform::Rect frame{0.0, 0.0, 100.0, 100.0};
    for (const auto& [name, value] : *entries)
    {
        // Keys other than the four are ignored, but their values must still be numbers; one
        // non-number anywhere in the dictionary discards the frame.
        const std::optional<double> number = numberIn(value);
        if (!number)
        {
            return std::nullopt;
        }
        // Each value is a 32-bit float widened back to double.
        const double widened = static_cast<double>(static_cast<float>(*number));
        if (name == "left")
        {
            frame.x = widened;
        }
        else if (name == "top")
        {
            frame.y = widened;
        }
        else if (name == "width")
        {
            frame.width = widened;
        }
        else if (name == "height")
        {
            frame.height = widened;
        }
    }
    return frame;
}
