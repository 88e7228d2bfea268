#pragma once
// A property-list value: text, integer, real, boolean, date, data, array or dictionary.
// Dictionaries keep their keys sorted.
//
// Property lists nest containers at most kMaximumDepth levels deep: deeper ones are neither read
// nor written. A value built deeper in memory is still destroyed without deep recursion, and its
// description stops at that depth; copying and comparing it recurse once per level.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace platform
{

class PlistValue
{
public:
    // Seconds since 2001-01-01 00:00:00 UTC, the property lists' own epoch. XML files keep whole
    // seconds; binary files keep microseconds.
    struct Date
    {
        double secondsSinceReferenceDate = 0.0;
        bool operator==(const Date&) const = default;
    };
    using Data = std::vector<uint8_t>;
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue>;
    enum class Type
    {
        string,
        integer,
        real,
        boolean,
        date,
        data,
        array,
        dictionary
    };

    // Containers nested in one another, the outermost counting as 1.
    static constexpr std::size_t kMaximumDepth = 256;

    // Any thread. Whether the dictionary (level 1) nests no container deeper than kMaximumDepth;
    // checked without recursion, so any value built in memory can be asked.
    static bool nestsWithinMaximumDepth(const Dictionary& root);

    PlistValue() : content_(Dictionary{}) {}
    // Out of line: keeps g++ 12 from false "maybe uninitialized" alarms on the nested variant.
    PlistValue(const PlistValue& other);
    PlistValue(PlistValue&& other) noexcept;
    PlistValue& operator=(const PlistValue& other);
    PlistValue& operator=(PlistValue&& other) noexcept;
    ~PlistValue();
    PlistValue(std::string text) : content_(std::move(text)) {}
    PlistValue(const char* text) : content_(std::string(text)) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) PlistValue(T number) : content_(static_cast<int64_t>(number)) {}
    PlistValue(double number) : content_(number) {}
    PlistValue(float number) : content_(static_cast<double>(number)) {}
    PlistValue(bool flag) : content_(flag) {}
    PlistValue(Date date) : content_(date) {}
    PlistValue(Data bytes) : content_(std::move(bytes)) {}
    PlistValue(Array items) : content_(std::move(items)) {}
    PlistValue(Dictionary entries) : content_(std::move(entries)) {}

    Type type() const { return static_cast<Type>(content_.index()); }
    // The value if it is of that kind, else nullptr.
    const std::string* string() const { return std::get_if<std::string>(&content_); }
    const int64_t* integer() const { return std::get_if<int64_t>(&content_); }
    const double* real() const { return std::get_if<double>(&content_); }
    const bool* boolean() const { return std::get_if<bool>(&content_); }
    const Date* date() const { return std::get_if<Date>(&content_); }
    const Data* data() const { return std::get_if<Data>(&content_); }
    const Array* array() const { return std::get_if<Array>(&content_); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&content_); }
    Dictionary* dictionary() { return std::get_if<Dictionary>(&content_); }

    // A readable text form: text as it is, numbers in decimal, booleans as "true"/"false", dates as
    // "2001-01-01 00:00:00 +0000", data as "<0a1b>", arrays as "(a, b)", dictionaries as
    // "{key = value; }". Containers below kMaximumDepth levels are written "(...)" and "{...}".
    std::string description() const;

    bool operator==(const PlistValue& other) const;

private:
    void describe(std::string& out, std::size_t depth) const;
    bool holdsNestedContainer() const;
    void moveNestedContainersInto(std::vector<PlistValue>& pending);

    std::variant<std::string, int64_t, double, bool, Date, Data, Array, Dictionary> content_;
};

} // namespace platform
