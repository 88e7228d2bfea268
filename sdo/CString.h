#pragma once
// CString: a byte string on CData. Its text form is the content, or "(null*)" when it has none;
// the comparisons, Data, c_str, String and IsASCII read that form up to its first zero byte.
// Every change builds a new buffer and releases the old one (case changes and writes through []
// work in place). Texts are zero-terminated; positions and counts are 32-bit.
//
// Not thread-safe: tempstr, nirvana, the Split counter and CData's shared results are
// process-wide and unprotected; use the class from one thread at a time.
//
// Shared results: the two-operand operators +, * and - return either the left operand itself or
// tempstr, valid until the next two-operand operator on any string; SubStr answers CData::temp and
// Unicode CData::wtemp, valid until the next call that replaces them. Note that temp and wtemp are
// released when a destruction leaves CData::count below 1.
//
// Sizes are computed in 64 bits; a result longer than kMaxLength bytes is refused like exhausted
// memory: append, removal, insertion and replacement leave the string unchanged, assignment and
// trimming empty it, the two-operand operators answer an empty tempstr.

#include "sdo/CData.h"
#include "sdo/CStringList.h"

#include <cstdint>

namespace SDO
{

class CString : public CData
{
public:
    CString();
    // Copies text (zero-terminated); nullptr or an empty text gives an empty string.
    explicit CString(const char* text);
    // Deep copy; raises both class counters.
    CString(const CString& other);
    ~CString() override;

    int32_t ClassCount() const override; // CString::count
    const char* String() const override; // the text form
    // "<CString encoding='UTF8'>" element with the content unescaped; kUndefined when empty.
    const char* XML(int32_t level) const override;

    // Assignment: the content becomes a copy; an empty or missing source empties the string.
    // The text forms answer 0, the constant text the new length. Numbers are written in the C
    // locale: "%d", and "%f" (six decimals).
    virtual int operator=(const CString& other);
    virtual int operator=(char* text);
    virtual int operator=(const char* text);
    virtual int operator=(int value);
    virtual int operator=(double value);

    // The content byte at pos; outside 0..Length() - 1, nirvana (set to 0).
    virtual char& operator[](int32_t pos);

    // Comparison of the text forms, bytes as unsigned values. A missing text is unequal.
    virtual bool operator==(const char* text) const;
    virtual bool operator==(const CString& other) const;
    virtual bool operator!=(const CString& other) const;
    virtual bool operator!=(const char* text) const;
    virtual bool operator<(const CString& other) const;
    virtual bool operator>(const CString& other) const;
    virtual bool operator<=(const CString& other) const;
    virtual bool operator>=(const CString& other) const;

    // Appending; answers 0. Appending a string to itself doubles it; a byte may be zero.
    virtual int operator+=(const CString& other);
    virtual int operator+=(const char* text);
    virtual int operator+=(char byte);
    virtual int operator+=(int value);
    virtual int operator+=(double value);
    // Removes every occurrence of text; answers 0.
    virtual int operator-=(const char* text);
    // Removes the last n bytes (n < 1: nothing); answers 0.
    virtual int operator-=(int n);

    // Two-operand operators: *this when the right operand changes nothing, else tempstr.
    virtual CString& operator+(const CString& other); // *this when other is empty
    virtual CString& operator+(const char* text);     // *this when text is missing
    virtual CString& operator+(int value);
    virtual CString& operator+(double value);
    virtual CString& operator*(int n);            // *this when n < 2
    virtual CString& operator-(int n);            // *this when n < 1
    virtual CString& operator-(const char* text); // *this when text is missing

    // Writes the text form n times to the console; answers 0.
    virtual int operator>>(int n);
    // Loads the whole file at path (byte mode) as the content; answers the length loaded.
    virtual int operator<<(const char* path);
    // Saves the content to the file at path, replacing it; answers 0.
    virtual int operator>>(const char* path);

