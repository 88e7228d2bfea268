/*
 * Caches the gate face as device-pixel images so that a frame can be one image copy instead of a
 * full draw. Three images are kept, each with the key (placement and face state) it was drawn for:
 * the fixed layer, keyed with every knob value zeroed; the whole face drawn over it; and a partial
 * face lacking one knob, over which only that knob is drawn live. draw picks per frame which image
 * to copy and what to draw on top; the fixed image is built only once its key holds for two frames
 * in a row, and invalidate drops everything.
 */
#include "interface/FaceLayerCache.h"

#include <cmath>

namespace
{

using platform::ui::AffineTransform;
using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::ImageSurface;
using platform::ui::Rect;

// Device pixels kept around the face's bounds (nothing the face draws reaches further out).
constexpr int kMargin = 4;
// Largest image side in device pixels; a bigger face is drawn directly.
constexpr int kLargestSide = 4096;
// The side of the squares an image's used parts are found in.
constexpr int kTile = 16;

} // namespace

void FaceLayerCache::drawLayer(YOXGateViewBase& painter, const Rect& bounds, YOXGateViewBase::Layer layer,
                               int onlyKnob, int skipKnob)
{
    // The painter's selection fields are set only for this one draw and put back to all and -1
    // after, so a later plain drawMain draws everything.
    painter.layer = layer;
    painter.onlyKnob = onlyKnob;
    painter.skipKnob = skipKnob;
    painter.drawMain(bounds, YOXGateViewBase::ResizingBehavior0::aspectFit);
    painter.layer = YOXGateViewBase::Layer::all;
    painter.onlyKnob = -1;
    painter.skipKnob = -1;
}

// Drops every image and key; the next frames go back to direct drawing until the fixed key holds
// for two frames.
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

// Zeroes one knob in the key so that images drawn without that knob match whatever its value is.
FaceLayerCache::Key FaceLayerCache::withoutKnob(Key key, int knob)
{
    key.state.setKnobValue(knob, 0.0);
    return key;
}

FaceLayerCache::Key FaceLayerCache::withoutKnobs(Key key)
{
    for (int knob = 0; knob < YOXGateViewBase::FaceState::knobCount; ++knob)
        key.state.setKnobValue(knob, 0.0);
    return key;
}

// Works only when the context copies image pixels, isn't suppressing drawing and maps by positive
// scale and translation without rotation or skew; otherwise, or for empty, non-finite or oversized
// bounds, it returns nothing and the caller draws directly.
std::optional<FaceLayerCache::Site> FaceLayerCache::siteOn(const GraphicsContext& ctx, const Rect& bounds)
{
    if (!ctx.copiesImagePixels() || ctx.isDrawingSuppressed())
        return std::nullopt;
    // The device's whole scale (a screen's own included), so that an image pixel is a device pixel.
    const AffineTransform t = ctx.deviceTransform();
    if (t.b != 0.0 || t.c != 0.0 || !(t.a > 0.0) || !(t.d > 0.0) || !bounds.isFinite() || bounds.isEmpty())
        return std::nullopt;
    // Where the bounds land on the device.
    const double left = t.tx + bounds.x * t.a;
    const double top = t.ty + bounds.y * t.d;
    const double originX = std::floor(left);
    const double originY = std::floor(top);
    // The image covers the bounds' fractional start plus their scaled size, rounded up, with
    // kMargin added on each side.
    const double width = std::ceil(left - originX + bounds.width * t.a) + 2 * kMargin;
    const double height = std::ceil(top - originY + bounds.height * t.d) + 2 * kMargin;
    // Negated comparisons, so that a NaN size fails them too.
    if (!(width <= kLargestSide) || !(height <= kLargestSide) || !std::isfinite(originX) ||
        !std::isfinite(originY))
        return std::nullopt;

    Site site;
    site.placement.width = static_cast<int>(width);
    site.placement.height = static_cast<int>(height);
    site.placement.scaleX = t.a;
    site.placement.scaleY = t.d;
    // The drawing's translation within its device pixel, with the bounds origin taken out again.
    site.placement.fractionX = left - originX - bounds.x * t.a;
    site.placement.fractionY = top - originY - bounds.y * t.d;
    site.placement.bounds = bounds;
    site.x = static_cast<int>(originX) - kMargin;
    site.y = static_cast<int>(originY) - kMargin;
    return site;
}

