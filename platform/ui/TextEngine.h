#pragma once
// Text layout and drawing over Pango. Sizes are in points at 72 dpi, so a 10-point font is 10 user
// units tall under any transform; hinting of metrics and outlines is off, so a text measures the
// same at every scale and the recorded geometry matches the painted one.
//
// Faces: see Font.h for the map from the platform's names to installed fonts. The first time a
// face falls back to a font that is none of its candidates, one line says so on the console:
//   "Font: no installed face for <name>, drawing with <family>"
//
// Main thread only (Pango's Cairo font map is per thread; the measuring context is as well).

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

#include <cairo.h>
#include <string>
#include <string_view>

namespace platform::ui
{

enum class TextAlignment;

class TextEngine
{
public:
    // Finite and positive, and small enough for Pango's fixed-point sizes.
    static bool usableSize(const Font& font);
    // The logical height of the text laid out in lines of at most `width` units (word wrap; a
    // width that is not finite and positive lays it out unbounded). 0 for empty text or an
    // unusable size.
    static double measureHeight(std::string_view text, const Font& font, double width);
    // Lays the text out as in measureHeight with the rectangle's width and draws it from the
    // rectangle's top-left corner in the colour, under the cairo context's transform and clip.
    static void draw(cairo_t* cr, std::string_view text, const Rect& rect, const Font& font,
                     const Color& color, TextAlignment alignment);
    // The installed face that draws the font (after fontconfig's substitution), described as
    // family, weight and stretch, e.g. "DejaVu Sans Bold Semi-Condensed".
    static std::string resolvedFace(const Font& font);
    // Whether that face is one of the stand-ins Font.h names (not a last-resort substitute).
    static bool hasIntendedStandIn(const Font& font);
};

} // namespace platform::ui
