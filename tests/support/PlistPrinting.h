#pragma once
// Lets GoogleTest print property-list values in failure messages.

#include "platform/foundation/PlistValue.h"

#include <ostream>

namespace platform
{

inline void PrintTo(const PlistValue& value, std::ostream* out)
{
    *out << value.description();
}

} // namespace platform
