#include "interface/YOXDynamicsDisplayViewBase.h"

#include "interface/FaceDrawing.h"
#include "platform/ui/GraphicsContext.h"

#include <numbers>

namespace
{

using platform::ui::GraphicsContext;
using platform::ui::LineCap;
using platform::ui::LineJoin;
using platform::ui::Path;
using platform::ui::Point;

constexpr double degrees = std::numbers::pi / 180.0;

void strokeTurned(GraphicsContext& ctx, Point pivot, double value, Point from, Point to, double width,
                  const platform::ui::Color& color)
{
    ctx.saveGState();
    ctx.translate(pivot.x, pivot.y);
    ctx.rotate((2.0 * value - 1.0) * 90.0 * degrees);
    Path path;
    path.moveTo(from);
    path.lineTo(to);
    ctx.strokePath(face_drawing::styled(path, width, LineCap::round, LineJoin::round), color);
    ctx.restoreGState();
}

} // namespace

void YOXDynamicsDisplayViewBase::drawMain(const Rect& frame, ResizingBehavior0 resizing)
{
    GraphicsContext* context = GraphicsContext::current();
    if (context == nullptr)
        return;
    GraphicsContext& ctx = *context;
    face_drawing::beginCanvasFit(ctx, resizing, canvas, frame, viewScale);

    ctx.saveGState();
    ctx.translate(153.0, 242.0);
    ctx.saveGState();
    const Rect meterRect{0.0, -106.0, 206.0, 106.0};
    ctx.clipToRect(meterRect);
    ctx.translate(meterRect.x, meterRect.y);
    drawSymbolMeter(meterCanvas, ResizingBehavior::stretch, value1, value2, value3, value4, valueThreshold);
    ctx.restoreGState();
    ctx.restoreGState();
    ctx.restoreGState();
}

void YOXDynamicsDisplayViewBase::drawSymbolMeter(const Rect& frame, ResizingBehavior resizing,
                                                 double valueMeter1, double valueMeter2, double valueMeter3,
                                                 double valueMeter4, double /*valueKnob*/)
{
    GraphicsContext* context = GraphicsContext::current();
    if (context == nullptr)
        return;
    GraphicsContext& ctx = *context;
    face_drawing::beginSymbolFit(ctx, resizing, {206.0, 106.0}, frame);
    const Color first = colorSelected1.withAlphaComponent(0.6);
    const Color second = colorSelected2.withAlphaComponent(0.6);
    strokeTurned(ctx, {103.0, 97.02}, valueMeter4, {0.5, -87.52}, {0.5, -86.52}, 5.0, second);
    strokeTurned(ctx, {103.0, 97.01}, valueMeter3, {0.5, -87.51}, {0.5, -86.51}, 5.0, first);
    strokeTurned(ctx, {103.5, 97.5}, valueMeter2, {0.0, -80.0}, {0.0, 0.0}, 4.0, second);
    strokeTurned(ctx, {103.5, 97.5}, valueMeter1, {0.0, -80.0}, {0.0, 0.0}, 4.0, first);
    ctx.restoreGState();
}
