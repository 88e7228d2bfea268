#pragma once
// CPrinTable: a printable name for each of the 128 ASCII codes. Codes 32..126 and the tab, line
// feed and carriage return are named by the character itself; every other code by its ASCII
// abbreviation in angle brackets ("<NUL>" .. "<US>", "<DEL>").
//
// Built once per including unit at load time (see Data.h); read-only afterwards, so any thread may
// read it then.

#include <cstdint>

namespace SDO
{

class CPrinTable
{
public:
    CPrinTable();
    // The table points into its own names: a copy would point into the original's.
    CPrinTable(const CPrinTable&) = delete;
    CPrinTable& operator=(const CPrinTable&) = delete;

    static constexpr int kCodes = 128;
    static constexpr int kNameSize = 6; // "<NUL>" and its terminating zero

    // table[c] is the name of code c (0..127); it points at names[c].
    const char* table[kCodes]{};
    char names[kCodes][kNameSize]{};
};

} // namespace SDO
