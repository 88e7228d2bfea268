#pragma once
// Writes binary property lists object by object, so that tests can make what no writer makes:
// containers that share or contain each other, texts with zero characters, very deep nesting.
//
//   BinaryPlist list;
//   const auto text = list.ascii("a");
//   list.setTop(list.array({text, text}));
//   const std::vector<uint8_t> bytes = list.bytes();

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace yoxtest
{

class BinaryPlist
{
public:
    using Ref = uint32_t;

    // Reserves an object to fill later with set(): lets containers refer forwards (or to themselves).
    Ref reserve()
    {
        objects_.emplace_back();
        return static_cast<Ref>(objects_.size() - 1);
    }
    Ref integer(uint8_t value) { return add({0x10, value}); }
    Ref ascii(const std::string& text) { return add(counted(0x50, text.size(), bytesOf(text))); }
    // UTF-16 code units, written big-endian.
    Ref utf16(const std::u16string& text)
    {
        std::vector<uint8_t> units;
        for (const char16_t unit : text)
        {
            units.push_back(static_cast<uint8_t>(unit >> 8));
            units.push_back(static_cast<uint8_t>(unit & 0xFF));
        }
        return add(counted(0x60, text.size(), units));
    }
    Ref array(const std::vector<Ref>& items) { return add(arrayBytes(items)); }
    Ref dictionary(const std::vector<std::pair<Ref, Ref>>& entries) { return add(dictionaryBytes(entries)); }
    void setArray(Ref at, const std::vector<Ref>& items) { objects_[at] = arrayBytes(items); }

    void setTop(Ref top) { top_ = top; }
    std::size_t objectCount() const { return objects_.size(); }

    // References are 4 bytes wide and offsets 4 bytes wide whatever the size.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<uint32_t> offsets;
        for (const auto& object : objects_)
        {
            offsets.push_back(static_cast<uint32_t>(out.size()));
            out.insert(out.end(), object.begin(), object.end());
        }
        const auto table = static_cast<uint64_t>(out.size());
        for (const uint32_t offset : offsets)
        {
            putNumber(out, offset, 4);
        }
        out.insert(out.end(), 6, 0);
        out.push_back(4); // offset size
        out.push_back(4); // reference size
        putNumber(out, objects_.size(), 8);
        putNumber(out, top_, 8);
        putNumber(out, table, 8);
        return out;
    }

private:
    static std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

    static void putNumber(std::vector<uint8_t>& out, uint64_t value, int width)
    {
        for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        {
            out.push_back(static_cast<uint8_t>(value >> shift));
        }
    }

    static std::vector<uint8_t> counted(uint8_t marker, std::size_t count,
                                        const std::vector<uint8_t>& content)
    {
        std::vector<uint8_t> out;
        if (count < 15)
        {
            out.push_back(static_cast<uint8_t>(marker | count));
        }
        else
        {
            out.push_back(static_cast<uint8_t>(marker | 0x0F));
            out.push_back(0x12); // a 4-byte integer follows
            putNumber(out, count, 4);
        }
        out.insert(out.end(), content.begin(), content.end());
        return out;
    }

    static std::vector<uint8_t> arrayBytes(const std::vector<Ref>& items)
    {
        std::vector<uint8_t> refs;
        for (const Ref item : items)
        {
            putNumber(refs, item, 4);
        }
        return counted(0xA0, items.size(), refs);
    }

    static std::vector<uint8_t> dictionaryBytes(const std::vector<std::pair<Ref, Ref>>& entries)
    {
        std::vector<uint8_t> refs;
        for (const auto& entry : entries)
        {
            putNumber(refs, entry.first, 4);
        }
        for (const auto& entry : entries)
        {
            putNumber(refs, entry.second, 4);
        }
        return counted(0xD0, entries.size(), refs);
    }

    Ref add(std::vector<uint8_t> object)
    {
        objects_.push_back(std::move(object));
        return static_cast<Ref>(objects_.size() - 1);
    }

    std::vector<std::vector<uint8_t>> objects_;
    Ref top_ = 0;
};

} // namespace yoxtest
