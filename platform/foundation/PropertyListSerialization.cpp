#include "platform/foundation/PropertyListSerialization.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

namespace platform
{

namespace
{

struct NodeDeleter
{
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

constexpr uint64_t kMaximumLength = std::numeric_limits<uint32_t>::max();

Error unsupported(const std::string& what)
{
    return Error{"The value cannot be stored in a property list: " + what, 0};
}

Result<Node> toNode(const PlistValue& value);

Result<Node> arrayNode(const PlistValue::Array& items)
{
    Node node(plist_new_array());
    for (const PlistValue& item : items)
    {
        Result<Node> child = toNode(item);
        if (!child)
        {
            return child.error();
        }
        plist_array_append_item(node.get(), child.value().release());
    }
    return node;
}

Result<Node> dictionaryNode(const PlistValue::Dictionary& entries)
{
    Node node(plist_new_dict());
    for (const auto& [key, item] : entries)
    {
        if (key.find('\0') != std::string::npos)
        {
            return unsupported("a key holds a NUL character");
        }
        Result<Node> child = toNode(item);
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
    const double seconds = std::floor(date.secondsSinceReferenceDate);
    if (!(seconds >= std::numeric_limits<int32_t>::min() && seconds <= std::numeric_limits<int32_t>::max()))
    {
        return unsupported("a date outside the years 1933 to 2069");
    }
    const auto micros = static_cast<int32_t>(std::lround((date.secondsSinceReferenceDate - seconds) * 1.0e6));
    return Node(plist_new_date(static_cast<int32_t>(seconds), std::min(micros, 999'999)));
}

Result<Node> toNode(const PlistValue& value)
{
    switch (value.type())
    {
    case PlistValue::Type::string:
        if (value.string()->find('\0') != std::string::npos)
        {
            return unsupported("a text holds a NUL character");
        }
        return Node(plist_new_string(value.string()->c_str()));
    case PlistValue::Type::integer:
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
        return arrayNode(*value.array());
    case PlistValue::Type::dictionary:
        return dictionaryNode(*value.dictionary());
    }
    return unsupported("an unknown kind of value");
}

bool fromNode(plist_t node, PlistValue& out);

bool arrayValue(plist_t node, PlistValue& out)
{
    PlistValue::Array items;
    const uint32_t count = plist_array_get_size(node);
    items.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!fromNode(plist_array_get_item(node, i), items[i]))
        {
            return false;
        }
    }
    out = PlistValue(std::move(items));
    return true;
}

bool dictionaryValue(plist_t node, PlistValue& out)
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
        if (item == nullptr)
        {
            std::free(key);
            break;
        }
        PlistValue& entry = entries[key != nullptr ? key : ""];
        std::free(key);
        if (!fromNode(item, entry))
        {
            complete = false;
            break;
        }
    }
    std::free(iterator);
    if (complete)
    {
        out = PlistValue(std::move(entries));
    }
    return complete;
}

PlistValue textValue(plist_t node)
{
    char* text = nullptr;
    plist_get_string_val(node, &text);
    std::string result = text != nullptr ? text : "";
    std::free(text);
    return PlistValue(std::move(result));
}

PlistValue dataValue(plist_t node)
{
    char* bytes = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node, &bytes, &length);
    const auto* begin = reinterpret_cast<const uint8_t*>(bytes);
    PlistValue::Data data(begin, begin + (bytes != nullptr ? length : 0));
    std::free(bytes);
    return PlistValue(std::move(data));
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
    case PLIST_STRING:
        return textValue(node);
    case PLIST_DATE:
    {
        int32_t seconds = 0;
        int32_t micros = 0;
        plist_get_date_val(node, &seconds, &micros);
        return PlistValue(
            PlistValue::Date{static_cast<double>(seconds) + static_cast<double>(micros) * 1.0e-6});
    }
    case PLIST_DATA:
        return dataValue(node);
    default:
        return numberValue(node, type);
    }
}

bool fromNode(plist_t node, PlistValue& out)
{
    if (node == nullptr)
    {
        return false;
    }
    const plist_type type = plist_get_node_type(node);
    switch (type)
    {
    case PLIST_ARRAY:
        return arrayValue(node, out);
    case PLIST_DICT:
        return dictionaryValue(node, out);
    case PLIST_BOOLEAN:
    case PLIST_UINT:
    case PLIST_UID:
    case PLIST_REAL:
    case PLIST_STRING:
    case PLIST_DATE:
    case PLIST_DATA:
        out = scalarValue(node, type);
        return true;
    default:
        return false;
    }
}

} // namespace

Result<std::vector<uint8_t>> PropertyListSerialization::dataFromPropertyList(const PlistValue& value,
                                                                             PropertyListFormat format)
{
    Result<Node> node = toNode(value);
    if (!node)
    {
        return node.error();
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == PropertyListFormat::xml)
    {
        plist_to_xml(node.value().get(), &bytes, &length);
    }
    else
    {
        plist_to_bin(node.value().get(), &bytes, &length);
    }
    if (bytes == nullptr)
    {
        return Error{"The property list could not be written", 0};
    }
    std::vector<uint8_t> data(reinterpret_cast<const uint8_t*>(bytes),
                              reinterpret_cast<const uint8_t*>(bytes) + length);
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
    plist_t parsed = nullptr;
    plist_from_memory(text, length, &parsed);
    Node root(parsed);
    ReadResult read{PlistValue(), plist_is_binary(text, length) != 0 ? PropertyListFormat::binary
                                                                     : PropertyListFormat::xml};
    if (!fromNode(root.get(), read.value))
    {
        return Error{"The data is not a valid property list", 0};
    }
    return read;
}

} // namespace platform
