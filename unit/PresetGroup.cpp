/*
 * Converts one parameter group to and from a dictionary and takes its group number from the
 * identifier. Reading empties the entries and rebuilds them in key reading order. Each entry
 * points back at this group, so reporting it can use the group's number.
 */
#include "unit/PresetGroup.h"

#include "unit/PresetValues.h"

#include <charconv>
#include <string_view>

platform::PlistValue::Dictionary PresetGroup::toDictionary() const
{
    platform::PlistValue::Dictionary dict{
        {"identifier", identifier},
        {"count", static_cast<int64_t>(params.size())},
    };
    for (size_t i = 0; i < params.size(); ++i)
        dict.emplace("param " + std::to_string(i), params[i].toDictionary());
    return dict;
}

void PresetGroup::fromDictionary(const platform::PlistValue::Dictionary& dict, YOXPresetDelegate* receiver)
{
    params.clear();
    // In bytewise order "identifier" comes before every "param N" key, so the group number is set
    // before any entry reports it.
    for (const auto* keyed : presetvalues::inReadingOrder(dict))
    {
        const auto& [key, item] = *keyed;
        if (key == "identifier")
        {
            if (const auto text = presetvalues::text(item))
            {
                identifier = *text;
                findGroupNumber();
            }
        }
        else if (key.find("param") != std::string::npos)
        {
            const platform::PlistValue::Dictionary* entry = item.dictionary();
            if (entry == nullptr)
                continue;
            PresetParam param;
            // Set before reading, because reading reports group->id; an entry that is refused is
            // dropped and not appended.
            param.group = this;
            if (param.fromDictionary(*entry, receiver))
                params.push_back(std::move(param));
        }
    }
}

void PresetGroup::findGroupNumber()
{
    const std::string_view text = identifier;
    const size_t lastBlank = text.rfind(' ');
    // Example: "Band 12" gives the piece "12"; "Band" has no blank, so it is taken whole and then
    // fails the digit check.
    std::string_view piece = lastBlank == std::string_view::npos ? text : text.substr(lastBlank + 1);
    id = 0;
    const bool signed_ = !piece.empty() && (piece.front() == '+' || piece.front() == '-');
    const std::string_view digits = piece.substr(signed_ ? 1 : 0);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return;
    // from_chars takes a minus sign but no plus sign; out of range leaves `number` alone.
    if (piece.front() == '+')
        piece.remove_prefix(1);
    int64_t number = 0;
    const auto [stop, error] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
    // "Band +7" gives 7 and "Band -3" gives -3. A number too large for 64 bits makes from_chars
    // fail, which leaves id at 0.
    if (error == std::errc{} && stop == piece.data() + piece.size())
        id = number;
}
