/*
 * Implements CData's byte block. Each object owns one buffer from NewBuffer, with a zero after the
 * content, and Install swaps buffers. Every hex form and XML element is written into a fresh
 * buffer that SetTemp makes the class-wide temp. That releases the previous temp, so a text
 * answered by any object stays valid only until the next producing call.
 */
#include "sdo/CData.h"

#include <cstdlib>
#include <cstring>

namespace SDO
{

// Every constructor delegates here, the copy constructor included, so count rises once per data
// object.
CData::CData() : classname("CData"), buffer(nullptr), length(0)
{
    count++;
}

CData::CData(const CData& other) : CData()
{
    // NewBuffer answers nullptr for length 0, so copying an empty object allocates nothing and
    // leaves the copy empty.
    if (char* copy = NewBuffer(other.length))
    {
        std::memcpy(copy, other.buffer, static_cast<size_t>(other.length));
        Install(copy, other.length);
    }
}

CData::~CData()
{
    Clear();
    count--;
    if (count < 1)
    {
        std::free(temp);
        std::free(wtemp);
        std::free(err);
        // The pointers are reset so that a later object's free or SetTemp does not release these
        // blocks a second time.
        temp = nullptr;
        wtemp = nullptr;
        err = nullptr;
    }
}

const char* CData::ClassName() const
{
    return classname;
}

int32_t CData::ClassCount() const
{
    return count;
}

int32_t CData::Length() const
{
    return length;
}

bool CData::Empty() const
{
    return length == 0;
}

int32_t CData::DataSize() const
{
    // For example, length 3 gives 4, length 4 gives 8, and length 0 gives 0.
    return static_cast<int32_t>(Padding(length));
}

uint32_t CData::ObjectSize() const
{
    return 32;
}

const char* CData::String() const
{
    return Hex5();
}

const char* CData::Hex2() const
{
    return HexForm("", "", false, 2, "00");
}

const char* CData::ColorRGB() const
{
    return HexForm("#", "", false, 2, "#000000");
}

const char* CData::Hex3() const
{
    return HexForm("", "", true, 3, "00");
}

const char* CData::Hex4() const
{
    return HexForm("", "#", true, 4, "#00");
}

const char* CData::Hex5() const
{
    return HexForm("", "0x", true, 5, "0x00");
}

// lead once, then per byte: groupPrefix and two digits, blank-separated when separated. The buffer
// is Padding(perByte * n), which always leaves room for the terminating zero.
const char* CData::HexForm(const char* lead, const char* groupPrefix, bool separated, int64_t perByte,
                           const char* emptyText) const
{
    // This is checked before temp is touched, so an empty object leaves the previous temp valid.
    if (length == 0 || buffer == nullptr)
    {
        return emptyText;
    }
    // The old temp is gone from here on, even when the allocation below fails and kOutOfMemory
    // comes back.
    std::free(temp);
    temp = nullptr;
    const int64_t n = length;
    // The product is formed in 64 bits. For example, Hex5 of 500,000,000 bytes needs 2,500,000,000
    // bytes, which is more than kMaxLength, so it is refused.
    char* out = perByte * n > kMaxLength ? nullptr : NewBuffer(perByte * n);
    if (out == nullptr)
    {
        return kOutOfMemory;
    }
    const size_t leadLength = std::strlen(lead);
    const size_t prefixLength = std::strlen(groupPrefix);
    char* p = out;
    p = PutBytes(p, lead, static_cast<int64_t>(leadLength));
    for (int64_t i = 0; i < n; i++)
    {
        if (separated && i > 0)
        {
            *p++ = ' ';
        }
        p = PutBytes(p, groupPrefix, static_cast<int64_t>(prefixLength));
        // Going through unsigned char keeps the index in 0..510. A byte of 0xFF reads positions
        // 510 and 511, where a signed char would give a negative index.
        const unsigned byte = static_cast<unsigned char>(buffer[i]);
        *p++ = hextable[2 * byte];
        *p++ = hextable[2 * byte + 1];
    }
    // temp is already null here, so SetTemp has nothing left to free.
    return SetTemp(out);
}

const char* CData::XML(int32_t level) const
{
    if (buffer == nullptr || length == 0)
    {
        return kUndefined;
    }
    const char* s = Hex5(); // through the virtual form: a derived class's own text is used
    if (IsOutOfMemory(s))
    {
        return kUndefined;
    }
    // For example, a 4-byte body at level 1 needs 25 + 4 + 1 + 9 + 3 = 42 bytes, which Padding
    // rounds to 44.
    return Element(level, "<CData encoding='HEX5'>\n\t", s, StrLen(s), "</CData>\n");
}

// level tabs, open, level tabs, the body bytes, "\n", level tabs, close; a negative level counts
// as 0. For the two elements of the library the fixed characters number 35 (CData) and 39
// (CString), so the buffer is Padding(body + 3 * level + 35 or 39).
const char* CData::Element(int32_t level, const char* open, const char* body, int64_t bodyLength,
                           const char* close)
{
    // The clamp keeps memset in PutTabs from receiving a negative count.
    const int64_t tabs = level < 0 ? 0 : level;
    // There are three runs of tabs, one each before the open tag, the body and the close tag.
    const int64_t total = StrLen(open) + bodyLength + 1 + StrLen(close) + 3 * tabs;
    char* out = total > kMaxLength ? nullptr : NewBuffer(total);
    if (out == nullptr)
    {
        return kUndefined;
    }
    char* p = PutText(PutTabs(out, tabs), open);
    p = PutText(PutBytes(PutTabs(p, tabs), body, bodyLength), "\n");
    PutText(PutTabs(p, tabs), close);
    return SetTemp(out);
}

void* CData::CAlloc(size_t count, size_t size)
{
    // A zero count or size is refused here, so callers see nullptr rather than whatever calloc
    // answers for a zero size.
    if (count == 0 || size == 0)
    {
        return nullptr;
    }
    return std::calloc(count, size);
}

int64_t CData::Padding(int64_t n)
{
    // The +1 before rounding reserves the zero after the content: 3 gives 4, 4 gives 8, 7 gives 8.
    return n < 1 ? 0 : (n / 4 + 1) * 4;
}

int64_t CData::StrLen(const char* text)
{
    return text == nullptr ? 0 : static_cast<int64_t>(std::strlen(text));
}

bool CData::IsOutOfMemory(const char* text)
{
    return text != nullptr && std::strcmp(text, kOutOfMemory) == 0;
}

void CData::Clear()
{
    std::free(buffer);
    buffer = nullptr;
    length = 0;
}

char* CData::NewBuffer(int64_t n)
{
    if (n < 1 || n > kMaxLength)
    {
        return nullptr;
    }
    return static_cast<char*>(CAlloc(static_cast<size_t>(Padding(n)), 1));
}

void CData::Install(char* buf, int32_t n)
{
    std::free(buffer);
    buffer = buf;
    // The length follows the pointer, so a null buffer is always paired with length 0.
    length = buf == nullptr ? 0 : n;
}

const char* CData::SetTemp(char* text)
{
    // Handing back the current temp must not free it before it is stored.
    if (temp != text)
    {
        std::free(temp);
    }
    temp = text;
    return text;
}

char* CData::PutTabs(char* p, int64_t n)
{
    std::memset(p, '\t', static_cast<size_t>(n));
    return p + n;
}

char* CData::PutBytes(char* p, const char* bytes, int64_t n)
{
    // The guard keeps a nullptr source with n 0, as CString::operator-(int) passes, away from
    // memcpy.
    if (n > 0)
    {
        std::memcpy(p, bytes, static_cast<size_t>(n));
    }
    return p + n;
}

char* CData::PutText(char* p, const char* text)
{
    return PutBytes(p, text, StrLen(text));
}

} // namespace SDO
