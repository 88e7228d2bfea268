/*
 * Writes a PlistValue by first building a libplist node tree, refusing texts, dates, data and
 * nesting the library cannot carry, then serialising it under the C locale and copying the
 * library's buffer out. Reading refuses empty or over-long input, picks XML or binary with
 * plist_is_binary and runs the matching precheck. It then parses under the C locale and converts
 * the tree back while Reading counts down the same node budget. Node owns each libplist tree, so
 * every early return frees it.
 */
#include "platform/foundation/PropertyListSerialization.h"

#include "platform/foundation/PrintableText.h"

#include "platform/foundation/PropertyListPrecheck.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <memory>
#include <optional>

namespace platform
{

namespace
{

// Children are handed to their parent with release(), so only a root is ever held in a Node.
struct NodeDeleter
{
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// Lengths reach libplist as 32-bit values: larger data is refused on writing and larger input on
// reading, which keeps the uint32_t cast in propertyListFromData exact.
constexpr uint64_t kMaximumLength = std::numeric_limits<uint32_t>::max();

Error unsupported(const std::string& what)
{
    return Error{"The value cannot be stored in a property list: " + what, 0};
}

// libplist reads and writes reals with the C library, which follows the thread's locale: under a
// decimal-comma locale "0.75" would read as 0. Its calls run in the C locale for this thread only.
class CLocaleScope
{
public:
    CLocaleScope()
    {
        // Made once per process and kept; if it cannot be made, no switch happens and the thread's
        // own locale stays in force.
        static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (cLocale != static_cast<locale_t>(nullptr))
        {
            // uselocale changes only the calling thread, so other threads keep their locale.
            previous_ = ::uselocale(cLocale);
        }
    }
    ~CLocaleScope()
    {
        if (previous_ != static_cast<locale_t>(nullptr))
        {
            ::uselocale(previous_);
        }
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    // Null means no switch was made, so the destructor leaves the locale alone.
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

// What a text must be to be written: no NUL (the library ends texts there) and, for the binary
// format, valid UTF-8 (the library converts texts to UTF-16 and loses what it cannot convert).
std::optional<Error> checkText(std::string_view text, PropertyListFormat format, const char* what)
{
    if (text.find('\0') != std::string_view::npos)
    {
        return unsupported(std::string(what) + " holds a NUL character");
    }
    if (format == PropertyListFormat::binary && !isValidUtf8(text))
    {
        return unsupported(std::string(what) + " is not valid UTF-8");
    }
    return std::nullopt;
}

Error nestedTooDeep()
{
    return unsupported("containers nested deeper than " + std::to_string(PlistValue::kMaximumDepth) +
                       " levels");
}

Result<Node> toNode(const PlistValue& value, PropertyListFormat format, std::size_t depth);

Result<Node> arrayNode(const PlistValue::Array& items, PropertyListFormat format, std::size_t depth)
{
    // Only containers check depth: with the root at 1, a container at level kMaximumDepth is
    // accepted and one a level below refused, matching fromNode's rule on reading.
    if (depth > PlistValue::kMaximumDepth)
    {
        return nestedTooDeep();
    }
    // If a child fails, returning drops node, which frees it with the items already appended.
    Node node(plist_new_array());
    for (const PlistValue& item : items)
    {
        Result<Node> child = toNode(item, format, depth + 1);
        if (!child)
        {
            return child.error();
        }
        plist_array_append_item(node.get(), child.value().release());
    }
    return node;
}

Result<Node> dictionaryNode(const PlistValue::Dictionary& entries, PropertyListFormat format,
                            std::size_t depth)
{
    if (depth > PlistValue::kMaximumDepth)
    {
        return nestedTooDeep();
    }
    Node node(plist_new_dict());
    for (const auto& [key, item] : entries)
    {
        // Keys are checked like texts because plist_dict_set_item takes the key as a C string.
        if (auto failure = checkText(key, format, "a key"))
        {
            return *failure;
        }
        Result<Node> child = toNode(item, format, depth + 1);
        if (!child)
        {
            return child.error();
        }
        plist_dict_set_item(node.get(), key.c_str(), child.value().release());
    }
    return node;
}

Result<Node> dateNode(const PlistValue::Date& date)
{
    // Flooring keeps the fraction in [0, 1) even before the reference date: -0.25 gives seconds -1
    // and 750000 microseconds. The negated test also refuses NaN.
    const double seconds = std::floor(date.secondsSinceReferenceDate);
    if (!(seconds >= std::numeric_limits<int32_t>::min() && seconds <= std::numeric_limits<int32_t>::max()))
    {
        return unsupported("a date outside the years 1933 to 2069");
    }
    const auto micros = static_cast<int32_t>(std::lround((date.secondsSinceReferenceDate - seconds) * 1.0e6));
    // Rounding can reach 1,000,000 (for a fraction such as 0.9999996), so it is capped at 999999.
    return Node(plist_new_date(static_cast<int32_t>(seconds), std::min(micros, 999'999)));
}

// depth: the nesting level the value stands at, the root being 1.
Result<Node> toNode(const PlistValue& value, PropertyListFormat format, std::size_t depth)
{
    switch (value.type())
    {
    case PlistValue::Type::string:
        if (auto failure = checkText(*value.string(), format, "a text"))
        {
            return *failure;
        }
        return Node(plist_new_string(value.string()->c_str()));
    case PlistValue::Type::integer:
        // A negative integer goes in as its 64-bit two's-complement bit pattern; numberValue casts
        // it back to int64_t on reading.
        return Node(plist_new_uint(static_cast<uint64_t>(*value.integer())));
    case PlistValue::Type::real:
        return Node(plist_new_real(*value.real()));
    case PlistValue::Type::boolean:
        return Node(plist_new_bool(*value.boolean() ? 1 : 0));
    case PlistValue::Type::date:
        return dateNode(*value.date());
    case PlistValue::Type::data:
        if (value.data()->size() > kMaximumLength)
        {
            return unsupported("data longer than 4 GiB");
        }
        return Node(
            plist_new_data(reinterpret_cast<const char*>(value.data()->data()), value.data()->size()));
    case PlistValue::Type::array:
        return arrayNode(*value.array(), format, depth);
    case PlistValue::Type::dictionary:
        return dictionaryNode(*value.dictionary(), format, depth);
    }
    // Reached only for a type value outside the listed cases.
    return unsupported("an unknown kind of value");
}

// The walk over a parsed tree: it refuses what nests too deep or expands past the budget (a
// tree the checks before parsing let through still cannot make the conversion run away).
struct Reading
{
    // Starts at the budget's value count and drops by one for every value converted, scalars
    // included, so the finished tree never holds more values than the precheck allowed.
    uint64_t nodesLeft = 0;
    std::string failure;

    bool fail(std::string why)
    {
        failure = std::move(why);
        return false;
    }
};

bool fromNode(plist_t node, PlistValue& out, Reading& reading, std::size_t depth);

bool arrayValue(plist_t node, PlistValue& out, Reading& reading, std::size_t depth)
{
    PlistValue::Array items;
    const uint32_t count = plist_array_get_size(node);
    // Checked before resize, so a huge count cannot allocate past the budget; each item is still
    // charged its own node in fromNode.
    if (count > reading.nodesLeft)
    {
        return reading.fail("it holds more values than its size allows");
    }
    items.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!fromNode(plist_array_get_item(node, i), items[i], reading, depth + 1))
        {
            return false;
        }
    }
    out = PlistValue(std::move(items));
    return true;
}

bool dictionaryValue(plist_t node, PlistValue& out, Reading& reading, std::size_t depth)
{
    PlistValue::Dictionary entries;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    bool complete = true;
    for (;;)
    {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator, &key, &item);
        // Iteration ends when no item comes back; the key is freed on every path, the last one
        // included.
        if (item == nullptr)
        {
            std::free(key);
            break;
        }
        // A null key is stored as the empty key; a repeated key keeps the later value, though both
        // were charged to the budget.
        PlistValue& entry = entries[key != nullptr ? key : ""];
        std::free(key);
        if (!fromNode(item, entry, reading, depth + 1))
        {
            complete = false;
            break;
        }
    }
    // On failure, out is left as it was and the partial entries are dropped.
    std::free(iterator);
    if (complete)
    {
        out = PlistValue(std::move(entries));
    }
    return complete;
}

// Texts are read with their length: one holding a NUL character is refused, not cut short.
bool textValue(plist_t node, PlistValue& out, Reading& reading)
{
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    // A string node without text reads as an empty string.
    if (text == nullptr)
    {
        out = PlistValue(std::string());
        return true;
    }
    if (std::memchr(text, '\0', static_cast<std::size_t>(length)) != nullptr)
    {
        return reading.fail("a text holds a NUL character");
    }
    out = PlistValue(std::string(text, static_cast<std::size_t>(length)));
    return true;
}

PlistValue dataValue(plist_t node)
{
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(node, &length);
    const auto* begin = reinterpret_cast<const uint8_t*>(bytes);
    // Null data reads as empty, whatever length was reported.
    return PlistValue(PlistValue::Data(begin, begin + (bytes != nullptr ? length : 0)));
}

PlistValue numberValue(plist_t node, plist_type type)
{
    uint64_t number = 0;
    if (type == PLIST_UID)
    {
        plist_get_uid_val(node, &number);
    }
    else
    {
        plist_get_uint_val(node, &number);
    }
    return PlistValue(static_cast<int64_t>(number));
}

PlistValue scalarValue(plist_t node, plist_type type)
{
    switch (type)
    {
    case PLIST_BOOLEAN:
    {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return PlistValue(flag != 0);
    }
    case PLIST_REAL:
    {
        double number = 0.0;
        plist_get_real_val(node, &number);
        return PlistValue(number);
    }
    case PLIST_DATE:
    {
        int32_t seconds = 0;
        int32_t micros = 0;
        plist_get_date_val(node, &seconds, &micros);
        // Example: seconds -1 and micros 750000 give -0.25, the inverse of dateNode.
        return PlistValue(
            PlistValue::Date{static_cast<double>(seconds) + static_cast<double>(micros) * 1.0e-6});
    }
    case PLIST_DATA:
        return dataValue(node);
    default:
        return numberValue(node, type);
    }
}

// depth: the nesting level of `node`, the root being 1.
bool fromNode(plist_t node, PlistValue& out, Reading& reading, std::size_t depth)
{
    if (node == nullptr)
    {
        return reading.fail("a value is missing");
    }
    // Checked before decrementing, so the count never wraps; every value, containers first, takes
    // one node.
    if (reading.nodesLeft == 0)
    {
        return reading.fail("it holds more values than its size allows");
    }
    --reading.nodesLeft;
    const plist_type type = plist_get_node_type(node);
    switch (type)
    {
    case PLIST_ARRAY:
    case PLIST_DICT:
        // Only containers are limited; scalars may sit one level below the deepest allowed
        // container.
        if (depth > PlistValue::kMaximumDepth)
        {
            return reading.fail("containers nest deeper than " + std::to_string(PlistValue::kMaximumDepth) +
                                " levels");
        }
        return type == PLIST_ARRAY ? arrayValue(node, out, reading, depth)
                                   : dictionaryValue(node, out, reading, depth);
    case PLIST_STRING:
        return textValue(node, out, reading);
    case PLIST_BOOLEAN:
    case PLIST_UINT:
    case PLIST_UID:
    case PLIST_REAL:
    case PLIST_DATE:
    case PLIST_DATA:
        out = scalarValue(node, type);
        return true;
    default:
        return reading.fail("it holds a value of an unknown kind");
    }
}

} // namespace

Result<std::vector<uint8_t>> PropertyListSerialization::dataFromPropertyList(const PlistValue& value,
                                                                             PropertyListFormat format)
{
    // The whole tree is built and checked before anything is written, so a refusal leaves no
    // partial output.
    Result<Node> node = toNode(value, format, 1);
    if (!node)
    {
        return node.error();
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    {
        // The scope ends before the buffer is copied; only the library's formatting of reals needs
        // the C locale.
        const CLocaleScope cLocale;
        if (format == PropertyListFormat::xml)
        {
            plist_to_xml(node.value().get(), &bytes, &length);
        }
        else
        {
            plist_to_bin(node.value().get(), &bytes, &length);
        }
    }
    // A null buffer is the only sign of a failed write checked here.
    if (bytes == nullptr)
    {
        return Error{"The property list could not be written", 0};
    }
    std::vector<uint8_t> data(reinterpret_cast<const uint8_t*>(bytes),
                              reinterpret_cast<const uint8_t*>(bytes) + length);
    // Each buffer is freed with the release call that matches the writer that made it.
    if (format == PropertyListFormat::xml)
    {
        plist_to_xml_free(bytes);
    }
    else
    {
        plist_to_bin_free(bytes);
    }
    return data;
}

Result<PropertyListSerialization::ReadResult>
PropertyListSerialization::propertyListFromData(std::span<const uint8_t> bytes)
{
    if (bytes.empty())
    {
        return Error{"The data is empty, not a property list", 0};
    }
    if (bytes.size() > kMaximumLength)
    {
        return Error{"The data is too long for a property list", 0};
    }
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    const auto length = static_cast<uint32_t>(bytes.size());
    // The same test picks both the precheck and the format reported back in ReadResult.
    const bool binary = plist_is_binary(text, length) != 0;
    // One budget serves the binary precheck and the node countdown after parsing; the XML precheck
    // does not take it.
    const PropertyListPrecheck::Budget budget = PropertyListPrecheck::budgetFor(bytes.size());
    if (auto refused =
            binary ? PropertyListPrecheck::checkBinary(bytes, budget) : PropertyListPrecheck::checkXml(bytes))
    {
        return *refused;
    }
    plist_t parsed = nullptr;
    {
        const CLocaleScope cLocale;
        plist_from_memory(text, length, &parsed);
    }
    // Node takes ownership at once, so the tree is freed on every later return; a null root means
    // the parse failed.
    Node root(parsed);
    if (root == nullptr)
    {
        return Error{"The data is not a valid property list", 0};
    }
    ReadResult read{PlistValue(), binary ? PropertyListFormat::binary : PropertyListFormat::xml};
    Reading reading{budget.nodes, {}};
    if (!fromNode(root.get(), read.value, reading, 1))
    {
        return Error{"The data is not a valid property list: " + reading.failure, 0};
    }
    return read;
}

} // namespace platform