// Creates the surface on first use and reshapes it on a size change; false when the surface is not
// valid, after which callers drop the cache or draw directly.
bool FaceLayerCache::ensureSize(Image& image, const Placement& placement)
{
    if (!image.surface)
        image.surface = std::make_unique<ImageSurface>(placement.width, placement.height);
    else if (image.surface->width() != placement.width || image.surface->height() != placement.height)
        image.surface->reshape(placement.width, placement.height); // keeps the memory when it is large enough
    return image.surface->isValid();
}

void FaceLayerCache::render(Image& image, const Placement& placement, YOXGateViewBase& painter,
                            YOXGateViewBase::Layer layer, const Image* under, int skipKnob)
{
    ImageSurface& surface = *image.surface;
    // Starting from the fixed image's pixels means only the moving layer is drawn here; without an
    // image underneath the surface starts clear.
    if (under != nullptr)
        surface.copyPixels(*under->surface);
    else
        surface.fill(Color::clear());
    {
        const std::unique_ptr<GraphicsContext> ctx = surface.makeContext();
        GraphicsContext::Scope scope(ctx.get());
        ctx->translate(kMargin + placement.fractionX, kMargin + placement.fractionY);
        ctx->scale(placement.scaleX, placement.scaleY);
        drawLayer(painter, placement.bounds, layer, -1, skipKnob);
    }
    // The used-pixel scan runs after the drawing context is closed, on kTile squares, so copyIn
    // later draws only runs that hold drawing.
    surface.findUsedRuns(kTile, image.runs);
}

bool FaceLayerCache::prepareFixed(const Key& fixed, YOXGateViewBase& painter)
{
    // Builds the fixed image only when its key has changed or the image is missing, and only when
    // the same key was also seen on the previous frame.
    if (!fixedKey_ || !(*fixedKey_ == fixed) || !fixed_.surface)
    {
        if (!(lastFixedSeen_ && *lastFixedSeen_ == fixed))
        {
            // Changing from frame to frame: draw directly until it holds.
            lastFixedSeen_ = fixed;
            // Also forgets the last frame, so right after the change noteFrame finds neither a
            // single changed knob nor a held frame.
            lastDrawn_.reset();
            return false;
        }
        if (!ensureSize(fixed_, fixed.placement))
        {
            // A surface that cannot be made invalidates the whole cache.
            invalidate();
            return false;
        }
        render(fixed_, fixed.placement, painter, YOXGateViewBase::Layer::fixed, nullptr);
        fixedKey_ = fixed;
        // The whole and partial images were drawn over the previous fixed pixels, so their keys
        // are dropped.
        wholeKey_.reset();
        partialKey_.reset();
        ++fixedBuilds_;
    }
    lastFixedSeen_ = fixed;
    return true;
}

// Returns the only knob whose value differs from the previous frame, or -1 for none, several, or
// no previous frame; heldFrames_ counts identical frames in a row, so three equal frames give 0,
// 1, 2.
int FaceLayerCache::noteFrame(const Key& whole)
{
    // The one knob whose value alone changed since the last frame, if so.
    int changedKnob = -1;
    if (lastDrawn_)
    {
        int changes = 0;
        for (int knob = 0; knob < YOXGateViewBase::FaceState::knobCount; ++knob)
            if (!(lastDrawn_->state.knobValue(knob) == whole.state.knobValue(knob)))
            {
                ++changes;
                changedKnob = knob;
            }
        if (changes != 1)
            changedKnob = -1;
    }
    const bool heldStill = lastDrawn_ && *lastDrawn_ == whole;
    heldFrames_ = heldStill ? heldFrames_ + 1 : 0;
    lastDrawn_ = whole;
    return changedKnob;
}

