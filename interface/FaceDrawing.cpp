#include "interface/FaceDrawing.h"

namespace face_drawing
{

using platform::ui::GraphicsContext;
using platform::ui::Rect;

void drawCenteredTextBox(GraphicsContext& ctx, std::string_view text, const Rect& box,
                         const std::optional<platform::ui::Font>& font, const platform::ui::Color& color)
{
    if (!font)
        return;
    const double height = ctx.measureTextHeight(text, *font, box.width);
    ctx.saveGState();
    ctx.clipToRect(box);
    ctx.drawText(text, {box.x, box.y + (box.height - height) / 2.0, box.width, height}, *font, color,
                 platform::ui::TextAlignment::center);
    ctx.restoreGState();
}

void beginSymbolFit(GraphicsContext& ctx, ResizingBehavior resizing, const platform::ui::Size& canvas,
                    const Rect& frame)
{
    ctx.saveGState();
    const Rect fitted = apply(resizing, Rect{0.0, 0.0, canvas.width, canvas.height}, frame);
    ctx.translate(fitted.minX(), fitted.minY());
    ctx.scale(fitted.width / canvas.width, fitted.height / canvas.height);
}

void beginCanvasFit(GraphicsContext& ctx, ResizingBehavior0 resizing, const Rect& canvas, const Rect& frame,
                    platform::ui::Size& viewScale)
{
    ctx.saveGState();
    const Rect fitted = apply(resizing, canvas, frame, viewScale);
    ctx.translate(fitted.minX(), fitted.minY());
    ctx.scale(fitted.width / canvas.width, fitted.height / canvas.height);
}

Rect canvasPartInView(const Rect& part, ResizingBehavior0 resizing, const Rect& canvas, const Rect& bounds)
{
    const Rect fitted = apply(resizing, canvas, bounds);
    const double scaleX = fitted.width / canvas.width;
    const double scaleY = fitted.height / canvas.height;
    return Rect{fitted.minX() + part.x * scaleX - 1.0, fitted.minY() + part.y * scaleY - 1.0,
                part.width * scaleX + 2.0, part.height * scaleY + 2.0};
}

platform::ui::Path styled(platform::ui::Path path, double width, platform::ui::LineCap cap,
                          platform::ui::LineJoin join)
{
    path.setLineWidth(width);
    path.setLineCap(cap);
    path.setLineJoin(join);
    return path;
}

} // namespace face_drawing
