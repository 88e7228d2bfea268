/*
 * Fills each table object once. Codes below 32 take their abbreviation from kControlNames, and 127
 * takes "<DEL>". Every other code, including tab, line feed and carriage return, gets a
 * one-character string of itself. The table entries are pointed at the names only after all names
 * are written.
 */
#include "sdo/CPrinTable.h"

#include <cstring>

namespace SDO
{

namespace
{

// Abbreviations of the control codes 0..31; nullptr where the character names itself.
constexpr const char* kControlNames[32] = {
    "<NUL>", "<SOH>", "<STX>", "<ETX>", "<EOT>", "<ENQ>", "<ACK>", "<BEL>", "<BS>",  nullptr, nullptr,
    "<VT>",  "<FF>",  nullptr, "<SO>",  "<SI>",  "<DLE>", "<DC1>", "<DC2>", "<DC3>", "<DC4>", "<NAK>",
    "<SYN>", "<ETB>", "<CAN>", "<EM>",  "<SUB>", "<ESC>", "<FS>",  "<GS>",  "<RS>",  "<US>",
};

} // namespace

CPrinTable::CPrinTable()
{
    for (int c = 0; c < kCodes; c++)
    {
        const char* name = c < 32 ? kControlNames[c] : (c == 127 ? "<DEL>" : nullptr);
        if (name != nullptr)
        {
            // Each abbreviation is at most five characters, so it and its zero fit kNameSize.
            std::strcpy(names[c], name);
        }
        else
        {
            names[c][0] = static_cast<char>(c);
            names[c][1] = '\0';
        }
    }
    for (int c = 0; c < kCodes; c++)
    {
        table[c] = names[c];
    }
}

} // namespace SDO
