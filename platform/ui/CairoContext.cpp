/*
 * Carries out GraphicsContext's drawing operations on a Cairo context, which it either references
 * or creates on an image surface. Both constructors end in placeOnDevice, which records the
 * target's device scale and offset and gives the combined placement to the base class. Every
 * drawing operation first asks usable, which reports the first Cairo failure once. Save, restore
 * and the transparency layer only test that a Cairo context exists. appendPath rebuilds a Path as
 * Cairo's current path before each fill, stroke or path clip.
 */
#include "platform/ui/CairoContext.h"

#include "platform/foundation/Console.h"
#include "platform/ui/TextEngine.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace platform::ui
{

namespace
{

// Butt, the one case not returned inside the switch, falls through to Cairo's butt.
cairo_line_cap_t cairoCap(LineCap cap)
{
    switch (cap)
    {
    case LineCap::round:
        return CAIRO_LINE_CAP_ROUND;
    case LineCap::square:
        return CAIRO_LINE_CAP_SQUARE;
    case LineCap::butt:
        break;
    }
    return CAIRO_LINE_CAP_BUTT;
}

cairo_line_join_t cairoJoin(LineJoin join)
{
    switch (join)
    {
    case LineJoin::round:
        return CAIRO_LINE_JOIN_ROUND;
    case LineJoin::bevel:
        return CAIRO_LINE_JOIN_BEVEL;
    case LineJoin::miter:
        break;
    }
    return CAIRO_LINE_JOIN_MITER;
}

// Cairo's fields are xx, yx, xy, yy, x0, y0, which line up with a, b, c, d, tx, ty.
cairo_matrix_t cairoMatrix(const AffineTransform& t)
{
    return {t.a, t.b, t.c, t.d, t.tx, t.ty};
}

} // namespace

// Takes its own reference, so the caller may drop its cairo_t. A null context leaves the object
// invalid, and each operation does nothing.
CairoContext::CairoContext(cairo_t* cr) : cr_(cr ? cairo_reference(cr) : nullptr)
{
    placeOnDevice();
}

CairoContext::CairoContext(ImageSurface& surface)
    : cr_(surface.isValid() ? cairo_create(surface.surface()) : nullptr)
{
    placeOnDevice();
}

void CairoContext::placeOnDevice()
{
    if (!isValid())
        return;
    cairo_surface_t* target = cairo_get_target(cr_);
    double scaleX = 1.0, scaleY = 1.0, offsetX = 0.0, offsetY = 0.0;
    cairo_surface_get_device_scale(target, &scaleX, &scaleY);
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    // Kept for drawImageRuns. Device scale 2 with offset 0 gives 2, 0, 0, 2, 0, 0.
    cairo_matrix_init(&targetDevice_, scaleX, 0.0, 0.0, scaleY, offsetX, offsetY);
    cairo_matrix_t matrix;
    cairo_get_matrix(cr_, &matrix);
    const AffineTransform handed{matrix.xx, matrix.yx, matrix.xy, matrix.yy, matrix.x0, matrix.y0};
    // The matrix the context arrived with, combined with the device scale and offset, becomes the
    // base class's device placement. For example, an identity matrix on a scale-2 surface gives a
    // scale-2 base.
    setDeviceBase(handed.concatenating(AffineTransform{scaleX, 0.0, 0.0, scaleY, offsetX, offsetY}));
}

CairoContext::~CairoContext()
{
    if (cr_ != nullptr)
        cairo_destroy(cr_);
}

bool CairoContext::isValid() const
{
    return cr_ != nullptr && cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
}

bool CairoContext::usable()
{
    if (isValid())
        return true;
    // The failure is reported once per context, and never when there is no Cairo context at all.
    if (cr_ != nullptr && !failureReported_)
    {
        failureReported_ = true;
        printLine(std::string("CairoContext: drawing failed: ") + cairo_status_to_string(cairo_status(cr_)));
    }
    return false;
}

void CairoContext::appendPath(const Path& path)
{
    // Starts a fresh path, so nothing left from an earlier operation is filled, stroked or clipped
    // along with this one.
    cairo_new_path(cr_);
    for (const Path::Element& e : path.elements())
    {
        switch (e.kind)
        {
        case Path::Element::Kind::moveTo:
            cairo_move_to(cr_, e.points[0].x, e.points[0].y);
            break;
        case Path::Element::Kind::lineTo:
            cairo_line_to(cr_, e.points[0].x, e.points[0].y);
            break;
        case Path::Element::Kind::curveTo:
            cairo_curve_to(cr_, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                           e.points[2].y);
            break;
        case Path::Element::Kind::close:
            cairo_close_path(cr_);
            break;
        }
    }
}

void CairoContext::doSave()
{
    if (cr_ != nullptr)
        cairo_save(cr_);
}

void CairoContext::doRestore()
{
    if (cr_ != nullptr)
        cairo_restore(cr_);
}

void CairoContext::doConcat(const AffineTransform& step)
{
    if (!usable())
        return;
    const cairo_matrix_t matrix = cairoMatrix(step);
    cairo_transform(cr_, &matrix);
}

void CairoContext::doClipToRect(const Rect& rect)
{
    if (!usable())
        return;
    cairo_new_path(cr_);
    cairo_rectangle(cr_, rect.x, rect.y, rect.width, rect.height);
    cairo_clip(cr_);
}

void CairoContext::doClipToPath(const Path& path)
{
    if (!usable())
        return;
    appendPath(path);
    // Set each time, so clipping and filling use non-zero winding whatever the Cairo state held
    // before.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
}

void CairoContext::doSetLineDash(const LineDash&)
{
    // Strokes set their dash themselves (the path's own or the state's).
}

void CairoContext::doFillPath(const Path& path, const Color& color)
{
    if (!usable())
        return;
    appendPath(path);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(cr_, color.red, color.green, color.blue, color.alpha);
    cairo_fill(cr_);
}

void CairoContext::doStrokePath(const Path& path, const Color& color, const LineDash& dash)
{
    if (!usable())
        return;
    appendPath(path);
    cairo_set_line_width(cr_, path.lineWidth());
    cairo_set_line_cap(cr_, cairoCap(path.lineCap()));
    cairo_set_line_join(cr_, cairoJoin(path.lineJoin()));
    cairo_set_miter_limit(cr_, path.miterLimit());
    // Zero lengths turn dashing off in Cairo. Otherwise the lengths and phase go over as given.
    cairo_set_dash(cr_, dash.lengths.data(), static_cast<int>(dash.lengths.size()), dash.phase);
    cairo_set_source_rgba(cr_, color.red, color.green, color.blue, color.alpha);
    cairo_stroke(cr_);
}

void CairoContext::doDrawLinearGradient(std::span<const GradientStop> stops, Point start, Point end)
{
    if (!usable())
        return;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    for (const GradientStop& stop : stops)
        cairo_pattern_add_color_stop_rgba(pattern, stop.location, stop.color.red, stop.color.green,
                                          stop.color.blue, stop.color.alpha);
    // Pad repeats the end colours beyond start and end. Because paint covers the whole clip, the
    // caller's clip is what bounds the gradient.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cr_, pattern);
    cairo_paint(cr_);
    cairo_pattern_destroy(pattern);
}

void CairoContext::doDrawImage(const PixelBuffer& pixels, const Rect& rect)
{
    if (!usable())
        return;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels.width, pixels.height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(image);
        return;
    }
    // Cairo wants premultiplied native-endian ARGB.
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < pixels.height; ++y)
    {
        const std::uint8_t* in = pixels.rgba + static_cast<std::ptrdiff_t>(y) * pixels.stride;
        auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < pixels.width; ++x, in += 4)
        {
            // Input is R, G, B, A bytes. Each colour is scaled by alpha with rounding, so alpha
            // 128 and red 100 give (12800 + 127) / 255 = 50. The result is packed into one
            // native-endian word with alpha in the top byte.
            const unsigned a = in[3];
            const auto pre = [a](unsigned c) { return (c * a + 127u) / 255u; };
            out[x] = (a << 24) | (pre(in[0]) << 16) | (pre(in[1]) << 8) | pre(in[2]);
        }
    }
    cairo_surface_mark_dirty(image);
    cairo_save(cr_);
    cairo_new_path(cr_);
    // The clip keeps padded edges inside the rectangle. The image's pixel grid is then scaled onto
    // it: 100 x 50 pixels into a 200 x 100 rectangle scales by 2.
    cairo_rectangle(cr_, rect.x, rect.y, rect.width, rect.height);
    cairo_clip(cr_);
    cairo_translate(cr_, rect.x, rect.y);
    cairo_scale(cr_, rect.width / pixels.width, rect.height / pixels.height);
    cairo_set_source_surface(cr_, image, 0.0, 0.0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    // Edge pixels are repeated, so filtering at the border does not fade to transparent.
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(image);
}

