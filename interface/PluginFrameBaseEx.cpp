/*
 * Fits a rectangle of the frame's own size into the frame by the resizing rule, then fills the
 * inset rounded panel in that fitted space.
 */
#include "interface/PluginFrameBaseEx.h"

#include "platform/ui/GraphicsContext.h"

using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::Path;
using platform::ui::Rect;

void PluginFrameBaseEx::draw(const Rect& frame, ResizingBehavior resizing)
{
    GraphicsContext* context = GraphicsContext::current();
    if (context == nullptr || !frame.isFinite() || frame.isEmpty())
        return;
    GraphicsContext& ctx = *context;
    // This save is paired with the restore at the end, so the translate and scale do not leak into
    // later drawing.
    ctx.saveGState();

    const double width = frame.standardWidth();
    const double height = frame.standardHeight();
    const Rect fitted = apply(resizing, Rect{0.0, 0.0, width, height}, frame, viewScale);
    ctx.translate(fitted.minX(), fitted.minY());
    // Maps design units onto the fitted rectangle.
    ctx.scale(fitted.width / width, fitted.height / height);

    if (width > 4.0 && height > 4.0)
        ctx.fillPath(Path::roundedRect({2.0, 2.0, width - 4.0, height - 4.0}, 4.0),
                     Color::white(contrast, 1.0));

    ctx.restoreGState();
}
