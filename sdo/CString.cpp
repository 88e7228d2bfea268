/*
 * Implements CString on CData's buffer rule. Every change builds a new buffer, fills it and hands
 * it to Install, which frees the old one, so a source inside the string's own buffer stays
 * readable during the copy. Two-operand operators write into the shared tempstr and answer a
 * reference to it, while SubStr, XML and Unicode answer the class-wide temp or wtemp. Numbers are
 * formatted and parsed by the C locale's rules through to_chars and from_chars, whatever the
 * process locale. File loading and saving report failures on the shared console and return no
 * error code.
 */
#include "sdo/CString.h"

#include "platform/foundation/Console.h"

#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace SDO
{

static_assert(sizeof(wchar_t) == 4, "Unicode answers 32-bit units");

namespace
{

// A number written as by "%d" or "%f" in the C locale, whatever the process locale is.
struct NumberText
{
    // Four hundred bytes covers the 317 characters of the largest double in fixed notation, and an
    // int needs at most 11.
    char text[400];
    int64_t length = 0;
};

NumberText FormatInt(int value)
{
    NumberText n;
    // to_chars writes no terminating zero, so the length is taken from its end pointer: -42 gives
    // 3.
    n.length = std::to_chars(n.text, n.text + sizeof n.text, value).ptr - n.text;
    return n;
}

NumberText FormatDouble(double value)
{
    NumberText n; // "%f" of the largest double needs 317 characters
    // Fixed notation with six digits matches "%f": 1.5 gives "1.500000", length 8.
    n.length = std::to_chars(n.text, n.text + sizeof n.text, value, std::chars_format::fixed, 6).ptr - n.text;
    return n;
}

// White space as the C locale knows it.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Blank, tab, CR and LF: what the trimming removes.
bool IsTrimmed(char c)
{
    // Unlike IsSpace, this leaves vertical tab and form feed in place.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int HexDigit(char c)
{
    if (IsDigit(c))
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    // Answering -1 for any other character is what ends HexToInt's loop.
    return -1;
}

const char* SkipSpace(const char* p)
{
    while (IsSpace(*p))
    {
        p++;
    }
    return p;
}

// Reads an optional sign at p; answers whether it was a minus.
bool ReadSign(const char*& p)
{
    // For "-12" this answers true with p past the minus; for "+12" it answers false with p past
    // the plus.
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
    {
        p++;
    }
    return negative;
}

// strtod in the C locale, for the range that from_chars found out of range.
double ParseOutOfRange(const char* first, const char* last)
{
    // The locale is made on the first call and kept for the process; if newlocale fails, an
    // out-of-range number reads as 0.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // strtod_l needs a terminated string that ends where from_chars stopped, hence the copy.
    const std::string number(first, last);
    return cLocale != static_cast<locale_t>(nullptr) ? strtod_l(number.c_str(), nullptr, cLocale) : 0.0;
}

// The file messages go to the console exactly as given: no line feed is added.
void Report(const char* message)
{
    platform::Console::shared().write(message);
}

void ReportPath(const char* format, const char* path)
{
    platform::Console::shared().printf(format, path);
}

} // namespace

// ---- construction --------------------------------------------------------------------------

CString::CString()
{
    init();
}

CString::CString(const char* text)
{
    init();
    // StrLen answers 0 for nullptr and NewBuffer refuses 0, so a null or empty text leaves the
    // string empty.
    const int64_t n = StrLen(text);
    if (char* copy = NewBuffer(n))
    {
        std::memcpy(copy, text, static_cast<size_t>(n));
        Install(copy, static_cast<int32_t>(n));
    }
}

// CData's copy constructor has already copied the bytes; init only counts and sets classname.
CString::CString(const CString& other) : CData(other)
{
    init();
}

CString::~CString()
{
    Clear();
    // This lowers count for the increment made in init; ~CData lowers it again for its own.
    count--;
}

void CString::init()
{
    // Together with CData's constructor, this raises count twice for each CString.
    count++;
    classname = "CString";
}

const char* CString::Data() const
{
    // Data never answers nullptr: an empty string reads as kNullText, so it compares equal to
    // "(null*)" and unequal to "".
    return buffer != nullptr && length != 0 ? buffer : kNullText;
}

void CString::reassign(int32_t n)
{
    // The string is cleared first, so an n below 1 or a failed allocation leaves it empty.
    Clear();
    if (char* fresh = NewBuffer(n))
    {
        Install(fresh, n);
    }
}

int32_t CString::ClassCount() const
{
    return count;
}

const char* CString::String() const
{
    return Data();
}

const char* CString::c_str() const
{
    return Data();
}

// L tabs, "<CString encoding='UTF8'>\n\t", L tabs, content, "\n", L tabs, "</CString>\n".
const char* CString::XML(int32_t level) const
{
    if (buffer == nullptr || length == 0)
    {
        return kUndefined;
    }
    // The previous temp is released before the element is allocated. A text answered earlier is
    // therefore invalid even when kUndefined comes back. For example, "ab" at level 0 takes
    // Padding(2 + 39) = 44 bytes.
    SetTemp(nullptr);
    return Element(level, "<CString encoding='UTF8'>\n\t", buffer, length, "</CString>\n");
}

// ---- assignment ----------------------------------------------------------------------------

void CString::Assign(const char* src, int64_t n)
{
    // A nullptr, an empty text or one longer than kMaxLength all end in Clear, so assigning ""
    // empties the string.
    char* copy = src == nullptr ? nullptr : NewBuffer(n);
    if (copy == nullptr)
    {
        Clear();
        return;
    }
    std::memcpy(copy, src, static_cast<size_t>(n)); // src is read before the old buffer goes
    Install(copy, static_cast<int32_t>(n));
}

int CString::operator=(const CString& other)
{
    Assign(other.buffer, other.length);
    return 0;
}

int CString::operator=(char* text)
{
    Assign(text, StrLen(text));
    return 0;
}

int CString::operator=(const char* text)
{
    Assign(text, StrLen(text));
    // Only this overload answers the new length; the other assignments answer 0.
    return length;
}

int CString::operator=(int value)
{
    const NumberText n = FormatInt(value);
    Assign(n.text, n.length);
    return 0;
}

int CString::operator=(double value)
{
    const NumberText n = FormatDouble(value);
    Assign(n.text, n.length);
    return 0;
}

char& CString::operator[](int32_t pos)
{
    if (buffer != nullptr && pos >= 0 && pos < length)
    {
        return buffer[pos];
    }
    // Out-of-range writes land in nirvana, which is reset to 0 on each such call. For example,
    // s[-1] = 'x' leaves s unchanged.
    nirvana = 0;
    return nirvana;
}

// ---- comparison ----------------------------------------------------------------------------

int CString::Compare(const char* text) const
{
    return std::strcmp(Data(), text); // bytes compared as unsigned values
}

bool CString::operator==(const char* text) const
{
    // A nullptr text is unequal to every string, and operator!= answers true for it.
    return text != nullptr && Compare(text) == 0;
}

bool CString::operator==(const CString& other) const
{
    return Compare(other.Data()) == 0;
}

bool CString::operator!=(const CString& other) const
{
    return Compare(other.Data()) != 0;
}

bool CString::operator!=(const char* text) const
{
    return text == nullptr || Compare(text) != 0;
}

bool CString::operator<(const CString& other) const
{
    return Compare(other.Data()) < 0;
}

bool CString::operator>(const CString& other) const
{
    return Compare(other.Data()) > 0;
}

bool CString::operator<=(const CString& other) const
{
    return Compare(other.Data()) <= 0;
}

bool CString::operator>=(const CString& other) const
{
    return Compare(other.Data()) >= 0;
}

// ---- appending and removing ----------------------------------------------------------------

void CString::Append(const char* src, int64_t n)
{
    if (src == nullptr || n < 1)
    {
        return;
    }
    // The sum is formed in 64 bits, so a total above kMaxLength is refused by NewBuffer and leaves
    // the string unchanged.
    const int64_t total = static_cast<int64_t>(length) + n;
    char* joined = NewBuffer(total);
    if (joined == nullptr)
    {
        return;
    }
    if (length > 0)
    {
        std::memcpy(joined, buffer, static_cast<size_t>(length));
    }
    std::memcpy(joined + length, src, static_cast<size_t>(n)); // src may be our own buffer
    Install(joined, static_cast<int32_t>(total));
}

int CString::operator+=(const CString& other)
{
    Append(other.buffer, other.length);
    return 0;
}

int CString::operator+=(const char* text)
{
    Append(text, StrLen(text));
    return 0;
}

int CString::operator+=(char byte)
{
    // Any byte is appended, zero included. "ab" += '\0' has length 3, but Data and Compare stop at
    // the zero.
    Append(&byte, 1);
    return 0;
}

int CString::operator+=(int value)
{
    const NumberText n = FormatInt(value);
    Append(n.text, n.length);
    return 0;
}

int CString::operator+=(double value)
{
    const NumberText n = FormatDouble(value);
    Append(n.text, n.length);
    return 0;
}

int CString::operator-=(const char* text)
{
    // Every occurrence from position 0 is replaced by nothing.
    Replace(text, nullptr, 0, true);
    return 0;
}

int CString::operator-=(int n)
{
    if (n < 1)
    {
        return 0;
    }
    // For example, "hello" -= 2 leaves "hel", and -= 5 or more leaves it empty.
    if (n >= length)
    {
        Clear();
        return 0;
    }
    // If allocation fails, the string stays unchanged.
    if (char* kept = NewBuffer(length - n))
    {
        std::memcpy(kept, buffer, static_cast<size_t>(length - n));
        Install(kept, length - n);
    }
    return 0;
}

// ---- two-operand operators -----------------------------------------------------------------
// The result is built in a new buffer before tempstr lets go of its old one, so an operand that
// is tempstr itself (a chained expression) is still readable while the result is formed.

CString& CString::Result(char* buf, int64_t n)
{
    // Install frees tempstr's previous buffer only after the new one is filled, which is what lets
    // an operand be tempstr itself.
    tempstr.Install(buf, static_cast<int32_t>(n));
    return tempstr;
}

CString& CString::Concat(const char* a, int64_t na, const char* b, int64_t nb)
{
    // NewBuffer refuses a total below 1. Joining two empty parts, or failing to allocate,
    // therefore leaves tempstr empty, because Install pairs nullptr with length 0.
    char* joined = NewBuffer(na + nb);
    if (joined != nullptr)
    {
        if (na > 0)
        {
            std::memcpy(joined, a, static_cast<size_t>(na));
        }
        if (nb > 0)
        {
            std::memcpy(joined + na, b, static_cast<size_t>(nb));
        }
    }
    return Result(joined, na + nb);
}

CString& CString::operator+(const CString& other)
{
    if (other.buffer == nullptr || other.length == 0)
    {
        // For an empty operand the answer is the left operand itself, not tempstr, so changes
        // through the result change that object.
        return *this;
    }
    return Concat(buffer, length, other.buffer, other.length);
}

CString& CString::operator+(const char* text)
{
    if (text == nullptr)
    {
        return *this;
    }
    // A nullptr text answers *this, while "" still yields a copy in tempstr.
    return Concat(buffer, length, text, StrLen(text));
}

CString& CString::operator+(int value)
{
    const NumberText n = FormatInt(value);
    return Concat(buffer, length, n.text, n.length);
}

CString& CString::operator+(double value)
{
    const NumberText n = FormatDouble(value);
    return Concat(buffer, length, n.text, n.length);
}

CString& CString::operator*(int n)
{
    if (n < 2)
    {
        return *this;
    }
    // For example, "ab" * 3 gives "ababab", length 6. An empty string gives a total of 0, so
    // tempstr ends empty.
    const int64_t total = static_cast<int64_t>(length) * n;
    char* repeated = NewBuffer(total);
    for (int64_t i = 0; repeated != nullptr && i < n; i++)
    {
        std::memcpy(repeated + i * length, buffer, static_cast<size_t>(length));
    }
    return Result(repeated, total);
}

CString& CString::operator-(int n)
{
    if (n < 1)
    {
        return *this;
    }
    // For example, "hello" - 2 puts "hel" in tempstr, and "hi" - 5 leaves tempstr empty.
    const int64_t kept = n >= length ? 0 : length - n;
    return Concat(buffer, kept, nullptr, 0);
}

CString& CString::operator-(const char* text)
{
    if (text == nullptr)
    {
        return *this;
    }
    int64_t newLength = 0;
    bool found = false;
    char* removed = Replaced(text, nullptr, 0, true, newLength, found);
    if (!found)
    {
        // With no occurrence, tempstr receives an unchanged copy.
        return Concat(buffer, length, nullptr, 0);
    }
    // Replaced answers nullptr both for an empty result and for a failed allocation; either way
    // tempstr ends empty.
    return Result(removed, removed == nullptr ? 0 : newLength);
}

// ---- console and files ---------------------------------------------------------------------

int CString::operator>>(int n)
{
    // An empty string, or an n of 0 or below, writes nothing.
    if (buffer == nullptr || length == 0)
    {
        return 0;
    }
    for (int i = 0; i < n; i++)
    {
        platform::Console::shared().write(Data()); // the text form, up to its first zero byte
    }
    return 0;
}

// Anything but a regular file (a directory, a FIFO, a device), an unreadable size or a file longer
// than kMaxLength is refused with the reading message and leaves the string empty. The file is
// opened without waiting (a FIFO would block the open) and its type checked on the open file, so it
// cannot be swapped in between. A short read keeps the length (the rest stays zero bytes) and is
// reported with the same message.
int CString::operator<<(const char* path)
{
    if (path == nullptr)
    {
        return 0;
    }
    // Clearing first means every failure path below leaves the string empty.
    Clear();
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        ReportPath("\nERROR: File '%s' could not be opened for loading.", path);
        return 0;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        Report("\nERROR: While reading file.");
        return 0;
    }
    // O_NONBLOCK is cleared after the type check so that fread waits normally. Once fdopen
    // succeeds, fclose closes fd; otherwise fd is closed by hand.
    FILE* file = ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 ? ::fdopen(fd, "rb") : nullptr;
    if (file == nullptr)
    {
        ::close(fd);
        ReportPath("\nERROR: File '%s' could not be opened for loading.", path);
        return 0;
    }
    if (fseeko(file, 0, SEEK_END) == 0)
    {
        const int64_t size = ftello(file);
        // An empty file leaves the string empty with no message, since the report below needs a
        // size other than 0.
        char* loaded = size < 1 || size > kMaxLength ? nullptr : NewBuffer(size);
        if (loaded != nullptr)
        {
            // The seek to the end moved the position, so it is rewound before reading.
            std::rewind(file);
            const size_t got = std::fread(loaded, 1, static_cast<size_t>(size), file);
            // The buffer is installed before the count is checked, so a short read keeps the full
            // size with zero bytes after what arrived.
            Install(loaded, static_cast<int32_t>(size));
            if (got < static_cast<size_t>(size))
            {
                Report("\nERROR: While reading file.");
            }
        }
        else if (size != 0)
        {
            Report("\nERROR: While reading file.");
        }
    }
    std::fclose(file);
    // This answers the loaded length, which is 0 on every failure.
    return length;
}

int CString::operator>>(const char* path)
{
    if (path == nullptr)
    {
        return 0;
    }
    if (buffer == nullptr || length == 0)
    {
        Report("\nError: String object is empty.");
        return 0;
    }
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
    {
        ReportPath("\nERROR: File '%s' could not be opened for saving.", path);
        return 0;
    }
    const size_t wrote = std::fwrite(buffer, 1, static_cast<size_t>(length), file);
    const bool closed = std::fclose(file) == 0; // a failed flush shows here
    if (wrote < static_cast<size_t>(length) || !closed)
    {
        Report("\nERROR: While writing file.");
    }
    // This answers 0 whether or not the write succeeded; failures show only on the console.
    return 0;
}

// ---- reading positions ---------------------------------------------------------------------

int CString::At(int32_t pos) const
{
    if (buffer == nullptr || pos < 0 || pos >= length)
    {
        return 0;
    }
    // Going through int8_t makes bytes 0x80..0xFF negative: 0xE9 answers -23.
    return static_cast<int8_t>(buffer[pos]);
}

int CString::First() const
{
    return At(0);
}

int CString::Last() const
{
    // On an empty string this asks At(-1), which answers 0.
    return At(length - 1);
}

int64_t CString::FindBytes(const char* text, int64_t m, int64_t start) const
{
    if (buffer == nullptr || length == 0 || text == nullptr)
    {
        return -1;
    }
    start = start < 0 ? 0 : start;
    // An empty pattern never matches, and a pattern longer than the rest of the content answers -1
    // without searching.
    if (start >= length || m == 0 || m > length - start)
    {
        return -1;
    }
    const void* hit =
        memmem(buffer + start, static_cast<size_t>(length - start), text, static_cast<size_t>(m));
    // The position counts from the start of the buffer, not from start.
    return hit == nullptr ? -1 : static_cast<const char*>(hit) - buffer;
}

int32_t CString::Find(const char* text, int32_t start) const
{
    return static_cast<int32_t>(FindBytes(text, StrLen(text), start));
}

// ---- replacing and inserting ---------------------------------------------------------------
// One pass over the content: each occurrence of f is replaced and the search goes on after it,
// which gives what resuming after every inserted replacement gives, without recursion.

char* CString::Replaced(const char* f, const char* r, int32_t start, bool all, int64_t& newLength,
                        bool& found) const
{
    found = false;
    // The outputs are preset, so a caller that finds nothing replaced sees found false and the
    // current length.
    newLength = length;
    if (buffer == nullptr || length == 0 || f == nullptr || (r != nullptr && std::strcmp(r, f) == 0))
    {
        return nullptr;
    }
    const int64_t nf = StrLen(f);
    const int64_t nr = StrLen(r);
    const int64_t first = FindBytes(f, nf, start);
    if (first < 0)
    {
        return nullptr;
    }
    found = true;
    int64_t matches = 1;
    // Counting pass: each search resumes after the previous match, so overlapping matches are not
    // counted. "aaa" with "aa" counts 1.
    for (int64_t q = first + nf; all && (q = FindBytes(f, nf, q)) >= 0; q += nf)
    {
        matches++;
    }
    // For example, "a-b-c" with f "-" and r "+=" has 2 matches, so the new length is 5 + 2 * (2 -
    // 1) = 7, giving "a+=b+=c".
    newLength = length + matches * (nr - nf);
    char* out = NewBuffer(newLength);
    if (out == nullptr)
    {
        return nullptr;
    }
    char* o = out;
    int64_t from = 0;
    // The second pass repeats the same searches, copying each gap and then r.
    for (int64_t q = first; matches > 0; matches--)
    {
        o = PutBytes(PutBytes(o, buffer + from, q - from), r, nr);
        from = q + nf;
        q = matches > 1 ? FindBytes(f, nf, from) : q;
    }
    // This copies the tail after the last match.
    PutBytes(o, buffer + from, length - from);
    return out;
}

bool CString::Replace(const char* f, const char* r, int32_t start, bool all)
{
    int64_t newLength = 0;
    bool found = false;
    char* out = Replaced(f, r, start, all, newLength, found);
    if (!found)
    {
        return false;
    }
    // Removing everything, as "abab" with f "ab" and r nullptr does, leaves a new length of 0: the
    // string is cleared and true is answered.
    if (newLength == 0)
    {
        Clear();
        return true;
    }
    if (out == nullptr)
    {
        return false; // no memory for the result, or longer than kMaxLength: unchanged
    }
    Install(out, static_cast<int32_t>(newLength));
    return true;
}

void CString::Insert(int32_t pos, const char* text)
{
    const int64_t n = StrLen(text);
    // pos must lie inside the content, so inserting at length, the very end, does nothing:
    // "abc".Insert(3, "x") leaves "abc".
    if (n == 0 || pos < 0 || pos >= length)
    {
        return;
    }
    char* out = NewBuffer(length + n);
    if (out == nullptr)
    {
        return;
    }
    // For example, "abc".Insert(1, "XY") gives "aXYbc".
    std::memcpy(out, buffer, static_cast<size_t>(pos));
    std::memcpy(out + pos, text, static_cast<size_t>(n));
    std::memcpy(out + pos + n, buffer + pos, static_cast<size_t>(length - pos));
    Install(out, static_cast<int32_t>(length + n));
}

const char* CString::SubStr(int32_t start, int32_t count)
{
    if (buffer == nullptr || length == 0 || start < 0 || start >= length)
    {
        return nullptr;
    }
    int64_t n = count;
    // A count past the end is clipped: "hello".SubStr(3, 10) answers "lo".
    if (start + n > length)
    {
        n = length - start;
    }
    if (n == 0)
    {
        return nullptr;
    }
    // temp is released even when the copy below fails.
    SetTemp(nullptr);
    char* out = NewBuffer(n); // none for a negative count
    if (out == nullptr)
    {
        return nullptr;
    }
    std::memcpy(out, buffer + start, static_cast<size_t>(n));
    return SetTemp(out);
}

// ---- trimming ------------------------------------------------------------------------------

void CString::Keep(int64_t start, int64_t n)
{
    // When everything is trimmed, n is 0, so NewBuffer refuses it and the string is cleared: "  "
    // becomes empty.
    char* kept = NewBuffer(n);
    if (kept == nullptr)
    {
        Clear();
        return;
    }
    std::memcpy(kept, buffer + start, static_cast<size_t>(n));
    Install(kept, static_cast<int32_t>(n));
}

void CString::Trim()
{
    TrimLeft();
    TrimRight();
}

void CString::TrimLeft()
{
    int64_t c = 0;
    // For example, " \tab" stops at c = 2 and keeps "ab".
    while (c < length && IsTrimmed(buffer[c]))
    {
        c++;
    }
    if (c > 0)
    {
        Keep(c, length - c);
    }
}

void CString::TrimRight()
{
    int64_t c = 0;
    while (c < length && IsTrimmed(buffer[length - 1 - c]))
    {
        c++;
    }
    if (c > 0)
    {
        Keep(0, length - c);
    }
}

// ---- splitting -----------------------------------------------------------------------------

int32_t CString::Split(const char* sep, CStringList* list, int32_t max, int32_t start)
{
    if (sep == nullptr || list == nullptr || buffer == nullptr || length == 0 || start < 0)
    {
        return -1;
    }
    // A start of 0 begins a new split and resets list and splitCount. Any other start appends to
    // the list and keeps counting.
    if (start == 0)
    {
        list->Clear();
        splitCount = 0;
    }
    // An empty separator never matches, so the rest of the content becomes one piece.
    const int64_t ns = StrLen(sep);
    for (int64_t from = start;;)
    {
        const int64_t p = FindBytes(sep, ns, from);
        // Empty pieces, from adjacent or leading separators, are skipped: "a,,b" split on ","
        // gives "a" and "b".
        const int64_t d = (p < 0 ? length : p) - from;
        if (d > 0)
        {
            char* piece = NewBuffer(d);
            if (piece != nullptr)
            {
                std::memcpy(piece, buffer + from, static_cast<size_t>(d));
            }
            // When allocation fails, the piece is nullptr and is still appended.
            list->Append(piece); // the list adopts the piece
            splitCount = list->Count();
        }
        // A max below 1 sets no limit. A max of 2 on "a,b,c" stops after "a" and "b", and "c" is
        // not appended.
        if (p < 0 || (max >= 1 && splitCount >= max))
        {
            break;
        }
        from = p + ns;
    }
    return list->Count();
}

// ---- case changes --------------------------------------------------------------------------

void CString::Uppercase()
{
    for (int32_t i = 0; i < length; i++)
    {
        if (buffer[i] >= 'a' && buffer[i] <= 'z')
        {
            buffer[i] = static_cast<char>(buffer[i] - 'a' + 'A');
        }
    }
}

void CString::Lowercase()
{
    for (int32_t i = 0; i < length; i++)
    {
        if (buffer[i] >= 'A' && buffer[i] <= 'Z')
        {
            buffer[i] = static_cast<char>(buffer[i] - 'A' + 'a');
        }
    }
}

void CString::Revertcase()
{
    for (int32_t i = 0; i < length; i++)
    {
        if (IsLetter(buffer[i]))
        {
            buffer[i] = static_cast<char>(buffer[i] ^ 0x20); // ASCII letters differ in bit 5 only
        }
    }
}

// ---- conversions ---------------------------------------------------------------------------

int32_t CString::Integer() const
{
    const char* p = SkipSpace(Data());
    const bool negative = ReadSign(p);
    // The negative limit is 2147483648, so INT32_MIN itself can be reached.
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    int64_t value = 0;
    for (; IsDigit(*p); p++)
    {
        value = value * 10 + (*p - '0');
        // For example, "99999999999" gives 2147483647, and "-99999999999" gives -2147483648.
        value = value > limit ? limit : value; // saturates instead of overflowing
    }
    // Reading stops at the first non-digit: "12ab" gives 12, and "abc" gives 0.
    return static_cast<int32_t>(negative ? -value : value);
}

int32_t CString::HexToInt() const
{
    const char* p = SkipSpace(Data());
    const bool negative = ReadSign(p);
    // The prefix is optional and follows the sign: "-0x1F" gives -31.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    {
        p += 2;
    }
    uint32_t value = 0; // wraps: the low 32 bits of the value
    for (int digit; (digit = HexDigit(*p)) >= 0; p++)
    {
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    // For example, "1FFFFFFFF" keeps 0xFFFFFFFF, which reads as -1.
    return static_cast<int32_t>(negative ? 0u - value : value);
}

float CString::Float() const
{
    return static_cast<float>(Double());
}

double CString::Double() const
{
    const char* p = SkipSpace(Data());
    const bool negative = ReadSign(p);
    // Decimal notation only: a digit, or a point and a digit, must lead ("inf" and "nan" give 0).
    if (!IsDigit(*p) && !(*p == '.' && IsDigit(p[1])))
    {
        return 0.0;
    }
    double value = 0.0;
    // from_chars stops at the first character that is not part of the number, so the end of the
    // text is a safe bound.
    const char* last = p + std::strlen(p);
    const auto [end, error] = std::from_chars(p, last, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range)
    {
        // from_chars leaves value untouched when the number is out of range, so strtod_l supplies
        // the result: "1e999" reads as infinity.
        value = ParseOutOfRange(p, end);
    }
    else if (error != std::errc())
    {
        value = 0.0;
    }
    // The sign is applied here because ReadSign already consumed it; "--5" stops at the second
    // minus and gives 0.
    return negative ? -value : value;
}

bool CString::ToBool() const
{
    // Any content counts as true, "0" included.
    return buffer != nullptr && length != 0;
}

const wchar_t* CString::Unicode()
{
    if (buffer == nullptr || length == 0)
    {
        return nullptr;
    }
    std::free(wtemp);
    // Padding(length) units leave at least one zero unit after the text.
    wtemp = static_cast<wchar_t*>(CAlloc(static_cast<size_t>(Padding(length)), sizeof(wchar_t)));
    for (int32_t i = 0; wtemp != nullptr && i < length; i++)
    {
        // Each byte is widened with its sign: ASCII is unchanged, bytes above 0x7F become negative
        // values, and no multi-byte decoding is done.
        wtemp[i] = static_cast<wchar_t>(static_cast<int8_t>(buffer[i]));
    }
    return wtemp;
}

void CString::Decode() {}

void CString::Encode()
{
    if (buffer == nullptr || length == 0)
    {
        return;
    }
    const char* hex = Hex2(); // through the virtual form: a derived class's own text is used
    if (!IsOutOfMemory(hex))  // the content is kept only when no form could be made
    {
        *this = hex;
    }
}

bool CString::IsASCII() const
{
    // Only bytes up to the first zero are checked, and an empty string checks "(null*)" and
    // answers true.
    for (const char* p = Data(); *p != '\0'; p++)
    {
        if ((static_cast<unsigned char>(*p) & 0x80) != 0)
        {
            return false;
        }
    }
    return true;
}

bool CString::IsKeyword() const
{
    // Letters may stand anywhere and digits anywhere but first: "a1" passes, while "1a" and "a_b"
    // fail. An empty string answers true.
    for (int32_t i = 0; i < length; i++)
    {
        const char c = buffer[i];
        if (!(IsLetter(c) || (IsDigit(c) && i > 0)))
        {
            return false;
        }
    }
    return true;
}

} // namespace SDO
