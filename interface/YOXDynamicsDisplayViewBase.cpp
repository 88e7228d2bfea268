/*
 * Paints the live meter strokes. drawMain fits the 512 x 340 canvas into the frame and records
 * viewScale. Inside the meter region it calls drawSymbolMeter, which stretches the meter's own 206
 * x 106 canvas to meterCanvas. Each method ends with restoreGState after its begin-fit call, so
 * the two must stay paired.
 */
#include "interface/YOXDynamicsDisplayViewBase.h"

#include "interface/FaceDrawing.h"
#include "platform/ui/GraphicsContext.h"

using platform::ui::GraphicsContext;

void YOXDynamicsDisplayViewBase::drawMain(const Rect& frame, ResizingBehavior0 resizing)
{
    GraphicsContext* context = GraphicsContext::current();
    if (context == nullptr)
        return;
    GraphicsContext& ctx = *context;
    face_drawing::beginCanvasFit(ctx, resizing, canvas, frame, viewScale);

    face_drawing::drawInMeter(ctx,
                              [&] {
                                  // Stretch keeps the symbol's own 206 x 106 proportions only
                                  // because meterCanvas has exactly that size.
                                  drawSymbolMeter(meterCanvas, ResizingBehavior::stretch, value1, value2,
                                                  value3, value4, valueThreshold);
                              });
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
    // The first colour strokes values 1 and 3 and the second strokes values 2 and 4, each at alpha
    // 0.6.
    const Color first = colorSelected1.withAlphaComponent(0.6);
    const Color second = colorSelected2.withAlphaComponent(0.6);
    // Later strokes lie over earlier ones: values 4 and 3 (the dots) are painted first and values
    // 2 and 1 (the needles) last, so value 1's needle ends up on top.
    face_drawing::strokeNeedle(ctx, {103.0, 97.02}, valueMeter4, {0.5, -87.52}, {0.5, -86.52}, 5.0, second);
    face_drawing::strokeNeedle(ctx, {103.0, 97.01}, valueMeter3, {0.5, -87.51}, {0.5, -86.51}, 5.0, first);
    face_drawing::strokeNeedle(ctx, {103.5, 97.5}, valueMeter2, {0.0, -80.0}, {0.0, 0.0}, 4.0, second);
    face_drawing::strokeNeedle(ctx, {103.5, 97.5}, valueMeter1, {0.0, -80.0}, {0.0, 0.0}, 4.0, first);
    ctx.restoreGState();
}
