/*
 * Keeps the stack of graphics states and checks each value before it reaches a back end's do*
 * hooks. states_ holds at least the base state at all times. saveGState and beginTransparencyLayer
 * each push a copy of the top entry. restoreGState pops only plain entries, and
 * endTransparencyLayer pops only layer entries, so the two cannot unbalance each other. A refused
 * transform or clip sets suppressed on the top entry; canPaint reads it to skip every painting
 * call until that entry is popped. Alongside the back end's own clip, the clip is tracked here as
 * a device-space bounding box.
 */
#include "platform/ui/GraphicsContext.h"

#include "platform/ui/ImageSurface.h"

#include "platform/ui/TextEngine.h"

#include <algorithm>
#include <cmath>

namespace platform::ui
{

namespace
{

// Per thread, so a Scope on one thread never changes current() on another.
thread_local GraphicsContext* currentContext = nullptr;

bool finiteDash(const LineDash& dash)
{
    if (!std::isfinite(dash.phase))
        return false;
    // Refuses a non-finite phase and any negative or non-finite length; an empty list passes, but
    // {0, 0} is refused because its total is 0.
    double total = 0.0;
    for (double length : dash.lengths)
    {
        if (!std::isfinite(length) || length < 0.0)
            return false;
        total += length;
    }
    // A pattern of zero total length would draw nothing at all: treat it as invalid.
    return dash.lengths.empty() || total > 0.0;
}

bool paintablePath(const Path& path)
{
    return !path.isEmpty() && path.isFinite();
}

} // namespace

// One base state that restoreGState never pops, so states_.back() is valid from construction on.
GraphicsContext::GraphicsContext() : states_(1) {}

GraphicsContext::~GraphicsContext() = default;

GraphicsContext* GraphicsContext::current()
{
    return currentContext;
}

GraphicsContext::Scope::Scope(GraphicsContext* context) : previous_(currentContext)
{
    currentContext = context;
}

GraphicsContext::Scope::~Scope()
{
    currentContext = previous_;
}

void GraphicsContext::saveGState()
{
    State next = states_.back();
    // A plain save above a layer is not itself a layer, so restoreGState may pop it; the clip,
    // dash and suppressed flag carry over.
    next.layer = false;
    states_.push_back(std::move(next));
    doSave();
}

void GraphicsContext::restoreGState()
{
    // Ignored at the base state and on a layer entry, which is left for endTransparencyLayer; the
    // back end then gets no doRestore either.
    if (states_.size() <= 1 || states_.back().layer)
        return;
    states_.pop_back();
    doRestore();
}

void GraphicsContext::translate(double dx, double dy)
{
    concat(AffineTransform::translation(dx, dy));
}

void GraphicsContext::scale(double sx, double sy)
{
    // A zero factor collapses the plane; the product test also catches two factors whose product
    // underflows to zero.
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx * sy == 0.0)
    {
        states_.back().suppressed = true;
        return;
    }
    concat(AffineTransform::scale(sx, sy));
}

void GraphicsContext::rotate(double radians)
{
    if (!std::isfinite(radians))
    {
        states_.back().suppressed = true;
        return;
    }
    concat(AffineTransform::rotation(radians));
}

void GraphicsContext::concat(const AffineTransform& step)
{
    State& state = states_.back();
    if (state.suppressed)
        return;
    // The step is applied in user space ahead of the current transform. Both the step and the
    // product must be invertible. Once suppressed, later steps are ignored, so the stored
    // transform stays the last good one.
    const AffineTransform next = step.concatenating(state.transform);
    if (!step.isInvertible() || !next.isInvertible())
    {
        state.suppressed = true;
        return;
    }
    state.transform = next;
    doConcat(step);
}

void GraphicsContext::intersectClip(const Rect& deviceBox)
{
    State& state = states_.back();
    // The first clip is the box itself and each later one intersects with the box so far, so the
    // recorded box can only shrink.
    state.clip = state.clip ? state.clip->intersection(deviceBox) : deviceBox.standardized();
}

void GraphicsContext::clipToRect(const Rect& rect)
{
    State& state = states_.back();
    if (state.suppressed)
        return;
    if (!rect.isFinite())
    {
        state.suppressed = true;
        return;
    }
    // The recorded box is in device space, while the back end receives the user-space rectangle
    // and applies its own transform.
    intersectClip(rect.standardized().applying(state.transform));
    doClipToRect(rect.standardized());
}