    // The byte at pos as a signed 8-bit value; 0 outside the content.
    virtual int At(int32_t pos) const;
    virtual int First() const;
    virtual int Last() const;
    // First position >= start (a negative start counts as 0) where text occurs; -1 if none.
    virtual int32_t Find(const char* text, int32_t start) const;
    // Replaces the first occurrence of f at or after start (every one when all) by r (nullptr:
    // removes it). The search goes on after each inserted r. Answers whether anything changed.
    virtual bool Replace(const char* f, const char* r, int32_t start, bool all);
    // Inserts text before the byte at pos (0 <= pos < Length()).
    virtual void Insert(int32_t pos, const char* text);
    // Copy of count bytes from start in CData::temp, or nullptr.
    virtual const char* SubStr(int32_t start, int32_t count);
    // White space is blank, tab, CR and LF.
    virtual void Trim();
    virtual void TrimLeft();
    virtual void TrimRight();
    // Appends the non-empty pieces between separators to list, from start (0 empties the list
    // first and restarts the counter). Stops once max >= 1 pieces are counted. Answers the list's
    // count, or -1 when sep or list is missing, the string is empty or start < 0.
    virtual int32_t Split(const char* sep, CStringList* list, int32_t max, int32_t start);
    // ASCII letters only, in place.
    virtual void Uppercase();
    virtual void Lowercase();
    virtual void Revertcase();

    // Number conversions of the text form, in the C locale; 0 when there is no leading number.
    // Integer: white space, sign, decimal digits; saturates at the 32-bit limits.
    virtual int32_t Integer() const;
    // White space, sign, optional 0x or 0X, hexadecimal digits; keeps the low 32 bits.
    virtual int32_t HexToInt() const;
    virtual float Float() const;
    // White space, then a decimal floating-point number (sign, fraction, exponent); decimal
    // notation only, so "inf", "infinity" and "nan" in any case give 0.
    virtual double Double() const;
    // Whether the string has content (it does not read it).
    virtual bool ToBool() const;
    // The content in zero-terminated 32-bit units, each byte sign-extended, in CData::wtemp.
    virtual const wchar_t* Unicode();
    virtual void Decode();
    // Replaces the content by its Hex2 form (the virtual one, so an override's text is used);
    // keeps the content when that form answers kOutOfMemory.
    virtual void Encode();
    // No byte of the text form has its top bit set.
    virtual bool IsASCII() const;
    // Every content byte is a letter or a digit, and the first is not a digit.
    virtual bool IsKeyword() const;
    virtual const char* c_str() const;

    // Raises CString::count and names the class.
    void init();
    // The text form.
    const char* Data() const;
    // Empties the string, then gives it n zero bytes (stays empty when that fails).
    void reassign(int32_t n);

    // Class-wide state, defined in Data.cpp. count starts at -1: live strings minus one.
    static int32_t count;
    static CString tempstr;
    static char nirvana;

private:
    static int32_t splitCount; // shared by all Split calls; reset by a call from position 0

    // Content replaced by n bytes from src (src may lie in this string).
    void Assign(const char* src, int64_t n);
    // n bytes from src appended; refused (unchanged) when the result is too long.
    void Append(const char* src, int64_t n);
    // First position >= start where the m bytes of text occur; -1 if none.
    int64_t FindBytes(const char* text, int64_t m, int64_t start) const;
    // The content with the first (or every) occurrence of f from start replaced by r, in a new
    // buffer; sets newLength, answers nullptr when nothing is found or the result is refused.
    char* Replaced(const char* f, const char* r, int32_t start, bool all, int64_t& newLength,
                   bool& found) const;
    // Keeps n bytes from start in a new buffer; empties the string when that fails or n < 1.
    void Keep(int64_t start, int64_t n);
    // tempstr takes over buf holding n bytes and is answered (empty when buf is nullptr).
    static CString& Result(char* buf, int64_t n);
    // tempstr holding a followed by b.
    static CString& Concat(const char* a, int64_t na, const char* b, int64_t nb);
    int Compare(const char* text) const;
};

} // namespace SDO
