#pragma once
// A font as the system's code names it: a face name and a size in points. The drawing back end
// maps the platform's names onto installed faces (one point is one user unit: 72 dpi):
//   "HelveticaNeue-CondensedBold"  -> DejaVu Sans Condensed Bold, else Liberation Sans Narrow Bold
//   "HelveticaNeue", the system font -> DejaVu Sans, else Liberation Sans
//   "HelveticaNeue-Bold", the bold system font -> DejaVu Sans Bold, else Liberation Sans Bold
// When none of a face's candidates is installed, the text engine takes what fontconfig offers for
// a sans and says so once on the console.
// Plain value: any thread, no allocation beyond the name.

#include <optional>
#include <string>
#include <string_view>

namespace platform::ui
{

struct Font
{
    enum class Face
    {
        regular,      // "HelveticaNeue" and the system font
        bold,         // "HelveticaNeue-Bold" and the bold system font
        condensedBold // "HelveticaNeue-CondensedBold"
    };

    std::string name;
    double pointSize = 12.0;
    Face face = Face::regular;

    // A named face of the given size; no value for a name the back end does not know or a size
    // that is not finite and positive (the platform gives no font then either).
    static std::optional<Font> named(std::string_view name, double pointSize);
    static Font systemFont(double pointSize);
    static Font boldSystemFont(double pointSize);

    bool operator==(const Font&) const = default;
};

} // namespace platform::ui
