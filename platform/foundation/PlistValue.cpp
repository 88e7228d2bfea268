/*
 * Gives the property-list value its text description, equality, depth check and destruction. The
 * description walks the tree recursively, formats leaves through the local helpers and cuts
 * containers off past kMaximumDepth. The depth check and the destructor do not recurse. Each keeps
 * its own vector of pending containers, and the destructor moves child containers out of each
 * parent first, so each destructor call meets at most one level of nesting. The copy and move
 * members are defaulted and act on the variant.
 */
#include "platform/foundation/PlistValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <new>
#include <type_traits>
#include <utility>

namespace platform
{

namespace
{

// Seconds from 1970-01-01 to 2001-01-01.
constexpr double kReferenceDateOffset = 978307200.0;

// NaN and the infinities get fixed words; other numbers use std::to_chars, whose shortest form
// reads back as the same double.
std::string realText(double number)
{
    if (std::isnan(number))
    {
        return "nan";
    }
    if (std::isinf(number))
    {
        return number > 0 ? "+infinity" : "-infinity";
    }
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, number);
    return std::string(text, result.ptr);
}

std::string dateText(const PlistValue::Date& date)
{
    // Flooring drops the fraction, so 0.9 seconds after the reference date prints as the reference
    // second itself.
    const double unixSeconds = std::floor(date.secondsSinceReferenceDate + kReferenceDateOffset);
    if (!std::isfinite(unixSeconds))
    {
        return "invalid date";
    }
    const std::time_t seconds = static_cast<std::time_t>(unixSeconds);
    std::tm utc{};
    char text[64];
    // gmtime_r is the reentrant form, so this can run on any thread; a year too large for std::tm
    // gives the same fallback text.
    if (::gmtime_r(&seconds, &utc) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc) == 0)
    {
        return "invalid date";
    }
    return text;
}

// Lower-case hex, a space after every four bytes: the five bytes 0x0a 0x1b 0x2c 0x3d 0x4e give
// "<0a1b2c3d 4e>".
std::string dataText(const PlistValue::Data& bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = "<";
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        if (i > 0 && i % 4 == 0)
        {
            text.push_back(' ');
        }
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0x0F]);
    }
    return text + ">";
}

} // namespace

PlistValue::PlistValue(const PlistValue& other) = default;
PlistValue::PlistValue(PlistValue&& other) noexcept = default;
PlistValue& PlistValue::operator=(const PlistValue& other) = default;
PlistValue& PlistValue::operator=(PlistValue&& other) noexcept = default;

// Nested containers are taken apart one level at a time, so that destroying a value recurses at
// most once however deep it is. Should the list of pending parts not grow, what is left is
// destroyed by plain recursion.
PlistValue::~PlistValue()
{
    // With no non-empty child container, ordinary member destruction goes down one level at most.
    if (!holdsNestedContainer())
    {
        return;
    }
    try
    {
        std::vector<PlistValue> pending;
        moveNestedContainersInto(pending);
        while (!pending.empty())
        {
            // Taking the part out before pop_back lets its destructor, at the end of the
            // iteration, find its children already emptied and return at once.
            PlistValue part = std::move(pending.back());
            pending.pop_back();
            part.moveNestedContainersInto(pending);
        }
    }
    catch (const std::bad_alloc&)
    {
    }
}

