#include "interface/FaceLayerCache.h"

#include "platform/ui/CairoContext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

using platform::ui::AffineTransform;
using platform::ui::CairoContext;
using platform::ui::GraphicsContext;
using platform::ui::ImageSurface;
using platform::ui::Rect;

// Device pixels kept around the face's bounds (nothing the face draws reaches further out).
constexpr int kMargin = 4;
constexpr int kLargestSide = 4096;

constexpr int kTile = 16;

// Copies the listed parts of the image onto the context with its top-left at the device pixel
// (x, y).
void blit(CairoContext& ctx, const ImageSurface& image, const std::vector<Rect>& runs,
          const AffineTransform& device, int x, int y)
{
    if (runs.empty())
        return;
    cairo_t* cr = ctx.cairo();
    cairo_save(cr);
    // Back from user space to the context's device space.
    const double det = device.a * device.d;
    cairo_matrix_t inverse;
    cairo_matrix_init(&inverse, device.d / det, 0.0, 0.0, device.a / det, -device.tx / device.a,
                      -device.ty / device.d);
    cairo_transform(cr, &inverse);
    // Only the runs within the clip (a redraw of a part of the view), cut to it.
    double clipLeft = 0.0, clipTop = 0.0, clipRight = 0.0, clipBottom = 0.0;
    cairo_clip_extents(cr, &clipLeft, &clipTop, &clipRight, &clipBottom);
    cairo_set_source_surface(cr, image.surface(), x, y);
    bool any = false;
    for (const Rect& run : runs)
    {
        const double left = std::max(x + run.x, std::floor(clipLeft));
        const double top = std::max(y + run.y, std::floor(clipTop));
        const double right = std::min(x + run.x + run.width, std::ceil(clipRight));
        const double bottom = std::min(y + run.y + run.height, std::ceil(clipBottom));
        if (left < right && top < bottom)
        {
            cairo_rectangle(cr, left, top, right - left, bottom - top);
            any = true;
        }
    }
    if (any)
        cairo_fill(cr);
    cairo_restore(cr);
}

} // namespace

void FaceLayerCache::drawLayer(YOXGateViewBase& painter, const Rect& bounds, YOXGateViewBase::Layer layer,
                               int onlyKnob, int skipKnob)
{
    painter.layer = layer;
    painter.onlyKnob = onlyKnob;
    painter.skipKnob = skipKnob;
    painter.drawMain(bounds, YOXGateViewBase::ResizingBehavior0::aspectFit);
    painter.layer = YOXGateViewBase::Layer::all;
    painter.onlyKnob = -1;
    painter.skipKnob = -1;
}

void FaceLayerCache::invalidate()
{
    fixed_ = {};
    fixedKey_.reset();
    whole_ = {};
    wholeKey_.reset();
    partial_ = {};
    partialKey_.reset();
    partialKnob_ = -1;
    lastDrawn_.reset();
    lastFixedSeen_.reset();
}

bool FaceLayerCache::ensureSize(Image& image, const FixedKey& key)
{
    if (!image.surface)
        image.surface = std::make_unique<ImageSurface>(key.width, key.height);
    else if (image.surface->width() != key.width || image.surface->height() != key.height)
        image.surface->reshape(key.width, key.height); // keeps the memory when it is large enough
    return image.surface->isValid();
}

void FaceLayerCache::render(Image& image, const FixedKey& key, YOXGateViewBase& painter,
                            YOXGateViewBase::Layer layer, const Image* under, int skipKnob)
{
    ImageSurface& surface = *image.surface;
    {
        CairoContext ctx(surface);
        cairo_t* cr = ctx.cairo();
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        if (under != nullptr)
            cairo_set_source_surface(cr, under->surface->surface(), 0.0, 0.0);
        else
            cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.0);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        GraphicsContext::Scope scope(&ctx);
        ctx.translate(kMargin + key.fractionX, kMargin + key.fractionY);
        ctx.scale(key.scaleX, key.scaleY);
        drawLayer(painter, key.bounds, layer, -1, skipKnob);
    }
    findRuns(image);
}

void FaceLayerCache::findRuns(Image& image)
{
    cairo_surface_t* surface = image.surface->surface();
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int width = image.surface->width();
    const int height = image.surface->height();
    const int across = (width + kTile - 1) / kTile;
    std::vector<unsigned char> used(static_cast<std::size_t>(across));
    image.runs.clear();
    for (int ty = 0; ty < height; ty += kTile)
    {
        // Row by row through the band (the memory in order), each tile column until it shows a
        // pixel; the OR of a tile's row has no branch, so it vectorises.
        std::fill(used.begin(), used.end(), 0);
        const int rows = std::min(kTile, height - ty);
        for (int y = ty; y < ty + rows; ++y)
        {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
            for (int t = 0; t < across; ++t)
            {
                if (used[std::size_t(t)])
                    continue;
                const std::uint32_t* pixels = row + std::ptrdiff_t(t) * kTile;
                std::uint32_t any = 0;
                if (width - t * kTile >= kTile)
                    for (int x = 0; x < kTile; ++x)
                        any |= pixels[x];
                else
                    for (int x = 0; x < width - t * kTile; ++x)
                        any |= pixels[x];
                used[std::size_t(t)] = any != 0;
            }
        }
        int runStart = -1;
        for (int t = 0; t <= across; ++t)
        {
            const bool inUse = t < across && used[std::size_t(t)] != 0;
            if (inUse && runStart < 0)
                runStart = t;
            if (!inUse && runStart >= 0)
            {
                const int x = runStart * kTile;
                image.runs.push_back(
                    {double(x), double(ty), double(std::min(t * kTile, width) - x), double(rows)});
                runStart = -1;
            }
        }
    }
}

