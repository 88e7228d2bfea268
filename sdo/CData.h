#pragma once
// CData: a block of bytes that renders itself as text in five hexadecimal forms and as a mark-up
// element. Base of CString; only derived classes set the content.
//
// Not thread-safe: the counters and the shared results (temp, wtemp, err) are process-wide and
// unprotected. In the plug-in only the loader thread (globals built) and the exit path (globals
// destroyed) touch the library; anywhere else, use it from one thread at a time.
//
// Buffer rule: n content bytes live in CAlloc(Padding(n), 1) zero-filled bytes, so a zero always
// follows the content. Lengths are 32-bit; sizes are computed in 64 bits and a result longer than
// kMaxLength bytes is refused as if memory were exhausted.

#include <cstddef>
#include <cstdint>

namespace SDO
{

// Two upper-case hexadecimal digits for every byte value 0..255, in ascending order: the digits of
// byte b stand at 2b and 2b + 1. Each unit that includes this header has its own copy.
static constexpr char hextable[] = "000102030405060708090A0B0C0D0E0F"
                                   "101112131415161718191A1B1C1D1E1F"
                                   "202122232425262728292A2B2C2D2E2F"
                                   "303132333435363738393A3B3C3D3E3F"
                                   "404142434445464748494A4B4C4D4E4F"
                                   "505152535455565758595A5B5C5D5E5F"
                                   "606162636465666768696A6B6C6D6E6F"
                                   "707172737475767778797A7B7C7D7E7F"
                                   "808182838485868788898A8B8C8D8E8F"
                                   "909192939495969798999A9B9C9D9E9F"
                                   "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF"
                                   "B0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF"
                                   "C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF"
                                   "D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF"
                                   "E0E1E2E3E4E5E6E7E8E9EAEBECEDEEEF"
                                   "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";
static_assert(sizeof(hextable) == 513);

class CData
{
public:
    // The longest content or produced text, in bytes: its Padding still fits a 32-bit size.
    static constexpr int64_t kMaxLength = INT32_MAX - 4;

    CData();
    // Deep copy: the copy owns a buffer of its own (no buffer if it cannot be allocated).
    CData(const CData& other);
    CData& operator=(const CData&) = delete;
    // Clear, then lower count; when count falls below 1, temp, wtemp and err are released.
    virtual ~CData();

    virtual const char* ClassName() const;
    virtual int32_t ClassCount() const;
    virtual int32_t Length() const;
    virtual bool Empty() const;
    // Padding(Length()): bytes of the buffer that holds the content.
    virtual int32_t DataSize() const;
    // 32: the size of a data object (a string is the same size).
    virtual uint32_t ObjectSize() const;
    // Text form; for a plain data object its Hex5 form.
    virtual const char* String() const;

    // Hexadecimal forms. The result is the shared temp (valid until the next call that replaces
    // temp, on any object) or a constant: "00", "#000000", "00", "#00", "0x00" without content,
    // "(out of memory)" when the text cannot be allocated or would exceed kMaxLength.
    virtual const char* Hex2() const;     // 0AFF
    virtual const char* ColorRGB() const; // #0AFF (every byte, not only three)
    virtual const char* Hex3() const;     // 0A FF
    virtual const char* Hex4() const;     // #0A #FF
    virtual const char* Hex5() const;     // 0x0A 0xFF
    // Mark-up element with the Hex5 form (the virtual one, so an override's text is used),
    // indented by level tabs (a negative level counts as 0); kUndefined without content, when
    // Hex5 answers kOutOfMemory, or when the element cannot be allocated.
    virtual const char* XML(int32_t level) const;

    // A zero-filled block of count * size bytes; nullptr when either is 0 or memory is exhausted.
    static void* CAlloc(size_t count, size_t size);
    // 0 for n < 1, else the smallest multiple of 4 that is at least n + 1.
    static int64_t Padding(int64_t n);
    // Bytes before the first zero; 0 for nullptr.
    static int64_t StrLen(const char* text);
    // Releases the buffer: no content, length 0.
    void Clear();
    // Whether a produced text is the out-of-memory result. Compared by content: the constant may
    // stand at another address in each unit that reads it.
    static bool IsOutOfMemory(const char* text);

    static constexpr const char* kNullText = "(null*)";
    static constexpr const char* kOutOfMemory = "(out of memory)";
    static constexpr const char* kUndefined = "<CData>\n\tundefined</CData>";

    // Class-wide state, defined in Data.cpp. count starts at -1: live data objects minus one.
    static int32_t count;
    static char* temp;     // last produced text (hex forms, XML, CString::SubStr)
    static wchar_t* wtemp; // last wide text (CString::Unicode)
    static char* err;      // error text; nothing sets it, released with the other two

protected:
    // Allocates a zero-filled buffer for n content bytes; nullptr for n < 1 or n > kMaxLength.
    static char* NewBuffer(int64_t n);
    // Releases the old buffer and takes over buf holding n content bytes (nullptr and 0: empty).
    void Install(char* buf, int32_t n);
    // Replaces temp by text (which may be nullptr) and answers it.
    static const char* SetTemp(char* text);
    // A mark-up element made the new temp; kUndefined when it cannot be allocated.
    static const char* Element(int32_t level, const char* open, const char* body, int64_t bodyLength,
                               const char* close);
    // Writers for building a text at p; each answers the position after what it wrote.
    static char* PutTabs(char* p, int64_t n);
    static char* PutBytes(char* p, const char* bytes, int64_t n);
    static char* PutText(char* p, const char* text);

    const char* classname;
    char* buffer;
    int32_t length;

private:
    const char* HexForm(const char* lead, const char* groupPrefix, bool separated, int64_t perByte,
                        const char* emptyText) const;
};

static_assert(sizeof(CData) == 32, "ObjectSize answers 32");

} // namespace SDO
