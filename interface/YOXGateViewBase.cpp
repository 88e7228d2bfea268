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

constexpr double restScale = 1.1;
constexpr double activeScale = 1.5;
constexpr Rect knobSymbolRect{-45.0, -45.0, 90.0, 90.0};
constexpr Rect buttonSymbolRect{-39.0, -16.0, 80.0, 32.0};

// Grows a control about its anchor: the symbol, its clip box and its texts scale together.
void placeControl(GraphicsContext& ctx, Point anchor, bool isActive, const Rect& symbolRect,
                  const std::function<void(const Rect&)>& drawSymbol)
{
    const double scale = isActive ? activeScale : restScale;
    ctx.saveGState();
    ctx.translate(anchor.x, anchor.y);
    ctx.scale(scale, scale);
    ctx.saveGState();
    ctx.clipToRect(symbolRect);
    ctx.translate(symbolRect.x, symbolRect.y);
    drawSymbol(Rect{0.0, 0.0, symbolRect.width, symbolRect.height});
    ctx.restoreGState();
    ctx.restoreGState();
}

} // namespace

void YOXGateViewBase::drawMain(const Rect& frame, ResizingBehavior0 resizing)
{
    GraphicsContext* context = GraphicsContext::current();
    if (context == nullptr)
        return;
    GraphicsContext& ctx = *context;
    face_drawing::beginCanvasFit(ctx, resizing, canvas, frame, viewScale);

    const Color faintMain = colorMain.withAlphaComponent(0.2);
    const Color stereoFill = colorSelected1.withAlphaComponent(0.3);
    const std::optional<Font> labelFont = Font::named("HelveticaNeue-CondensedBold", 10);
    const std::optional<Font> titleFont = Font::named("HelveticaNeue-CondensedBold", 22);

    const bool drawsFixed = layer != Layer::moving;
    if (drawsFixed)
        ctx.strokePath(
            styled(Path::roundedRect({16.5, 19.5, 480.0, 300.0}, 10.0), 3.0, LineCap::round, LineJoin::round),
            colorMain);

    // In the moving layer, the knobs (0 attack ... 5 mix; the threshold needle goes with knob 2)
    // that `onlyKnob` and `skipKnob` leave out are not drawn.
    const auto movingKnobDrawn = [&](int index)
    { return layer != Layer::moving || ((onlyKnob < 0 || onlyKnob == index) && skipKnob != index); };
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
        if (!drawsFixed)
            return;
        placeControl(ctx, anchor, isActive, buttonSymbolRect,
                     [&](const Rect& symbolFrame)
                     { drawSymbolButton(symbolFrame, ResizingBehavior::stretch, isSelected, label); });
    };

    knob({83.0, 94.0}, isAttackActive, valueAttack, "attack", isAttackSelected);
    knob({182.0, 94.0}, isReleaseActive, valueRelease, "release", isReleaseSelected);

    const Rect stereoBox{232.0, 64.0, 49.0, 23.0};
    if (drawsFixed)
    {
        const Path stereoPath =
            styled(Path::roundedRect(stereoBox, 3.0), 1.0, LineCap::round, LineJoin::round);
        ctx.fillPath(stereoPath, stereoFill);
        ctx.strokePath(stereoPath, faintMain);
        face_drawing::drawCenteredTextBox(ctx, "STEREO", stereoBox, labelFont, colorMain);
    }

    knob({329.0, 94.0}, isThresholdActive, valueThreshold, "threshold", isThresholdSelected);
    knob({428.0, 94.0}, isRatioActive, valueRatio, "ratio", isRatioSelected);

    ctx.saveGState();
    ctx.translate(153.0, 242.0);
    ctx.saveGState();
    const Rect meterRect{0.0, -106.0, 206.0, 106.0};
    ctx.clipToRect(meterRect);
    ctx.translate(meterRect.x, meterRect.y);
    if (movingKnobDrawn(2))
        drawSymbolMeter({0.0, 0.0, 206.0, 106.0}, ResizingBehavior::stretch, value1, value2, valueThreshold);
    ctx.restoreGState();
    ctx.restoreGState();

    knob({83.5, 201.5}, isGainActive, valueGain, "gain", isGainSelected);
    knob({428.5, 201.5}, isMixActive, valueMix, "mix", isMixSelected);
    button({87.9, 283.86}, isBypassActive, isBypassSelected, "bypass");
    button({423.9, 281.86}, isAuditionActive, isAuditioSelected, "audition");

    if (drawsFixed)
        face_drawing::drawCenteredTextBox(ctx, "YOX GATE", {153.0, 267.0, 206.0, 30.0}, titleFont, colorMain);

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
