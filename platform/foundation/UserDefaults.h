#pragma once
// Typed settings by key. A store reads through its own domain first, then the suites on its search
// list in the order they were added; it writes to its own domain only. The standard store's domain
// is the main bundle's identifier; a suite store's is the suite name, and every store opened on one
// suite shares that domain. Every write is saved at once (see UserDefaultsDomain).
//
// Typed reads convert what is stored (anything else stored reads as 0, false or absent):
//   integer():    an integer as it is; a real truncated (NaN: 0); a boolean as 0 or 1; a text's
//                 leading integer, else 0.
//   floatValue(): integers and reals narrowed to float; a boolean as 0 or 1; a text's leading
//                 number (C notation, whatever the locale), else 0.
//   boolean():    numbers: not 0; a boolean as it is; a text: starts with Y, y, T or t, or its
//                 leading integer is not 0.
//   string():     a text as it is; numbers as decimal text (reals the shortest that reads back);
//                 a boolean as "1" or "0".
//   url():        a text with a scheme: that URL; any other text: a file path, a leading "~"
//                 expanded to the home folder.
// setURL stores text: a file URL as its path with the home folder written "~", any other URL as
// its absolute text. Setting an absent object, URL or text removes the key.

#include "platform/foundation/PlistValue.h"
#include "platform/foundation/Url.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform
{

class UserDefaults
{
public:
    // Any thread. The process's standard store.
    static UserDefaults& standard();
    // Any thread. A new store on the named suite's domain (every name gets one).
    static std::shared_ptr<UserDefaults> suite(const std::string& name);

    // Any thread. The domain this store writes to.
    std::string domainName() const;
    // Any thread. Adds a suite to the search list; a name already there, or the store's own, is
    // not added again.
    void addSuite(const std::string& name);
    std::vector<std::string> searchList() const;

    // Any thread.
    std::optional<PlistValue> object(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    int64_t integer(const std::string& key) const;
    float floatValue(const std::string& key) const;
    double doubleValue(const std::string& key) const;
    bool boolean(const std::string& key) const;
    std::optional<Url> url(const std::string& key) const;
    // Every key this store can see, its own domain's values over the suites'.
    PlistValue::Dictionary dictionaryRepresentation() const;

    // Any thread.
    void setObject(const std::string& key, const std::optional<PlistValue>& value);
    void setString(const std::string& key, const std::optional<std::string>& value);
    void setInteger(const std::string& key, int64_t value);
    void setFloat(const std::string& key, float value);
    void setDouble(const std::string& key, double value);
    void setBool(const std::string& key, bool value);
    void setURL(const std::string& key, const std::optional<Url>& value);
    void removeObject(const std::string& key);

    // Tests: empties the search list (the registry's reset calls this on the standard store).
    void resetSearchListForTesting();

private:
    explicit UserDefaults(std::optional<std::string> suiteName);
    std::vector<std::string> lookupOrder() const;

    const std::optional<std::string> suiteName_; // none: the standard store
    mutable std::mutex mutex_;
    std::vector<std::string> searchList_;
};

} // namespace platform