// Depth-first with an explicit stack, so a very deep value cannot overflow the call stack. The
// root is level 1 and each container found inside gets its parent's level plus one. A chain of 257
// containers, the root included, is rejected, and 256 passes.
bool PlistValue::nestsWithinMaximumDepth(const Dictionary& root)
{
    // Containers still to look into, each with its level.
    std::vector<std::pair<const PlistValue*, std::size_t>> pending;
    const auto pushChildren = [&pending](const auto& container, std::size_t level)
    {
        for (const auto& item : container)
        {
            const PlistValue* value = nullptr;
            // Array items are values themselves; dictionary items are key-value pairs, so the
            // value is their second member.
            if constexpr (std::is_same_v<std::decay_t<decltype(item)>, PlistValue>)
                value = &item;
            else
                value = &item.second;
            if (value->array() != nullptr || value->dictionary() != nullptr)
                pending.emplace_back(value, level + 1);
        }
    };
    pushChildren(root, 1);
    while (!pending.empty())
    {
        const auto [value, level] = pending.back();
        pending.pop_back();
        // The check fails as soon as any container is found past the limit; leaves are never
        // pushed, so they never count.
        if (level > kMaximumDepth)
            return false;
        if (const Array* items = value->array())
            pushChildren(*items, level);
        else if (const Dictionary* entries = value->dictionary())
            pushChildren(*entries, level);
    }
    return true;
}

namespace
{

// Empty containers hold nothing to take apart, so they are left for ordinary destruction.
bool isNonEmptyContainer(const PlistValue& value)
{
    return (value.array() != nullptr && !value.array()->empty()) ||
           (value.dictionary() != nullptr && !value.dictionary()->empty());
}

} // namespace

bool PlistValue::holdsNestedContainer() const
{
    if (const Array* items = array())
    {
        return std::any_of(items->begin(), items->end(), isNonEmptyContainer);
    }
    if (const Dictionary* entries = dictionary())
    {
        return std::any_of(entries->begin(), entries->end(),
                           [](const auto& entry) { return isNonEmptyContainer(entry.second); });
    }
    return false;
}

// Leaves every child container of this one empty, its content moved to the end of `pending`.
void PlistValue::moveNestedContainersInto(std::vector<PlistValue>& pending)
{
    // The moved-from child becomes an empty array whatever its kind was. This only runs while the
    // parent is being destroyed, so the change is never seen, and the parent no longer holds a
    // nested container.
    auto take = [&](PlistValue& child)
    {
        if (isNonEmptyContainer(child))
        {
            pending.push_back(std::move(child));
            child = PlistValue(Array{});
        }
    };
    // get_if is used because array() has only a const overload here.
    if (Array* items = std::get_if<Array>(&content_))
    {
        std::for_each(items->begin(), items->end(), take);
    }
    else if (Dictionary* entries = dictionary())
    {
        for (auto& entry : *entries)
        {
            take(entry.second);
        }
    }
}

std::string PlistValue::description() const
{
    std::string text;
    // Depth 1 matches the level numbering of nestsWithinMaximumDepth.
    describe(text, 1);
    return text;
}

void PlistValue::describe(std::string& out, std::size_t depth) const
{
    switch (type())
    {
    case Type::string:
        out += *string();
        return;
    case Type::integer:
        out += std::to_string(*integer());
        return;
    case Type::real:
        out += realText(*real());
        return;
    case Type::boolean:
        out += *boolean() ? "true" : "false";
        return;
    case Type::date:
        out += dateText(*date());
        return;
    case Type::data:
        out += dataText(*data());
        return;
    case Type::array:
        // An array at depth 257 is written "(...)", and nothing below it is visited.
        if (depth > kMaximumDepth)
        {
            out += "(...)";
            return;
        }
        out += '(';
        for (std::size_t i = 0; i < array()->size(); ++i)
        {
            out += i == 0 ? "" : ", ";
            (*array())[i].describe(out, depth + 1);
        }
        out += ')';
        return;
    case Type::dictionary:
        if (depth > kMaximumDepth)
        {
            out += "{...}";
            return;
        }
        out += '{';
        for (const auto& [key, value] : *dictionary())
        {
            // Every entry, the last too, ends in "; ", in sorted key order: {a = 1; b = 2; }.
            out += key + " = ";
            value.describe(out, depth + 1);
            out += "; ";
        }
        out += '}';
        return;
    }
}

bool PlistValue::operator==(const PlistValue& other) const
{
    // Variant equality compares the kind first, then the values; reals use ==, so a value holding
    // NaN is not equal to itself.
    return content_ == other.content_;
}

} // namespace platform
