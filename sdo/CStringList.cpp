/*
 * Keeps the texts that CString::Split produces in the order appended, each owned by a unique_ptr
 * whose deleter calls free, so clearing or destroying the list frees them.
 */
#include "sdo/CStringList.h"

#include <utility>

namespace SDO
{

void CStringList::Clear()
{
    items_.clear();
}

void CStringList::Append(char* text)
{
    if (text != nullptr)
    {
        std::unique_ptr<char, FreeText> owned(text); // freed even if the list cannot grow
        items_.push_back(std::move(owned));
    }
}

int32_t CStringList::Count() const
{
    return static_cast<int32_t>(items_.size());
}

const char* CStringList::Item(int32_t index) const
{
    // An index outside 0..Count() - 1 answers nullptr instead of reading outside the vector.
    if (index < 0 || index >= Count())
    {
        return nullptr;
    }
    return items_[static_cast<size_t>(index)].get();
}

} // namespace SDO