void GraphicsContext::clipToPath(const Path& path)
{
    State& state = states_.back();
    if (state.suppressed)
        return;
    if (!path.isFinite())
    {
        state.suppressed = true;
        return;
    }
    // Only the path's bounds are recorded, so clipBoundingBox is a box around the clipped region,
    // not its shape.
    intersectClip(path.bounds().applying(state.transform));
    doClipToPath(path);
}

void GraphicsContext::setLineDash(LineDash dash)
{
    // An unusable dash is replaced by a default LineDash rather than refused, and the back end is
    // told of the change either way.
    if (!finiteDash(dash))
        dash = LineDash{};
    states_.back().dash = dash;
    doSetLineDash(states_.back().dash);
}

void GraphicsContext::fillPath(const Path& path, const Color& color)
{
    if (!canPaint() || !paintablePath(path) || !color.isFinite())
        return;
    doFillPath(path, color);
}

void GraphicsContext::strokePath(const Path& path, const Color& color)
{
    if (!canPaint() || !paintablePath(path) || !color.isFinite())
        return;
    if (!std::isfinite(path.lineWidth()) || path.lineWidth() < 0.0 || !std::isfinite(path.miterLimit()))
        return;
    if (!finiteDash(path.lineDash()))
        return;
    // The path's own dash wins; a solid path dash falls back to the state's dash set by
    // setLineDash.
    const LineDash& dash = path.lineDash().isSolid() ? states_.back().dash : path.lineDash();
    doStrokePath(path, color, dash);
}

void GraphicsContext::drawLinearGradient(std::span<const GradientStop> stops, Point start, Point end)
{
    if (!canPaint() || stops.empty() || !start.isFinite() || !end.isFinite())
        return;
    for (const GradientStop& stop : stops)
        if (!std::isfinite(stop.location) || !stop.color.isFinite())
            return;
    doDrawLinearGradient(stops, start, end);
}

void GraphicsContext::drawImage(const PixelBuffer& pixels, const Rect& rect)
{
    // Rows must hold at least width * 4 bytes: a width of 10 needs a stride of 40 or more.
    if (!canPaint() || pixels.rgba == nullptr || pixels.width <= 0 || pixels.height <= 0 ||
        pixels.stride < pixels.width * 4 || !rect.isFinite() || rect.isEmpty())
        return;
    doDrawImage(pixels, rect.standardized());
}

void GraphicsContext::drawImageRuns(const ImageSurface& image, std::span<const Rect> runs, int deviceX,
                                    int deviceY)
{
    if (!canPaint() || !copiesImagePixels() || !image.isValid() || runs.empty())
        return;
    // One image pixel on each device pixel needs a device that is upright and not mirrored or
    // collapsed.
    const AffineTransform t = deviceTransform();
    // b and c at zero rule out rotation and shear, and a and d above zero rule out mirroring and a
    // zero scale; the !(x > 0.0) form also refuses NaN.
    if (t.b != 0.0 || t.c != 0.0 || !(t.a > 0.0) || !(t.d > 0.0) || !t.isInvertible())
        return;
    doDrawImageRuns(image, runs, deviceX, deviceY);
}

void GraphicsContext::beginTransparencyLayer()
{
    State next = states_.back();
    // Marked as a layer so that only endTransparencyLayer pops it.
    next.layer = true;
    states_.push_back(std::move(next));
    doBeginTransparencyLayer();
}

void GraphicsContext::endTransparencyLayer(double alpha)
{
    if (states_.size() <= 1 || !states_.back().layer)
        return;
    states_.pop_back();
    // Alpha is clamped to [0, 1], so 1.5 becomes 1, while NaN or an infinity becomes 0.
    doEndTransparencyLayer(std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 0.0);
}

double GraphicsContext::measureTextHeight(std::string_view text, const Font& font, double width) const
{
    return TextEngine::measureHeight(text, font, width);
}

void GraphicsContext::drawText(std::string_view text, const Rect& rect, const Font& font, const Color& color,
                               TextAlignment alignment)
{
    // Skipped for empty text, a rectangle or colour that is not finite, and a font size the text
    // engine refuses.
    if (!canPaint() || text.empty() || !rect.isFinite() || !color.isFinite() || !TextEngine::usableSize(font))
        return;
    doDrawText(text, rect.standardized(), font, color, alignment);
}

} // namespace platform::ui