// True when the partial image exists and its key equals this frame's key with the partial's knob
// zeroed.
bool FaceLayerCache::partialServes(const Key& whole) const
{
    return partialKnob_ >= 0 && partial_.surface && partialKey_ &&
           *partialKey_ == withoutKnob(whole, partialKnob_);
}

// Returns false when no image can be used (unusable site, or the fixed layer not yet steady); the
// caller then draws the face itself.
bool FaceLayerCache::draw(GraphicsContext& ctx, YOXGateViewBase& painter, const Rect& bounds)
{
    const std::optional<Site> site = siteOn(ctx, bounds);
    if (!site)
        return false;
    const Key whole{site->placement, painter.faceState()};
    if (!prepareFixed(withoutKnobs(whole), painter))
        return false;
    const int changedKnob = noteFrame(whole);
    const bool heldStill = heldFrames_ > 0;

    // The whole image is copied when its key matches, or rebuilt once the face has held still,
    // except on the first held frame when the partial image already matches; if building fails,
    // the partial or direct paths follow.
    const bool wholeServes = wholeKey_ && *wholeKey_ == whole && whole_.surface;
    // A frame between two drag frames (a meter tick) is served from the image without the knob
    // rather than building the whole face, until the face has held still for a second frame.
    if (wholeServes ||
        (heldStill && !(partialServes(whole) && heldFrames_ < 2) && buildWhole(whole, painter)))
    {
        copyIn(ctx, whole_, *site);
        return true;
    }
    // The knob is the one just changed or, failing that, the one the partial image was built for;
    // the partial path is taken on a fresh single-knob change or when the partial image still
    // matches.
    const int knob = changedKnob >= 0 ? changedKnob : partialKnob_;
    if (knob >= 0 && (changedKnob >= 0 || (partialKey_ && *partialKey_ == withoutKnob(whole, knob))))
        return drawOverPartial(ctx, painter, whole, knob, *site);
    // Otherwise: the fixed image plus a live draw of the moving layer.
    copyIn(ctx, fixed_, *site);
    drawLayer(painter, bounds, YOXGateViewBase::Layer::moving);
    return true;
}

// Draws the moving layer over a copy of the fixed pixels; a surface that cannot be made returns
// false without dropping the cache.
bool FaceLayerCache::buildWhole(const Key& whole, YOXGateViewBase& painter)
{
    if (!ensureSize(whole_, whole.placement))
        return false;
    render(whole_, whole.placement, painter, YOXGateViewBase::Layer::moving, &fixed_);
    wholeKey_ = whole;
    ++wholeBuilds_;
    return true;
}

bool FaceLayerCache::drawOverPartial(GraphicsContext& ctx, YOXGateViewBase& painter, const Key& whole,
                                     int knob, const Site& site)
{
    // Rebuilt when the frame minus this knob differs from the stored key or a different knob was
    // left out; while only one knob's value changes from frame to frame, the image is built once
    // and each frame copies it and draws just that knob.
    const Key wanted = withoutKnob(whole, knob);
    if (!(partialKey_ && *partialKey_ == wanted && partialKnob_ == knob))
    {
        if (!ensureSize(partial_, site.placement))
        {
            invalidate();
            return false;
        }
        render(partial_, site.placement, painter, YOXGateViewBase::Layer::moving, &fixed_, knob);
        partialKey_ = wanted;
        partialKnob_ = knob;
        ++partialBuilds_;
    }
    copyIn(ctx, partial_, site);
    drawLayer(painter, site.placement.bounds, YOXGateViewBase::Layer::moving, knob);
    return true;
}

// Copies only the used runs, at the site's device position.
void FaceLayerCache::copyIn(GraphicsContext& ctx, const Image& image, const Site& site)
{
    ctx.drawImageRuns(*image.surface, image.runs, site.x, site.y);
}
