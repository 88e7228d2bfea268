/*
 * Implements typed settings on top of the registry's domains. Each read builds a lookup order: the
 * store's own domain, then the search list, which is copied under the store's mutex. It asks each
 * domain in turn and stops at the first that holds the key; the typed getters then convert that
 * one PlistValue with the helpers in the anonymous namespace. Every write goes through setObject
 * into the own domain, and an absent value means removal. The store's mutex guards only the search
 * list; stored values are guarded inside each domain.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/UserDefaultsRegistry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace platform
{

namespace
{

std::string_view skipLeadingSpace(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(" \t\n\r\f\v");
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// The integer a text starts with (after white space): 0 if none; clamped to 64 bits.
int64_t leadingInteger(std::string_view text)
{
    text = skipLeadingSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
    {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    uint64_t magnitude = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
        {
            break;
        }
        // Once one more digit could overflow, the magnitude sticks at the maximum, so any long run
        // of digits saturates: "99999999999999999999" ends up as INT64_MAX.
        magnitude = magnitude > (std::numeric_limits<uint64_t>::max() - 9) / 10
                        ? std::numeric_limits<uint64_t>::max()
                        : magnitude * 10 + uint64_t(c - '0');
    }
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (negative)
    {
        // Any magnitude above kMax clamps to INT64_MIN, so no out-of-range value is ever negated:
        // "-9223372036854775808" returns INT64_MIN, and a longer negative run does too.
        return magnitude > kMax ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    }
    return magnitude > kMax ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(magnitude);
}

// The number a text starts with (after white space, in C notation): 0 if none.
double leadingNumber(std::string_view text)
{
    text = skipLeadingSpace(text);
    // from_chars rejects a leading '+', so it is dropped here; a '-' is left for from_chars to
    // read.
    if (!text.empty() && text.front() == '+')
    {
        text.remove_prefix(1);
    }
    double number = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    // Text with no number, such as "abc", and a value out of double range, such as "1e999", both
    // set an error code and so read as 0.
    return result.ec == std::errc() ? number : 0.0;
}

int64_t truncated(double number)
{
    if (std::isnan(number))
    {
        return 0;
    }
    // Reals at or past either end of the int64 range clamp to that end, because converting such a
    // double directly is undefined; 1e30 gives INT64_MAX.
    if (number >= 9.2233720368547758e18)
    {
        return std::numeric_limits<int64_t>::max();
    }
    if (number <= -9.2233720368547758e18)
    {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(number);
}

double numberOf(const PlistValue& value)
{
    if (const int64_t* integer = value.integer())
    {
        return static_cast<double>(*integer);
    }
    if (const double* real = value.real())
    {
        return *real;
    }
    if (const bool* flag = value.boolean())
    {
        return *flag ? 1.0 : 0.0;
    }
    if (const std::string* text = value.string())
    {
        return leadingNumber(*text);
    }
    return 0.0;
}

std::string expandTilde(const std::string& path)
{
    // Only a bare "~" or a "~/" prefix expands. "~name/x" is returned unchanged, and so is any
    // path when no home folder is known.
    if (path.empty() || path.front() != '~' || (path.size() > 1 && path[1] != '/'))
    {
        return path;
    }
    const auto home = ProcessInfo::processInfo().homeDirectory();
    return home ? home->string() + path.substr(1) : path;
}

std::string abbreviateHome(const std::string& path)
{
    const auto home = ProcessInfo::processInfo().homeDirectory();
    if (!home)
    {
        return path;
    }
    std::string prefix = home->string();
    // Trailing slashes are dropped, so a home of "/home/a/" still matches "/home/a/x". A home of
    // "/" ends up one character long and is never abbreviated.
    while (prefix.size() > 1 && prefix.back() == '/')
    {
        prefix.pop_back();
    }
    if (prefix.size() <= 1 || path.compare(0, prefix.size(), prefix) != 0)
    {
        return path;
    }
    // The match must end at a path boundary. With home "/home/a", "/home/a/x" becomes "~/x" and
    // "/home/a" becomes "~", but "/home/ab" is kept.
    if (path.size() == prefix.size() || path[prefix.size()] == '/')
    {
        return "~" + path.substr(prefix.size());
    }
    return path;
}

} // namespace

UserDefaults::UserDefaults(std::optional<std::string> suiteName) : suiteName_(std::move(suiteName)) {}

UserDefaults& UserDefaults::standard()
{
    // A function-local static is initialized once, even when several threads call this first at
    // the same time.
    static UserDefaults store{std::nullopt};
    return store;
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& name)
{
    // The constructor is private, so new is used here rather than make_shared. Each call makes a
    // separate store object, even for the same name; stores on one name share only the domain.
    return std::shared_ptr<UserDefaults>(new UserDefaults(name));
}

std::string UserDefaults::domainName() const
{
    return suiteName_ ? *suiteName_ : UserDefaultsRegistry::shared().standardDomainName();
}

void UserDefaults::addSuite(const std::string& name)
{
    // The own domain is already first in lookupOrder, so adding it would only search it twice.
    if (name == domainName())
    {
        return;
    }
    std::lock_guard lock(mutex_);
    if (std::find(searchList_.begin(), searchList_.end(), name) == searchList_.end())
    {
        searchList_.push_back(name);
    }
}

std::vector<std::string> UserDefaults::searchList() const
{
    std::lock_guard lock(mutex_);
    return searchList_;
}

std::vector<std::string> UserDefaults::lookupOrder() const
{
    std::vector<std::string> order{domainName()};
    // The search list is copied under the mutex, so the domain lookups that follow run without
    // holding it.
    const std::vector<std::string> suites = searchList();
    order.insert(order.end(), suites.begin(), suites.end());
    return order;
}

std::optional<PlistValue> UserDefaults::object(const std::string& key) const
{
    for (const std::string& name : lookupOrder())
    {
        // The first domain that has the key wins; a suite is consulted only when every earlier
        // domain lacks the key.
        if (auto value = UserDefaultsRegistry::shared().domain(name)->object(key))
        {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const
{
    const std::optional<PlistValue> value = object(key);
    if (!value)
    {
        return std::nullopt;
    }
    if (const std::string* text = value->string())
    {
        return *text;
    }
    if (const bool* flag = value->boolean())
    {
        return std::string(*flag ? "1" : "0");
    }
    if (value->integer() != nullptr || value->real() != nullptr)
    {
        return value->description();
    }
    return std::nullopt;
}

int64_t UserDefaults::integer(const std::string& key) const
{
    const std::optional<PlistValue> value = object(key);
    if (!value)
    {
        return 0;
    }
    // Text is parsed as an integer rather than through double, so large values keep every digit:
    // "9007199254740993" reads back exactly.
    if (const int64_t* integer = value->integer())
    {
        return *integer;
    }
    if (const std::string* text = value->string())
    {
        return leadingInteger(*text);
    }
    // Reals truncate toward zero (2.9 gives 2, -2.9 gives -2), booleans give 0 or 1, and any other
    // kind falls through numberOf to 0.
    return truncated(numberOf(*value));
}

float UserDefaults::floatValue(const std::string& key) const
{
    return static_cast<float>(doubleValue(key));
}

double UserDefaults::doubleValue(const std::string& key) const
{
    const std::optional<PlistValue> value = object(key);
    return value ? numberOf(*value) : 0.0;
}

bool UserDefaults::boolean(const std::string& key) const
{
    const std::optional<PlistValue> value = object(key);
    if (!value)
    {
        return false;
    }
    if (const std::string* text = value->string())
    {
        const std::string_view trimmed = skipLeadingSpace(*text);
        const char first = trimmed.empty() ? '\0' : trimmed.front();
        // Only the first non-space character and the leading integer count. "yes", "True" and "12"
        // are true; "no" is false, and so is "0.5", whose leading integer is 0.
        return first == 'Y' || first == 'y' || first == 'T' || first == 't' || leadingInteger(trimmed) != 0;
    }
    return numberOf(*value) != 0.0;
}

std::optional<Url> UserDefaults::url(const std::string& key) const
{
    const std::optional<PlistValue> value = object(key);
    const std::string* text = value ? value->string() : nullptr;
    if (text == nullptr || text->empty())
    {
        return std::nullopt;
    }
    if (auto parsed = Url::parse(*text))
    {
        return parsed;
    }
    // Text that does not parse as a URL is taken as a path, so "~/x" becomes a file URL under the
    // home folder.
    return Url::fileURL(expandTilde(*text));
}

PlistValue::Dictionary UserDefaults::dictionaryRepresentation() const
{
    PlistValue::Dictionary merged;
    const std::vector<std::string> order = lookupOrder();
    // Walking the order backwards writes the suites first and the own domain last.
    // insert_or_assign therefore keeps the earliest domain's value for each key, which matches
    // what object() returns.
    for (auto name = order.rbegin(); name != order.rend(); ++name)
    {
        for (auto& [key, value] : UserDefaultsRegistry::shared().domain(*name)->snapshot())
        {
            merged.insert_or_assign(key, std::move(value));
        }
    }
    return merged;
}

void UserDefaults::setObject(const std::string& key, const std::optional<PlistValue>& value)
{
    UserDefaultsRegistry::shared().domain(domainName())->set(key, value);
}

void UserDefaults::setString(const std::string& key, const std::optional<std::string>& value)
{
    setObject(key, value ? std::optional<PlistValue>(PlistValue(*value)) : std::nullopt);
}

void UserDefaults::setInteger(const std::string& key, int64_t value)
{
    setObject(key, PlistValue(value));
}

void UserDefaults::setFloat(const std::string& key, float value)
{
    setObject(key, PlistValue(value));
}

void UserDefaults::setDouble(const std::string& key, double value)
{
    setObject(key, PlistValue(value));
}

void UserDefaults::setBool(const std::string& key, bool value)
{
    setObject(key, PlistValue(value));
}

void UserDefaults::setURL(const std::string& key, const std::optional<Url>& value)
{
    if (!value)
    {
        removeObject(key);
        return;
    }
    // File URLs are stored as home-abbreviated paths, which url() turns back into file URLs
    // through expandTilde.
    setObject(key, PlistValue(value->isFileURL() ? abbreviateHome(value->path()) : value->absoluteString()));
}

void UserDefaults::removeObject(const std::string& key)
{
    setObject(key, std::nullopt);
}

void UserDefaults::resetSearchListForTesting()
{
    std::lock_guard lock(mutex_);
    searchList_.clear();
}

} // namespace platform
