// The four symbols of the gate face painter: knob, meter, button and history frame.

#include "interface/FaceDrawing.h"
#include "interface/YOXGateViewBase.h"
#include "platform/ui/GraphicsContext.h"

#include <cmath>

namespace
{

using face_drawing::styled;
using platform::ui::Font;
using platform::ui::GraphicsContext;
using platform::ui::LineCap;
using platform::ui::LineDash;
using platform::ui::LineJoin;
using platform::ui::Path;
using platform::ui::Point;

// A two-point open path; callers give it width, cap and join through styled.
Path line(Point from, Point to)
{
    Path path;
    path.moveTo(from);
    path.lineTo(to);
    return path;
}

} // namespace

std::string YOXGateViewBase::knobValueText(double valueKnob)
{
    // Rounding goes half away from zero: 0.125 gives 12.5 and then "13"; -0.005 gives "-1".
    const double percent = valueKnob * 100.0;
    // llround is defined only where the rounded value fits a long long: [-2^63, 2^63).
    if (!std::isfinite(percent) || percent < -9223372036854775808.0 || percent >= 9223372036854775808.0)
        return {};
    return std::to_string(std::llround(percent));
}

void YOXGateViewBase::drawSymbolKnob(const Rect& frame, ResizingBehavior resizing, double valueKnob,
                                     std::string_view labelKnob, bool isSelected)
{
    GraphicsContext* context = GraphicsContext::current();
    if (context == nullptr)
        return;
    GraphicsContext& ctx = *context;
    face_drawing::beginSymbolFit(ctx, resizing, {90.0, 90.0}, frame);

    // The pointer turns 145 degrees either side of straight up: 0 gives -145, 0.5 gives 0, 1 gives
    // +145; values outside 0..1 go further.
    const double angle = (2.0 * valueKnob - 1.0) * 145.0;
    const std::string valueText = knobValueText(valueKnob);
    // The ring, pointer, dots and label take the selected colour, but the value text always uses
    // colorMain.
    const Color knobColor = isSelected ? colorSelected1 : colorMain;

    const bool drawsFixed = layer != Layer::moving;
    const bool drawsMoving = layer != Layer::fixed;

    if (drawsFixed)
    {
        Path ring = Path::oval({21.0, 19.5, 50.0, 50.0});
        ring.setLineWidth(3.0);
        ctx.strokePath(ring, knobColor);
    }

    if (drawsMoving)
    {
        ctx.saveGState();
        // The pointer runs from 18 units above this pivot to the pivot itself, so the rotation
        // turns it about its inner end.
        ctx.translate(46.0, 45.5);
        ctx.rotate(angle * face_drawing::kDegrees);
        ctx.strokePath(styled(line({0.0, -18.0}, {0.0, 0.0}), 4.0, LineCap::round, LineJoin::round),
                       knobColor);
        ctx.restoreGState();
    }

    const Font textFont = Font::systemFont(10.0);
    if (drawsFixed)
    {
        // The end dots, centred at x 26 and 66, stay in the fixed layer, so they never move with
        // the value.
        ctx.fillPath(Path::oval({23.5, 71.0, 5.0, 5.0}), knobColor);
        ctx.fillPath(Path::oval({63.5, 71.0, 5.0, 5.0}), knobColor);
        face_drawing::drawCenteredTextBox(ctx, labelKnob, {9.0, 0.0, 73.0, 9.0}, textFont, knobColor);
    }
    // A non-finite or out-of-range value leaves no text rather than a blank box.
    if (drawsMoving && !valueText.empty())
        face_drawing::drawCenteredTextBox(ctx, valueText, {9.0, 76.0, 73.0, 9.0}, textFont, colorMain);

    ctx.restoreGState();
}

void YOXGateViewBase::drawSymbolMeter(const Rect& frame, ResizingBehavior resizing, double /*valueMeter1*/,
                                      double /*valueMeter2*/, double valueKnob)
{
    GraphicsContext* context = GraphicsContext::current();
    if (context == nullptr)
        return;
    GraphicsContext& ctx = *context;
    face_drawing::beginSymbolFit(ctx, resizing, {206.0, 106.0}, frame);

    const Color faintMain = colorMain.withAlphaComponent(0.2);

    const bool drawsFixed = layer != Layer::moving;
    // Built in every layer, though only the fixed parts stroke it.
    Path outline;
    outline.moveTo({198.5, 103.0});
    outline.lineTo({9.0, 103.0});
    outline.curveTo({72.55, 8.55}, {9.0, 59.31}, {35.55, 22.16});
    outline.curveTo({103.75, 3.0}, {82.32, 4.95}, {92.82, 3.0});
    outline.curveTo({198.5, 103.0}, {156.08, 3.0}, {198.5, 47.77});
    outline.close();
    if (drawsFixed)
    {
        ctx.saveGState();
        // Dash of 2 on and 3 off; the save and restore around it keep the pivot and base line
        // solid.
        ctx.setLineDash(LineDash{{2.0, 3.0}, 0.0});
        ctx.strokePath(styled(outline, 2.0, LineCap::round, LineJoin::round), colorMain);
        ctx.restoreGState();

        ctx.fillPath(Path::oval({98.0, 92.0, 10.0, 10.0}), colorMain);
        ctx.strokePath(styled(line({3.0, 103.0}, {203.0, 103.0}), 2.0, LineCap::round, LineJoin::bevel),
                       colorMain);
    }
    // The fixed layer leaves here without the needle, so it restores the fit's state itself before
    // returning.
    if (layer == Layer::fixed)
    {
        ctx.restoreGState();
        return;
    }

    // The needle pivots at (103.5, 97.5), just above the base line at y 103, and is 88 units long,
    // in a faint colorMain.
    face_drawing::strokeNeedle(ctx, {103.5, 97.5}, valueKnob, {0.0, -88.0}, {0.0, 0.0}, 4.0, faintMain);

    ctx.restoreGState();
}

void YOXGateViewBase::drawSymbolHistory(const Rect& frame, ResizingBehavior resizing)
{
    GraphicsContext* context = GraphicsContext::current();
    if (context == nullptr)
        return;
    GraphicsContext& ctx = *context;
    face_drawing::beginSymbolFit(ctx, resizing, {390.0, 134.0}, frame);
    ctx.strokePath(
        styled(Path::roundedRect({3.5, 3.5, 384.0, 128.0}, 3.0), 3.0, LineCap::round, LineJoin::round),
        colorMain);
    ctx.restoreGState();
}

void YOXGateViewBase::drawSymbolButton(const Rect& frame, ResizingBehavior resizing, bool isSelected,
                                       std::string_view labelButton)
{
    GraphicsContext* context = GraphicsContext::current();
    if (context == nullptr)
        return;
    GraphicsContext& ctx = *context;
    face_drawing::beginSymbolFit(ctx, resizing, {86.0, 38.0}, frame);

    const Color buttonColor = isSelected ? colorSelected1 : colorMain;
    const Rect box{3.0, 3.0, 80.0, 32.0};
    // The box is inset 3 units from the 86 x 38 canvas, so the 2-unit stroke stays inside it.
    ctx.strokePath(styled(Path::roundedRect(box, 3.0), 2.0, LineCap::round, LineJoin::bevel), buttonColor);
    // The label is centred in the same box as the outline. The symbol ignores the layer, so
    // drawMain keeps buttons out of the moving layer.
    face_drawing::drawCenteredTextBox(ctx, labelButton, box, Font::named("HelveticaNeue", 12.0), buttonColor);

    ctx.restoreGState();
}
