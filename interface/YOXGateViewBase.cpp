/*
 * Paints the gate face into the current graphics context and reports where each knob paints.
 * drawMain fits the 512 x 340 design canvas into the frame. It draws the fixed pieces unless the
 * layer is moving, then places each knob and button through placeControl, which scales a symbol
 * about its anchor and clips it to its box. Last it rebuilds the hotspot paths. knobRegions
 * repeats placeControl's geometry from the same constants, and knobValue and setKnobValue reach
 * the six knob fields through one member-pointer table.
 */
#include "interface/YOXGateViewBase.h"

#include "interface/FaceDrawing.h"
#include "platform/ui/GraphicsContext.h"

#include <functional>

namespace
{

using face_drawing::styled;
using platform::ui::Color;
using platform::ui::Font;
using platform::ui::GraphicsContext;
using platform::ui::LineCap;
using platform::ui::LineJoin;
using platform::ui::Path;
using platform::ui::Point;
using platform::ui::Rect;

// Every control is drawn at restScale and grows to activeScale while its active flag is set;
// knobRegions reads the same pair, so changing one moves both the picture and the regions.
constexpr double restScale = 1.1;
constexpr double activeScale = 1.5;
// 90 x 90 centred on the anchor: 99 x 99 design units at rest, 135 x 135 when active.
constexpr Rect knobSymbolRect{-45.0, -45.0, 90.0, 90.0};
// 80 x 32, starting 39 left and 16 above the anchor, so it sits one unit right of centre.
constexpr Rect buttonSymbolRect{-39.0, -16.0, 80.0, 32.0};
// The knobs' values, 0 attack ... 5 mix.
constexpr double GateFaceState::*knobValues[GateFaceState::knobCount] = {
    &GateFaceState::valueAttack, &GateFaceState::valueRelease, &GateFaceState::valueThreshold,
    &GateFaceState::valueRatio,  &GateFaceState::valueGain,    &GateFaceState::valueMix};
// The knobs' anchors, 0 attack ... 5 mix.
constexpr Point knobAnchors[6] = {{83.0, 94.0},  {182.0, 94.0}, {329.0, 94.0},
                                  {428.0, 94.0}, {83.5, 201.5}, {428.5, 201.5}};

// Grows a control about its anchor: the symbol, its clip box and its texts scale together.
void placeControl(GraphicsContext& ctx, Point anchor, bool isActive, const Rect& symbolRect,
                  const std::function<void(const Rect&)>& drawSymbol)
{
    const double scale = isActive ? activeScale : restScale;
    ctx.saveGState();
    // Translating before scaling keeps the anchor fixed while the box grows: the attack knob at
    // rest, anchor (83, 94), spans x from 83 - 45 x 1.1 = 33.5 to 132.5.
    ctx.translate(anchor.x, anchor.y);
    ctx.scale(scale, scale);
    // The inner save confines the clip to this one symbol; the outer restore then drops the
    // translate and scale, so the next control starts from the face's own transform.
    ctx.saveGState();
    ctx.clipToRect(symbolRect);
    // The symbol draws in a frame with origin 0, so the drawing is first moved to the clip box's
    // corner.
    ctx.translate(symbolRect.x, symbolRect.y);
    drawSymbol(Rect{0.0, 0.0, symbolRect.width, symbolRect.height});
    ctx.restoreGState();
    ctx.restoreGState();
}

} // namespace

double GateFaceState::knobValue(int knob) const
{
    // A number outside 0..5 reads as 0 rather than indexing past the table.
    return knob >= 0 && knob < knobCount ? this->*knobValues[knob] : 0.0;
}

void GateFaceState::setKnobValue(int knob, double value)
{
    if (knob >= 0 && knob < knobCount)
        this->*knobValues[knob] = value;
}

