/*
 * Builds fonts. named looks the name up in a fixed table of known faces, while the system fonts
 * carry their own names with a regular or bold face.
 */
#include "platform/ui/Font.h"

#include <cmath>

namespace platform::ui
{

namespace
{

struct KnownFace
{
    std::string_view name;
    Font::Face face;
};

constexpr KnownFace knownFaces[] = {
    {"HelveticaNeue-CondensedBold", Font::Face::condensedBold},
    {"HelveticaNeue", Font::Face::regular},
    {"HelveticaNeue-Bold", Font::Face::bold},
    {"Helvetica", Font::Face::regular},
    {"Helvetica-Bold", Font::Face::bold},
};

} // namespace

std::optional<Font> Font::named(std::string_view name, double pointSize)
{
    if (!std::isfinite(pointSize) || pointSize <= 0.0)
        return std::nullopt;
    // The match must be exact. The system fonts' own names are not in the table, so
    // named("system", 12) gives no value.
    for (const KnownFace& known : knownFaces)
        if (known.name == name)
            return Font{std::string(name), pointSize, known.face};
    return std::nullopt;
}

Font Font::systemFont(double pointSize)
{
    return Font{"system", pointSize, Face::regular};
}

Font Font::boldSystemFont(double pointSize)
{
    return Font{"system-bold", pointSize, Face::bold};
}

} // namespace platform::ui
