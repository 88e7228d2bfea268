// The library's own unit: its per-unit globals (from Data.h), then the class-wide state.
// tempstr is defined after the include, so it is built after this unit's PrinTable, invalid and
// empty and destroyed before them.

#include "sdo/Data.h"

namespace SDO
{

// Constant-initialised, so they are ready before any unit builds its globals.
int32_t CData::count = -1;
char* CData::temp = nullptr;
wchar_t* CData::wtemp = nullptr;
char* CData::err = nullptr;

int32_t CString::count = -1;
char CString::nirvana = 0;
int32_t CString::splitCount = 0;

const char* CStringList::temp = nullptr;
int32_t CStringList::classcount = 0;

// The shared result of the two-operand operators; built empty, lives until exit.
CString CString::tempstr;

} // namespace SDO