void YOXGateViewBase::drawMain(const Rect& frame, ResizingBehavior0 resizing)
{
    GraphicsContext* context = GraphicsContext::current();
    // Returning here, before the fit, leaves the hotspots and viewScale as the last draw left
    // them.
    if (context == nullptr)
        return;
    GraphicsContext& ctx = *context;
    face_drawing::beginCanvasFit(ctx, resizing, canvas, frame, viewScale);

    const Color faintMain = colorMain.withAlphaComponent(0.2);
    const Color stereoFill = colorSelected1.withAlphaComponent(0.3);
    const std::optional<Font> labelFont = Font::named("HelveticaNeue-CondensedBold", 10);
    const std::optional<Font> titleFont = Font::named("HelveticaNeue-CondensedBold", 22);

    // The frame, stereo box, buttons and title belong to the all and fixed layers only.
    const bool drawsFixed = layer != Layer::moving;
    if (drawsFixed)
        ctx.strokePath(
            styled(Path::roundedRect({16.5, 19.5, 480.0, 300.0}, 10.0), 3.0, LineCap::round, LineJoin::round),
            colorMain);

    // In the moving layer, the knobs (0 attack ... 5 mix; the threshold needle goes with knob 2)
    // that `onlyKnob` and `skipKnob` leave out are not drawn.
    const auto movingKnobDrawn = [&](int index)
    { return layer != Layer::moving || ((onlyKnob < 0 || onlyKnob == index) && skipKnob != index); };
    // Counts every knob call, drawn or skipped, so the knob calls below must stay in order 0
    // attack ... 5 mix for onlyKnob and skipKnob to pick the right one.
    int knobIndex = 0;
    const auto knob = [&](Point anchor, bool isActive, double value, std::string_view label, bool isSelected)
    {
        if (!movingKnobDrawn(knobIndex++))
            return;
        placeControl(ctx, anchor, isActive, knobSymbolRect,
                     [&](const Rect& symbolFrame)
                     { drawSymbolKnob(symbolFrame, ResizingBehavior::stretch, value, label, isSelected); });
    };
    const auto button = [&](Point anchor, bool isActive, bool isSelected, std::string_view label)
    {
        // Buttons have no moving part, so the moving layer skips them entirely.
        if (!drawsFixed)
            return;
        placeControl(ctx, anchor, isActive, buttonSymbolRect,
                     [&](const Rect& symbolFrame)
                     { drawSymbolButton(symbolFrame, ResizingBehavior::stretch, isSelected, label); });
    };

    knob(knobAnchors[0], isAttackActive, valueAttack, "attack", isAttackSelected);
    knob(knobAnchors[1], isReleaseActive, valueRelease, "release", isReleaseSelected);

    // Lies inside hotspotModePath: x 232..281 within 227..284, y 64..87 within 54..99.
    const Rect stereoBox{232.0, 64.0, 49.0, 23.0};
    if (drawsFixed)
    {
        const Path stereoPath =
            styled(Path::roundedRect(stereoBox, 3.0), 1.0, LineCap::round, LineJoin::round);
        ctx.fillPath(stereoPath, stereoFill);
        ctx.strokePath(stereoPath, faintMain);
        face_drawing::drawCenteredTextBox(ctx, "STEREO", stereoBox, labelFont, colorMain);
    }

    knob(knobAnchors[2], isThresholdActive, valueThreshold, "threshold", isThresholdSelected);
    knob(knobAnchors[3], isRatioActive, valueRatio, "ratio", isRatioSelected);

    // The meter is tied to knob 2, so onlyKnob == 2 repaints the threshold needle together with
    // its knob; the meter's fixed scale is chosen per layer inside drawSymbolMeter.
    if (movingKnobDrawn(2))
        face_drawing::drawInMeter(ctx,
                                  [&] {
                                      // The frame equals the meter's own 206 x 106 canvas, so
                                      // stretch draws it at 1:1 wherever drawInMeter places it.
                                      drawSymbolMeter({0.0, 0.0, 206.0, 106.0}, ResizingBehavior::stretch,
                                                      value1, value2, valueThreshold);
                                  });

    knob(knobAnchors[4], isGainActive, valueGain, "gain", isGainSelected);
    knob(knobAnchors[5], isMixActive, valueMix, "mix", isMixSelected);
    button({87.9, 283.86}, isBypassActive, isBypassSelected, "bypass");
    button({423.9, 281.86}, isAuditionActive, isAuditioSelected, "audition");

    if (drawsFixed)
        face_drawing::drawCenteredTextBox(ctx, "YOX GATE", {153.0, 267.0, 206.0, 30.0}, titleFont, colorMain);

    // Rebuilt on every draw that has a context, in every layer and in design units, whatever the
    // frame.
    hotspotAttackPath = Path::rect({39.0, 44.0, 90.0, 98.0});
    hotspotReleasePath = Path::rect({137.0, 44.0, 90.0, 98.0});
    hotspotThresholdPath = Path::rect({284.0, 45.0, 90.0, 98.0});
    hotspotRatioPath = Path::rect({384.0, 45.0, 90.0, 98.0});
    hotspotGainPath = Path::rect({39.0, 153.0, 90.0, 98.0});
    hotspotMixPath = Path::rect({384.0, 158.0, 90.0, 98.0});
    hotspotBypassPath = Path::rect({44.0, 266.0, 90.0, 36.0});
    hotspotAuditionPath = Path::rect({380.0, 264.0, 90.0, 36.0});
    hotspotCaptionPath = Path::rect({166.0, 264.0, 180.0, 36.0});
    hotspotModePath = Path::rect({227.0, 54.0, 57.0, 45.0});
    hotspotMeterPath = Path::rect({166.0, 151.0, 180.0, 90.0});

    ctx.restoreGState();
}

std::array<YOXGateViewBase::Rect, 2> YOXGateViewBase::knobRegions(int knob) const
{
    // Same range as knobValue; any other number gives two empty rectangles.
    if (knob < 0 || knob > 5)
        return {};
    const bool active[6] = {isAttackActive, isReleaseActive, isThresholdActive,
                            isRatioActive,  isGainActive,    isMixActive};
    // Threshold active: scale 1.5 and anchor (329, 94) give x 329 - 67.5 = 261.5, y 26.5, 135 x
    // 135.
    const double scale = active[knob] ? activeScale : restScale;
    const Point anchor = knobAnchors[knob];
    const Rect symbol{anchor.x + knobSymbolRect.x * scale, anchor.y + knobSymbolRect.y * scale,
                      knobSymbolRect.width * scale, knobSymbolRect.height * scale};
    // Only the threshold knob moves something outside its own box, its needle on the meter.
    if (knob != 2)
        return {symbol, Rect{}};
    return {symbol, face_drawing::kMeterOnCanvas};
}