bool FaceLayerCache::draw(GraphicsContext& ctx, YOXGateViewBase& painter, const Rect& bounds)
{
    auto* cairo = dynamic_cast<CairoContext*>(&ctx);
    if (cairo == nullptr || ctx.isDrawingSuppressed())
        return false;
    const AffineTransform t = ctx.currentTransform();
    if (t.b != 0.0 || t.c != 0.0 || !(t.a > 0.0) || !(t.d > 0.0) || !bounds.isFinite() || bounds.isEmpty())
        return false;
    // Where the bounds land on the device.
    const double left = t.tx + bounds.x * t.a;
    const double top = t.ty + bounds.y * t.d;
    const double originX = std::floor(left);
    const double originY = std::floor(top);
    const double width = std::ceil(left - originX + bounds.width * t.a) + 2 * kMargin;
    const double height = std::ceil(top - originY + bounds.height * t.d) + 2 * kMargin;
    if (!(width <= kLargestSide) || !(height <= kLargestSide) || !std::isfinite(originX) ||
        !std::isfinite(originY))
        return false;

    FixedKey key;
    key.width = static_cast<int>(width);
    key.height = static_cast<int>(height);
    key.scaleX = t.a;
    key.scaleY = t.d;
    // The drawing's translation within its device pixel, with the bounds origin taken out again.
    key.fractionX = left - originX - bounds.x * t.a;
    key.fractionY = top - originY - bounds.y * t.d;
    key.bounds = bounds;
    const YOXGateViewBase& p = painter;
    key.colors = {p.colorContrast,  p.colorContrastInverted, p.colorMain,
                  p.colorSelected1, p.colorSelected2,        p.colorHotspots};
    key.flags = {p.isAttackActive,   p.isReleaseActive,   p.isThresholdActive,   p.isRatioActive,
                 p.isGainActive,     p.isMixActive,       p.isBypassActive,      p.isAuditionActive,
                 p.isAttackSelected, p.isReleaseSelected, p.isThresholdSelected, p.isRatioSelected,
                 p.isGainSelected,   p.isMixSelected,     p.isBypassSelected,    p.isAuditioSelected};
    const WholeKey whole{
        key, {p.valueAttack, p.valueRelease, p.valueThreshold, p.valueRatio, p.valueGain, p.valueMix}};
    const int x = static_cast<int>(originX) - kMargin;
    const int y = static_cast<int>(originY) - kMargin;

    if (!fixedKey_ || !(*fixedKey_ == key) || !fixed_.surface)
    {
        if (!(lastFixedSeen_ && *lastFixedSeen_ == key))
        {
            // Changing from frame to frame: draw directly until it holds.
            lastFixedSeen_ = key;
            lastDrawn_.reset();
            return false;
        }
        if (!ensureSize(fixed_, key))
        {
            invalidate();
            return false;
        }
        render(fixed_, key, painter, YOXGateViewBase::Layer::fixed, nullptr);
        fixedKey_ = key;
        wholeKey_.reset();
        partialKey_.reset();
        ++fixedBuilds_;
    }
    lastFixedSeen_ = key;

    // The one knob whose value alone changed since the last frame, if so.
    int changedKnob = -1;
    if (lastDrawn_)
    {
        int changes = 0;
        for (int i = 0; i < static_cast<int>(whole.values.size()); ++i)
            if (!(lastDrawn_->values[std::size_t(i)] == whole.values[std::size_t(i)]))
            {
                ++changes;
                changedKnob = i;
            }
        if (changes != 1)
            changedKnob = -1;
    }
    const bool heldStill = lastDrawn_ && *lastDrawn_ == whole;
    heldFrames_ = heldStill ? heldFrames_ + 1 : 0;
    lastDrawn_ = whole;

    // The face without the dragged knob's moving parts.
    const auto withoutKnob = [](WholeKey k, int knob)
    {
        k.values[std::size_t(knob)] = 0.0;
        return k;
    };
    // The image without one knob still holds for these values: a frame between two drag frames
    // (a meter tick) is served from it rather than building the whole face, until the face has
    // held still for a second frame.
    const bool partialServes = partialKnob_ >= 0 && partial_.surface && partialKey_ &&
                               *partialKey_ == withoutKnob(whole, partialKnob_);

    if (wholeKey_ && *wholeKey_ == whole && whole_.surface)
    {
        blit(*cairo, *whole_.surface, whole_.runs, t, x, y);
        return true;
    }
    if (heldStill && !(partialServes && heldFrames_ < 2) && ensureSize(whole_, key))
    {
        render(whole_, key, painter, YOXGateViewBase::Layer::moving, &fixed_);
        wholeKey_ = whole;
        ++wholeBuilds_;
        blit(*cairo, *whole_.surface, whole_.runs, t, x, y);
        return true;
    }
    const int knob = changedKnob >= 0 ? changedKnob : partialKnob_;
    if (knob >= 0 && (changedKnob >= 0 || (partialKey_ && *partialKey_ == withoutKnob(whole, knob))))
    {
        const WholeKey wanted = withoutKnob(whole, knob);
        if (!(partialKey_ && *partialKey_ == wanted && partialKnob_ == knob))
        {
            if (!ensureSize(partial_, key))
            {
                invalidate();
                return false;
            }
            render(partial_, key, painter, YOXGateViewBase::Layer::moving, &fixed_, knob);
            partialKey_ = wanted;
            partialKnob_ = knob;
            ++partialBuilds_;
        }
        blit(*cairo, *partial_.surface, partial_.runs, t, x, y);
        drawLayer(painter, bounds, YOXGateViewBase::Layer::moving, knob);
        return true;
    }
    blit(*cairo, *fixed_.surface, fixed_.runs, t, x, y);
    drawLayer(painter, bounds, YOXGateViewBase::Layer::moving);
    return true;
}
