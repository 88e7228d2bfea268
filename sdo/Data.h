#pragma once
// The string and data utility library: CData, CString, CStringList and the printable-name table.
//
// Including this header gives the including unit its own private copies of the library's
// per-unit globals, built in this order when the unit is initialised (at load time in the
// plug-in) and destroyed in reverse order at exit:
//   PrinTable  the printable-name table
//   invalid    a CString holding "null" (length 4)
//   empty      a CString holding a single blank (length 1)
// (hextable comes with CData.h.) Each string raises CData::count and CString::count by one.
//
// Data.cpp includes this header as well and then builds CString::tempstr. So with exactly one
// other including unit, five strings are alive after loading and both counters stand at 4.
//
// Include only where those globals are wanted. The counters they raise are constant-initialised
// and the constructors touch nothing else, so the order in which units are initialised is safe.
// Use SDO::empty qualified: next to `using namespace std` the name would clash with std::empty.

#include "sdo/CData.h"
#include "sdo/CPrinTable.h"
#include "sdo/CString.h"
#include "sdo/CStringList.h"

namespace SDO
{

[[maybe_unused]] static CPrinTable PrinTable;
[[maybe_unused]] static CString invalid("null");
[[maybe_unused]] static CString empty(" ");

} // namespace SDO
