#pragma once
// CStringList: the list of texts that CString::Split fills. It adopts the texts appended to it
// (blocks from malloc/calloc) and frees them when it is cleared or destroyed.
//
// Not thread-safe: one thread at a time.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace SDO
{

class CStringList
{
public:
    CStringList() = default;
    CStringList(const CStringList&) = delete;
    CStringList& operator=(const CStringList&) = delete;

    // Frees every text and empties the list.
    void Clear();
    // Adopts text (allocated with malloc/calloc); nullptr is ignored.
    void Append(char* text);
    int32_t Count() const;
    // The text at index 0..Count() - 1, nullptr outside.
    const char* Item(int32_t index) const;

    // Class members kept for callers of the list type: both zero, read by nothing here.
    static const char* temp;
    static int32_t classcount;

private:
    struct FreeText
    {
        void operator()(char* text) const { std::free(text); }
    };
    std::vector<std::unique_ptr<char, FreeText>> items_;
};

} // namespace SDO
