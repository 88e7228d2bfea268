#pragma once
// Typed settings by key in three places: the application's own standard store, the store shared
// with the other deliverable through the application-group suite, and a combined view that reads
// the application's value first and the shared one next. Frames are kept as dictionaries of
// "left", "top", "width" and "height".

#include "platform/foundation/PlistValue.h"
#include "platform/foundation/Rect.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UserDefaults.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

enum class Storage : int64_t
{
    defaults = 0,
    shared = 1,
    combined = 2
};

// Any thread. 0, 1 and 2 give a case; any other value gives none.
std::optional<Storage> storageFromRawValue(int64_t raw);

class PersistentAppData
{
public:
    // Builds, in this order: the standard store, a new store on the suite, and the combined view
    // (which makes the standard store search the suite from now on).
    PersistentAppData();

    // Any thread. The process's one instance, built on first use.
    static PersistentAppData& sharedInstance();

    // The combined view is the standard store itself: writes through it go to the application's
    // own domain.
    platform::UserDefaults& defaults() const { return defaults_; }
    platform::UserDefaults& shared() const { return *shared_; }
    platform::UserDefaults& combined() const { return combined_; }

    // Any thread. Each makes exactly one call on the chosen store; a missing key reads as 0,
    // false or nothing; an absent URL or object removes the key.
    void setString(const std::string& key, const std::string& value, Storage storage = Storage::defaults);
    std::optional<std::string> getString(const std::string& key, Storage storage = Storage::defaults) const;
    void setInteger(const std::string& key, int64_t value, Storage storage = Storage::defaults);
    int64_t getInteger(const std::string& key, Storage storage = Storage::defaults) const;
    void setFloat(const std::string& key, float value, Storage storage = Storage::defaults);
    float getFloat(const std::string& key, Storage storage = Storage::defaults) const;
    void setBool(const std::string& key, bool value, Storage storage = Storage::defaults);
    bool getBool(const std::string& key, Storage storage = Storage::defaults) const;
    void setURL(const std::string& key, const std::optional<platform::Url>& value,
                Storage storage = Storage::defaults);
    std::optional<platform::Url> getUrl(const std::string& key, Storage storage = Storage::defaults) const;
    void setObject(const std::string& key, const std::optional<platform::PlistValue>& value,
                   Storage storage = Storage::defaults);
    std::optional<platform::PlistValue> getObject(const std::string& key,
                                                  Storage storage = Storage::defaults) const;

    // Any thread; prints directly on the calling thread. Lists the standard store, a freshly opened
    // suite store and the combined view, each under its heading, one "key = value \n" per pair in
    // key order.
    void dumpout() const;

    // Any thread. The frame's standardised left, top, width and height, each narrowed to float.
    static platform::PlistValue::Dictionary frameToDictionary(const platform::Rect& frame);
    // Any thread. The frame stored under `key` in the shared instance's standard store: starts at
    // (0, 0, 100, 100) and takes "left", "top", "width", "height" (exact keys) from the dictionary.
    // Absent unless the value is a dictionary whose values are all numbers.
    static std::optional<platform::Rect> dictionaryToFrame(const std::string& key);

private:
    platform::UserDefaults& store(Storage storage) const;

    platform::UserDefaults& defaults_;
    const std::shared_ptr<platform::UserDefaults> shared_;
    platform::UserDefaults& combined_;
};