void CairoContext::doDrawImageRuns(const ImageSurface& image, std::span<const Rect> runs, int deviceX,
                                   int deviceY)
{
    if (!usable())
        return;
    // The target's pixels as user space: the matrix that undoes its device scale and offset.
    cairo_matrix_t pixels = targetDevice_;
    // A matrix that cannot be inverted, such as one with a zero device scale, skips all runs.
    if (cairo_matrix_invert(&pixels) != CAIRO_STATUS_SUCCESS)
        return;
    cairo_save(cr_);
    // From here, user units are the target's pixels whatever transform was current. The restore at
    // the end brings that transform back.
    cairo_set_matrix(cr_, &pixels);
    // Only the runs within the clip (a redraw of a part of a view), cut to it.
    double clipLeft = 0.0, clipTop = 0.0, clipRight = 0.0, clipBottom = 0.0;
    cairo_clip_extents(cr_, &clipLeft, &clipTop, &clipRight, &clipBottom);
    // The image's origin is placed at the device position, so each run, given in image pixels, is
    // shifted by deviceX and deviceY.
    cairo_set_source_surface(cr_, image.surface(), deviceX, deviceY);
    cairo_new_path(cr_);
    bool any = false;
    for (const Rect& run : runs)
    {
        if (!run.isFinite())
            continue;
        // Runs are cut to the clip extents rounded outward. For example, a clip from 10.5 to 20.3
        // across becomes 10 to 21, so a run from device x 5 to 15 fills 10 to 15. The fill is
        // still clipped by the exact clip.
        const double left = std::max(deviceX + run.x, std::floor(clipLeft));
        const double top = std::max(deviceY + run.y, std::floor(clipTop));
        const double right = std::min(deviceX + run.x + run.width, std::ceil(clipRight));
        const double bottom = std::min(deviceY + run.y + run.height, std::ceil(clipBottom));
        if (left < right && top < bottom)
        {
            cairo_rectangle(cr_, left, top, right - left, bottom - top);
            any = true;
        }
    }
    // All kept runs form one path that is filled once; when none are left, nothing is filled.
    if (any)
        cairo_fill(cr_);
    cairo_restore(cr_);
}

void CairoContext::doBeginTransparencyLayer()
{
    // The group gathers drawing until doEndTransparencyLayer, which paints it once at the given
    // alpha. Overlapping shapes inside the layer therefore do not show through each other.
    if (cr_ != nullptr)
        cairo_push_group(cr_);
}

void CairoContext::doEndTransparencyLayer(double alpha)
{
    if (cr_ == nullptr)
        return;
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, alpha);
}

void CairoContext::doDrawText(std::string_view text, const Rect& rect, const Font& font, const Color& color,
                              TextAlignment alignment)
{
    if (!usable())
        return;
    TextEngine::draw(cr_, text, rect, font, color, alignment);
}

} // namespace platform::ui
