#include "platform/ui/TextEngine.h"

#include "platform/foundation/Console.h"
#include "platform/ui/GraphicsContext.h"

#include <array>
#include <cmath>
#include <memory>
#include <pango/pangocairo.h>

namespace platform::ui
{

namespace
{

constexpr double maxPointSize = 4096.0;

struct FaceSpec
{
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
    pango_cairo_context_set_resolution(context, 72.0);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
}

// One Pango context per thread for measuring (identity transform) and one for drawing, which
// follows the transform of the cairo context it draws into.
struct Contexts
{
    ContextPtr measuring;
    ContextPtr drawing;
    std::array<bool, 3> fallbackReported{};

    Contexts()
    {
        PangoFontMap* map = pango_cairo_font_map_get_default();
        measuring.reset(pango_font_map_create_context(map));
        drawing.reset(pango_font_map_create_context(map));
        configure(measuring.get());
        configure(drawing.get());
    }
};

Contexts& contexts()
{
    thread_local Contexts instance;
    return instance;
}

DescriptionPtr describe(const Font& font)
{
    const FaceSpec spec = faceSpec(font.face);
    DescriptionPtr description(pango_font_description_new());
    pango_font_description_set_family(description.get(), spec.families);
    pango_font_description_set_weight(description.get(), spec.weight);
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
    if (loaded == nullptr)
        return {};
    DescriptionPtr actual(pango_font_describe(loaded));
    g_object_unref(loaded);
    Resolved result;
    const char* family = pango_font_description_get_family(actual.get());
    result.family = family ? family : "";
    result.stretch = pango_font_description_get_stretch(actual.get());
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
    reported = true;
    const Resolved resolved = resolve(context, description);
    if (isIntendedStandIn(font.face, resolved))
        return;
    Console::shared().writeLine(
        "Font: no installed face for " + font.name + ", drawing with " +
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

LayoutPtr makeLayout(PangoContext* context, std::string_view text, const Font& font, double width,
                     TextAlignment alignment)
{
    DescriptionPtr description = describe(font);
    reportFallback(font, context, description.get());
    LayoutPtr layout(pango_layout_new(context));
    pango_layout_set_font_description(layout.get(), description.get());
    if (std::isfinite(width) && width > 0.0 && width * PANGO_SCALE < 1e9)
        pango_layout_set_width(layout.get(), static_cast<int>(std::lround(width * PANGO_SCALE)));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout.get(), pangoAlignment(alignment));
    // Pango takes UTF-8 only; invalid bytes become replacement characters.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    pango_layout_set_text(layout.get(), valid, -1);
    g_free(valid);
    return layout;
}

} // namespace

bool TextEngine::usableSize(const Font& font)
{
    return std::isfinite(font.pointSize) && font.pointSize > 0.0 && font.pointSize <= maxPointSize;
}

double TextEngine::measureHeight(std::string_view text, const Font& font, double width)
{
    if (text.empty() || !usableSize(font))
        return 0.0;
    LayoutPtr layout = makeLayout(contexts().measuring.get(), text, font, width, TextAlignment::left);
    PangoRectangle logical{};
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return static_cast<double>(logical.height) / PANGO_SCALE;
}

void TextEngine::draw(cairo_t* cr, std::string_view text, const Rect& rect, const Font& font,
                      const Color& color, TextAlignment alignment)
{
    if (cr == nullptr || text.empty() || !usableSize(font))
        return;
    PangoContext* context = contexts().drawing.get();
    pango_cairo_update_context(cr, context);
    LayoutPtr layout = makeLayout(context, text, font, rect.width, alignment);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    cairo_move_to(cr, rect.x, rect.y);
    pango_cairo_show_layout(cr, layout.get());
    cairo_new_path(cr);
}

std::string TextEngine::resolvedFace(const Font& font)
{
    DescriptionPtr description = describe(font);
    return resolve(contexts().measuring.get(), description.get()).description;
}

bool TextEngine::hasIntendedStandIn(const Font& font)
{
    DescriptionPtr description = describe(font);
    return isIntendedStandIn(font.face, resolve(contexts().measuring.get(), description.get()));
}

} // namespace platform::ui
