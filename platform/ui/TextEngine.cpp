/*
 * Measures and draws text with Pango on Cairo. Each thread has one Pango context at 72 dpi with
 * hinting off, plus a cache of up to 64 laid-out texts keyed by text, face, size, wrap width and
 * alignment. `measureHeight` and `draw` both go through `layoutFor`, so a box that is measured and
 * then drawn reuses one layout. When fontconfig substitutes a face outside the intended
 * candidates, that is printed once per face per thread. `resolvedFace` and `hasIntendedStandIn`
 * resolve the font afresh on each call, without the cache.
 */
#include "platform/ui/TextEngine.h"

#include "platform/foundation/Console.h"
#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <pango/pangocairo.h>
#include <vector>

namespace platform::ui
{

namespace
{

constexpr double maxPointSize = 4096.0;

struct FaceSpec
{
    // A comma-separated family list that Pango hands to fontconfig.
    const char* families; // fontconfig candidates, first choice first
    PangoWeight weight;
};

FaceSpec faceSpec(Font::Face face)
{
    switch (face)
    {
    case Font::Face::condensedBold:
        return {"DejaVu Sans Condensed,Liberation Sans Narrow", PANGO_WEIGHT_BOLD};
    case Font::Face::bold:
        return {"DejaVu Sans,Liberation Sans", PANGO_WEIGHT_BOLD};
    case Font::Face::regular:
        break;
    }
    // Regular and any face value not listed above get the normal weight.
    return {"DejaVu Sans,Liberation Sans", PANGO_WEIGHT_NORMAL};
}

struct GObjectDeleter
{
    void operator()(void* object) const { g_object_unref(object); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectDeleter>;
using ContextPtr = std::unique_ptr<PangoContext, GObjectDeleter>;

struct DescriptionDeleter
{
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using DescriptionPtr = std::unique_ptr<PangoFontDescription, DescriptionDeleter>;

void configure(PangoContext* context)
{
    // At 72 dpi a size in points equals the same number of user units.
    pango_cairo_context_set_resolution(context, 72.0);
    cairo_font_options_t* options = cairo_font_options_create();
    // Hinting off keeps metrics and outlines off the pixel grid, so a layout measures the same
    // under any transform.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    // Pango keeps its own copy of the options, so they are destroyed here.
    cairo_font_options_destroy(options);
}

// A laid-out text kept for reuse: the face draws the same few texts on every redraw, and a text
// box is measured and then drawn. With hinting off a layout does not depend on the transform it
// is drawn under, so one Pango context with the identity matrix serves measuring and drawing, and
// Cairo renders the glyphs for whatever transform is current.
struct CachedLayout
{
    std::string text;
    Font::Face face = Font::Face::regular;
    double pointSize = 0.0;
    int width = -1;
    TextAlignment alignment = TextAlignment::left;
    LayoutPtr layout;
    double height = 0.0;
    std::uint64_t lastUse = 0;
};

constexpr std::size_t layoutCacheSize = 64;

// Per thread: Pango's Cairo font map is.
struct Contexts
{
    ContextPtr context;
    // One flag per face, indexed by the face's enumerator value.
    std::array<bool, 3> fallbackReported{};
    std::vector<CachedLayout> layouts;
    std::uint64_t uses = 0;

    Contexts()
    {
        context.reset(pango_font_map_create_context(pango_cairo_font_map_get_default()));
        configure(context.get());
        // With room reserved for the whole cache, appending never reallocates, so references into
        // `layouts` stay valid.
        layouts.reserve(layoutCacheSize);
    }
};

Contexts& contexts()
{
    // Built on first use in each thread and kept for the thread's lifetime.
    thread_local Contexts instance;
    return instance;
}

DescriptionPtr describe(const Font& font)
{
    const FaceSpec spec = faceSpec(font.face);
    DescriptionPtr description(pango_font_description_new());
    pango_font_description_set_family(description.get(), spec.families);
    pango_font_description_set_weight(description.get(), spec.weight);
    // An absolute size in Pango units, 1024 per user unit, so 12 points is 12288.
    pango_font_description_set_absolute_size(description.get(), font.pointSize * PANGO_SCALE);
    return description;
}

struct Resolved
{
    std::string family;
    PangoStretch stretch = PANGO_STRETCH_NORMAL;
    std::string description; // family, style, weight and stretch, no size
};

Resolved resolve(PangoContext* context, const PangoFontDescription* description)
{
    PangoFont* loaded = pango_context_load_font(context, description);
    // A font that cannot be loaded yields empty fields, which `reportFallback` prints as
    // "nothing".
    if (loaded == nullptr)
        return {};
    DescriptionPtr actual(pango_font_describe(loaded));
    g_object_unref(loaded);
    Resolved result;
    const char* family = pango_font_description_get_family(actual.get());
    result.family = family ? family : "";
    result.stretch = pango_font_description_get_stretch(actual.get());
    // The size is removed so the description reads the same at every point size.
    pango_font_description_unset_fields(actual.get(), PANGO_FONT_MASK_SIZE);
    char* text = pango_font_description_to_string(actual.get());
    result.description = text;
    g_free(text);
    return result;
}

// Whether fontconfig found one of the face's intended stand-ins (the condensed DejaVu face is
// described as "DejaVu Sans" with a condensed stretch).
bool isIntendedStandIn(Font::Face face, const Resolved& resolved)
{
    if (face == Font::Face::condensedBold)
        return (resolved.family == "DejaVu Sans" && resolved.stretch < PANGO_STRETCH_NORMAL) ||
               resolved.family == "Liberation Sans Narrow";
    return resolved.family == "DejaVu Sans" || resolved.family == "Liberation Sans";
}

// Says once per face when fontconfig had none of the face's candidates.
void reportFallback(const Font& font, PangoContext* context, const PangoFontDescription* description)
{
    bool& reported = contexts().fallbackReported[static_cast<std::size_t>(font.face)];
    if (reported)
        return;
    // The flag is set before resolving, so even a failed lookup is reported only once.
    reported = true;
    const Resolved resolved = resolve(context, description);
    if (isIntendedStandIn(font.face, resolved))
        return;
    printLine("Font: no installed face for " + font.name + ", drawing with " +
              (resolved.description.empty() ? std::string("nothing") : resolved.description));
}

PangoAlignment pangoAlignment(TextAlignment alignment)
{
    switch (alignment)
    {
    case TextAlignment::center:
        return PANGO_ALIGN_CENTER;
    case TextAlignment::right:
        return PANGO_ALIGN_RIGHT;
    case TextAlignment::left:
        break;
    }
    return PANGO_ALIGN_LEFT;
}

int pangoWidth(double width)
{
    // Width 100 becomes 102400 Pango units; non-finite, non-positive or oversized widths give -1,
    // which lays the text out on unwrapped lines.
    if (std::isfinite(width) && width > 0.0 && width * PANGO_SCALE < 1e9)
        return static_cast<int>(std::lround(width * PANGO_SCALE));
    return -1;
}

LayoutPtr makeLayout(PangoContext* context, std::string_view text, const Font& font, int width,
                     TextAlignment alignment)
{
    DescriptionPtr description = describe(font);
    reportFallback(font, context, description.get());
    LayoutPtr layout(pango_layout_new(context));
    pango_layout_set_font_description(layout.get(), description.get());
    pango_layout_set_width(layout.get(), width);
    // Lines break at words, and inside a word only when the word alone is wider than the line.
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout.get(), pangoAlignment(alignment));
    // Pango takes UTF-8 only; invalid bytes become replacement characters.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    // The repaired copy is NUL-terminated, so -1 lets Pango take its whole length.
    pango_layout_set_text(layout.get(), valid, -1);
    g_free(valid);
    return layout;
}

// The layout of the text, from the cache or made and kept (the least recently used one goes).
const CachedLayout& layoutFor(std::string_view text, const Font& font, double width, TextAlignment alignment)
{
    Contexts& c = contexts();
    const int pw = pangoWidth(width);
    // The counter increases on every lookup, so `lastUse` orders entries by recency.
    ++c.uses;
    for (CachedLayout& entry : c.layouts)
        if (entry.width == pw && entry.pointSize == font.pointSize && entry.face == font.face &&
            entry.alignment == alignment && entry.text == text)
        {
            entry.lastUse = c.uses;
            return entry;
        }
    CachedLayout* slot = nullptr;
    if (c.layouts.size() < layoutCacheSize)
        slot = &c.layouts.emplace_back();
    else
        slot = &*std::min_element(c.layouts.begin(), c.layouts.end(),
                                  [](const CachedLayout& a, const CachedLayout& b)
                                  { return a.lastUse < b.lastUse; });
    slot->text = std::string(text);
    slot->face = font.face;
    slot->pointSize = font.pointSize;
    slot->width = pw;
    slot->alignment = alignment;
    slot->layout = makeLayout(c.context.get(), text, font, pw, alignment);
    PangoRectangle logical{};
    pango_layout_get_extents(slot->layout.get(), nullptr, &logical);
    // The logical height converts from Pango units, so 17408 becomes 17 user units.
    slot->height = static_cast<double>(logical.height) / PANGO_SCALE;
    slot->lastUse = c.uses;
    return *slot;
}

} // namespace

bool TextEngine::usableSize(const Font& font)
{
    // Sizes must be finite, above zero and at most 4096 points; anything else measures 0 and draws
    // nothing.
    return std::isfinite(font.pointSize) && font.pointSize > 0.0 && font.pointSize <= maxPointSize;
}

double TextEngine::measureHeight(std::string_view text, const Font& font, double width)
{
    if (text.empty() || !usableSize(font))
        return 0.0;
    // Measuring always uses left alignment, since the alignment does not change the height.
    return layoutFor(text, font, width, TextAlignment::left).height;
}

void TextEngine::draw(cairo_t* cr, std::string_view text, const Rect& rect, const Font& font,
                      const Color& color, TextAlignment alignment)
{
    if (cr == nullptr || text.empty() || !usableSize(font))
        return;
    // The text wraps at the rectangle's width and starts at its top-left corner; the height is not
    // used to clip.
    const CachedLayout& entry = layoutFor(text, font, rect.width, alignment);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    cairo_move_to(cr, rect.x, rect.y);
    pango_cairo_show_layout(cr, entry.layout.get());
    // Clears the current point set by the move above, so later drawing does not start from it.
    cairo_new_path(cr);
}

std::string TextEngine::resolvedFace(const Font& font)
{
    DescriptionPtr description = describe(font);
    return resolve(contexts().context.get(), description.get()).description;
}

bool TextEngine::hasIntendedStandIn(const Font& font)
{
    DescriptionPtr description = describe(font);
    return isIntendedStandIn(font.face, resolve(contexts().context.get(), description.get()));
}

} // namespace platform::ui
