#pragma once
// The dynamics display's painter: two needles (the two gates' gain reduction) and two dots on the
// rim of the dial (the two output peaks), drawn on the face's 512 x 340 design canvas exactly over
// the gate face's meter dial, and nothing else (the rest of the canvas stays untouched).
//
// A value v turns its stroke by (2 v - 1) x 90 degrees (0 points left, 0.5 up, 1 right; values are
// not clamped, whatever leaves the meter rectangle (153, 136)-(359, 242) is clipped). The three
// contrast colours are kept but not drawn; `valueThreshold` is handed on and not drawn either.
//
// Drawing goes to the current graphics context; with none, nothing happens. Main thread only.

#include "interface/FaceDrawing.h"
#include "interface/ResizingBehavior.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

class YOXDynamicsDisplayViewBase
{
public:
    using ResizingBehavior = ::ResizingBehavior;
    using ResizingBehavior0 = ::ResizingBehavior0;
    using Color = platform::ui::Color;
    using Rect = platform::ui::Rect;

    static constexpr Rect canvas{0.0, 0.0, 512.0, 340.0};
    // The meter symbol's rectangle on the canvas, and its own canvas.
    static constexpr Rect meterOnCanvas = face_drawing::kMeterOnCanvas;
    static constexpr Rect meterCanvas{0.0, 0.0, 206.0, 106.0};

    // Fits the canvas into `frame` (writing viewScale) and draws the meter strokes.
    void drawMain(const Rect& frame = canvas, ResizingBehavior0 resizing = ResizingBehavior0::aspectFit);
    // The four strokes on the meter's 206 x 106 canvas fitted into `frame`. valueKnob is not drawn.
    void drawSymbolMeter(const Rect& frame = meterCanvas,
                         ResizingBehavior resizing = ResizingBehavior::aspectFit, double valueMeter1 = 1.0,
                         double valueMeter2 = 1.0, double valueMeter3 = 0.0, double valueMeter4 = 0.0,
                         double valueKnob = 0.5);

    Color colorContrast = Color::rgba(0.0, 0.0, 0.0, 1.0);
    Color colorContrastInverted = Color::rgba(1.0, 1.0, 1.0, 1.0);
    Color colorMain = Color::rgba(0.753, 0.753, 0.753, 1.0);
    Color colorSelected1 = Color::rgba(0.76, 0.29, 0.29, 1.0);
    Color colorSelected2 = Color::rgba(0.195, 0.479, 0.75, 1.0);
    double value1 = 1.0;
    double value2 = 1.0;
    double value3 = 0.0;
    double value4 = 0.0;
    double valueThreshold = 0.5;
    platform::ui::Size viewScale{0.0, 0.0};
};
