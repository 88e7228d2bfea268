#pragma once
// Property lists to bytes and back (XML and binary), through libplist.

#include "platform/foundation/PlistValue.h"
#include "platform/foundation/Result.h"

#include <cstdint>
#include <span>
#include <vector>

namespace platform
{

enum class PropertyListFormat
{
    xml,
    binary
};

class PropertyListSerialization
{
public:
    struct ReadResult
    {
        PlistValue value;
        PropertyListFormat format;
    };

    // Any thread. The value as a property list in the given format.
    static Result<std::vector<uint8_t>>
    dataFromPropertyList(const PlistValue& value, PropertyListFormat format = PropertyListFormat::xml);
    // Any thread. Reads XML or binary, whichever the bytes hold, and reports which it was.
    static Result<ReadResult> propertyListFromData(std::span<const uint8_t> bytes);
};

} // namespace platform
