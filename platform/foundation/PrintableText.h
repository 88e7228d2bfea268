#pragma once
// Outside text (a manifest value, a preset or file name, a URL) made safe to quote in a console
// line: control characters become visible escapes, so that the text can neither end the line nor
// steer the terminal. "\n", "\r" and "\t" become those two-character escapes; the other C0
// controls and DEL become "\xNN"; the C1 controls (U+0080 ... U+009F, as UTF-8) become "\u00NN".
// Everything else, other UTF-8 and malformed bytes included, is kept as it is.
//
// Threads: any.

#include <string>
#include <string_view>

namespace platform
{

std::string printableText(std::string_view text);

// Whether `text` is well-formed UTF-8: no stray or missing continuation bytes, no overlong forms,
// no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

} // namespace platform
