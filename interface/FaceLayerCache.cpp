#include "interface/FaceLayerCache.h"

#include "platform/ui/CairoContext.h"

#include <cairo.h>

#include <cmath>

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

// Copies the image onto the context with its top-left at the device pixel (x, y).
void blit(CairoContext& ctx, const ImageSurface& image, const AffineTransform& device, int x, int y)
{
    cairo_t* cr = ctx.cairo();
    cairo_save(cr);
    // Back from user space to the context's device space.
    const double det = device.a * device.d;
    cairo_matrix_t inverse;
    cairo_matrix_init(&inverse, device.d / det, 0.0, 0.0, device.a / det, -device.tx / device.a,
                      -device.ty / device.d);
    cairo_transform(cr, &inverse);
    cairo_set_source_surface(cr, image.surface(), x, y);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace

void FaceLayerCache::invalidate()
{
    fixed_.reset();
    fixedKey_.reset();
    whole_.reset();
    wholeKey_.reset();
    lastDrawn_.reset();
}

void FaceLayerCache::render(ImageSurface& surface, const FixedKey& key, YOXGateViewBase& painter,
                            YOXGateViewBase::Layer layer, const ImageSurface* under)
{
    surface.fill(platform::ui::Color::clear());
    CairoContext ctx(surface);
    if (under != nullptr)
    {
        cairo_set_source_surface(ctx.cairo(), under->surface(), 0.0, 0.0);
        cairo_set_operator(ctx.cairo(), CAIRO_OPERATOR_SOURCE);
        cairo_paint(ctx.cairo());
        cairo_set_operator(ctx.cairo(), CAIRO_OPERATOR_OVER);
    }
    GraphicsContext::Scope scope(&ctx);
    ctx.translate(kMargin + key.fractionX, kMargin + key.fractionY);
    ctx.scale(key.scaleX, key.scaleY);
    painter.layer = layer;
    painter.drawMain(key.bounds, YOXGateViewBase::ResizingBehavior0::aspectFit);
    painter.layer = YOXGateViewBase::Layer::all;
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
    const WholeKey whole{key,
                         {p.valueAttack, p.valueRelease, p.valueThreshold, p.valueRatio, p.valueGain,
                          p.valueMix, p.value1, p.value2, 0.0}};
    const int x = static_cast<int>(originX) - kMargin;
    const int y = static_cast<int>(originY) - kMargin;

    if (!fixedKey_ || !(*fixedKey_ == key) || !fixed_ || !fixed_->isValid())
    {
        fixed_ = std::make_unique<ImageSurface>(key.width, key.height);
        if (!fixed_->isValid())
        {
            invalidate();
            return false;
        }
        render(*fixed_, key, painter, YOXGateViewBase::Layer::fixed, nullptr);
        fixedKey_ = key;
        wholeKey_.reset();
        ++fixedBuilds_;
    }

    const bool heldStill = lastDrawn_ && *lastDrawn_ == whole;
    lastDrawn_ = whole;
    if (wholeKey_ && *wholeKey_ == whole && whole_)
    {
        blit(*cairo, *whole_, t, x, y);
        return true;
    }
    if (heldStill)
    {
        // Drawn the same twice in a row: keep the whole face for the frames to come.
        if (!whole_ || whole_->width() != key.width || whole_->height() != key.height)
            whole_ = std::make_unique<ImageSurface>(key.width, key.height);
        if (whole_->isValid())
        {
            render(*whole_, key, painter, YOXGateViewBase::Layer::moving, fixed_.get());
            wholeKey_ = whole;
            ++wholeBuilds_;
            blit(*cairo, *whole_, t, x, y);
            return true;
        }
    }
    blit(*cairo, *fixed_, t, x, y);
    painter.layer = YOXGateViewBase::Layer::moving;
    painter.drawMain(bounds, YOXGateViewBase::ResizingBehavior0::aspectFit);
    painter.layer = YOXGateViewBase::Layer::all;
    return true;
}
