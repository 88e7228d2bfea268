/*
 * Implements the face's shared drawing steps on a graphics context. Every step saves and restores
 * the context state itself, except beginSymbolFit and beginCanvasFit, which each leave one save
 * for the caller to restore.
 */
#include "interface/FaceDrawing.h"

#include <algorithm>
#include <utility>

namespace face_drawing
{

using platform::ui::GraphicsContext;
using platform::ui::Rect;

void drawCenteredTextBox(GraphicsContext& ctx, std::string_view text, const Rect& box,
                         const std::optional<platform::ui::Font>& font, const platform::ui::Color& color)
{
    if (!font)
        return;
    // Example: a box at y 100 and 10 high with text measuring 14 gives lines at y 98, 14 high, and
    // a clip from 98 to 112.
    const double height = ctx.measureTextHeight(text, *font, box.width);
    const Rect lines{box.x, box.y + (box.height - height) / 2.0, box.width, height};
    // A box lower than the text's line would cut its descenders: the clip reaches down (and up)
    // to the line, the text stays where it is.
    const double top = std::min(box.minY(), lines.minY());
    const double bottom = std::max(box.maxY(), lines.maxY());
    ctx.saveGState();
    ctx.clipToRect({box.x, top, box.width, bottom - top});
    ctx.drawText(text, lines, *font, color, platform::ui::TextAlignment::center);
    ctx.restoreGState();
}

void beginSymbolFit(GraphicsContext& ctx, ResizingBehavior resizing, const platform::ui::Size& canvas,
                    const Rect& frame)
{
    ctx.saveGState();
    // The canvas starts at 0, 0, so the scale is the fitted size over the canvas size: a 100 x 50
    // canvas fitted into 200 x 100 scales by 2.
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

void drawInMeter(GraphicsContext& ctx, const std::function<void()>& drawMeter)
{
    ctx.saveGState();
    // Moves to the meter's bottom-left corner, then back up by its height, so the meter's own
    // origin ends at the top-left of kMeterOnCanvas, (153, 136); the two restores undo the clip
    // and both moves.
    ctx.translate(kMeterOnCanvas.x, kMeterOnCanvas.maxY());
    ctx.saveGState();
    const Rect meterRect{0.0, -kMeterOnCanvas.height, kMeterOnCanvas.width, kMeterOnCanvas.height};
    ctx.clipToRect(meterRect);
    ctx.translate(meterRect.x, meterRect.y);
    drawMeter();
    ctx.restoreGState();
    ctx.restoreGState();
}

void strokeNeedle(GraphicsContext& ctx, platform::ui::Point pivot, double value, platform::ui::Point from,
                  platform::ui::Point to, double width, const platform::ui::Color& color)
{
    ctx.saveGState();
    // Rotating after moving to the pivot turns the needle about the pivot, with `from` and `to`
    // taken relative to it: value 0 turns by -90 degrees, 0.5 by 0, 1 by +90.
    ctx.translate(pivot.x, pivot.y);
    ctx.rotate((2.0 * value - 1.0) * 90.0 * kDegrees);
    platform::ui::Path path;
    path.moveTo(from);
    path.lineTo(to);
    ctx.strokePath(
        styled(std::move(path), width, platform::ui::LineCap::round, platform::ui::LineJoin::round), color);
    ctx.restoreGState();
}

Rect canvasPartInView(const Rect& part, ResizingBehavior0 resizing, const Rect& canvas, const Rect& bounds)
{
    // The same fit as beginCanvasFit, without writing viewScale. Example: a 512 x 340 canvas
    // fitted at the origin into 1024 x 680 scales by 2, so kMeterOnCanvas gives (305, 271, 414,
    // 214).
    const Rect fitted = apply(resizing, canvas, bounds);
    const double scaleX = fitted.width / canvas.width;
    const double scaleY = fitted.height / canvas.height;
    return Rect{fitted.minX() + part.x * scaleX - 1.0, fitted.minY() + part.y * scaleY - 1.0,
                part.width * scaleX + 2.0, part.height * scaleY + 2.0};
}

// Takes the path by value and returns it styled, so a temporary path can be styled inline.
platform::ui::Path styled(platform::ui::Path path, double width, platform::ui::LineCap cap,
                          platform::ui::LineJoin join)
{
    path.setLineWidth(width);
    path.setLineCap(cap);
    path.setLineJoin(join);
    return path;
}

} // namespace face_drawing
