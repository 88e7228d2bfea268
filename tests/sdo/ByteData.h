#pragma once
// A CData whose content the tests set: CData itself has no operation that fills it.

#include "sdo/CData.h"

#include <cstring>
#include <string>

namespace sdotest
{

class ByteData : public SDO::CData
{
public:
    explicit ByteData(const std::string& bytes = {})
    {
        if (char* fresh = NewBuffer(static_cast<int64_t>(bytes.size())))
        {
            std::memcpy(fresh, bytes.data(), bytes.size());
            Install(fresh, static_cast<int32_t>(bytes.size()));
        }
    }
    // Claims a length far beyond the buffer, to show that a form too long is refused before any
    // byte is read or written.
    void claimLength(int32_t n) { length = n; }
    const char* bufferAddress() const { return buffer; }
};

} // namespace sdotest
