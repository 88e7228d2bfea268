#pragma once
// The gate face painter: draws the whole face on a fixed 512 x 340 design canvas (outer frame, six
// knobs, the "STEREO" box, the meter scale with its threshold needle, the bypass and audition
// buttons and the title "YOX GATE"), fitted into the rectangle the view passes. It holds the face's
// state (GateFaceState: colours, knob values, active and selected flags), rebuilds the eleven hotspot
// rectangles on every draw and records the scale of the last fit in `viewScale`, so that the view can map
// touches to controls in design units.
//
// Hotspots are rectangles in design units, the same whatever the frame; a point on a shared edge
// belongs only to the hotspot on its right or below (half-open containment).
//
// Drawing goes to the current graphics context (platform::ui::GraphicsContext::current()); with
// none, nothing is drawn and the hotspots and `viewScale` stay as they were. Values are used as
// they are: nothing is clamped, so a knob value outside 0..1 turns the pointer past its end dots.
//
// Main thread only: the gate face view writes the state, draws and reads the results.

#include "interface/ResizingBehavior.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Path.h"

#include <array>
#include <string>
#include <string_view>

// What the gate face painter draws from: its colours, the knobs' values, the active (grown) and
// selected flags of the knobs and buttons, and the meter's two values. Everything of the face that
// the painter's drawings read lives here and nowhere else (the painter's drawing modes only choose
// a part of the picture), so two equal states draw the same picture into the same frame and a
// cache of drawn pictures keys on the state (`==` compares every field; a NaN value never equals).
// A field added to the painter's picture goes here.
struct GateFaceState
{
    using Color = platform::ui::Color;

    Color colorContrast = Color::rgba(0.0, 0.0, 0.0, 1.0);
    Color colorContrastInverted = Color::rgba(1.0, 1.0, 1.0, 1.0);
    Color colorMain = Color::rgba(0.753, 0.753, 0.753, 1.0);
    Color colorSelected1 = Color::rgba(0.76, 0.29, 0.29, 1.0);
    Color colorSelected2 = Color::rgba(0.195, 0.479, 0.75, 1.0);
    Color colorHotspots = Color::rgba(0.652, 0.8, 0.32, 0.198);

    bool isAttackActive = false;
    bool isReleaseActive = false;
    bool isThresholdActive = false;
    bool isRatioActive = false;
    bool isGainActive = false;
    bool isMixActive = false;
    bool isBypassActive = false;
    bool isAuditionActive = false;

    double valueAttack = 0.5;
    double valueRelease = 0.5;
    double valueThreshold = 0.5;
    double valueRatio = 0.5;
    double valueGain = 0.5;
    double valueMix = 0.5;

    bool isAttackSelected = false;
    bool isReleaseSelected = false;
    bool isThresholdSelected = false;
    bool isRatioSelected = false;
    bool isGainSelected = false;
    bool isMixSelected = false;
    bool isBypassSelected = false;
    bool isAuditioSelected = false;

    double value1 = 1.0;
    double value2 = 1.0;

    static constexpr int knobCount = 6;
    // The value of knob `knob` (0 attack, 1 release, 2 threshold, 3 ratio, 4 gain, 5 mix); 0
    // for any other number, which setKnobValue ignores.
    double knobValue(int knob) const;
    void setKnobValue(int knob, double value);

    bool operator==(const GateFaceState&) const = default;
};

// The painter is its state (the fields read as the painter's own: `painter.valueAttack`) plus
// the drawing modes and what a drawing leaves behind (hotspots, viewScale).
class YOXGateViewBase : public GateFaceState
{
public:
    using FaceState = GateFaceState;
    using ResizingBehavior = ::ResizingBehavior;
    using ResizingBehavior0 = ::ResizingBehavior0;
    using Color = platform::ui::Color;
    using Path = platform::ui::Path;
    using Rect = platform::ui::Rect;
    using Size = platform::ui::Size;

    // The design canvas of the whole face.
    static constexpr Rect canvas{0.0, 0.0, 512.0, 340.0};

    // Which part of the face a drawing paints: everything, only what stays put between frames
    // (frame, rings, end dots, labels, stereo box, meter scale, buttons, title: it depends on the
    // colours and the active and selected flags only), or only what moves with the values (the
    // knobs' pointers and value texts, the threshold needle). Fixed then moving paints what
    // `all` paints, in an order that gives the same picture (the two never overlap, except the
    // threshold needle over the pivot, which comes after it either way). One case differs: with
    // two knobs above one another grown at once (attack and gain, ratio and mix), the upper one's
    // value text reaches the lower one's label and lands over it instead of under it.
    enum class Layer
    {
        all,
        fixed,
        moving
    };
    Layer layer = Layer::all;
    // In the moving layer only: draw only this knob (0 attack, 1 release, 2 threshold with the
    // threshold needle, 3 ratio, 4 gain, 5 mix), or all but this one; -1 for none.
    int onlyKnob = -1;
    int skipKnob = -1;

    YOXGateViewBase() = default;

    // Everything the drawings read, as one value.
    const FaceState& faceState() const { return *this; }
    FaceState& faceState() { return *this; }

    // Fits the canvas into `frame`, draws the face and rebuilds the hotspots.
    void drawMain(const Rect& frame = canvas, ResizingBehavior0 resizing = ResizingBehavior0::aspectFit);

    // One knob on its 90 x 90 canvas: ring, pointer at (2 v - 1) x 145 degrees, end dots, label and
    // the value as a whole percentage (halves away from zero; no value text when v x 100 is not
    // finite or does not fit a 64-bit integer).
    void drawSymbolKnob(const Rect& frame = {0.0, 0.0, 90.0, 90.0},
                        ResizingBehavior resizing = ResizingBehavior::aspectFit, double valueKnob = 0.5,
                        std::string_view labelKnob = "parameter", bool isSelected = true);
    // The meter scale on its 206 x 106 canvas: dashed half-dome, pivot, base line and the threshold
    // needle at (2 v - 1) x 90 degrees. valueMeter1 and valueMeter2 do not change the drawing.
    void drawSymbolMeter(const Rect& frame = {0.0, 0.0, 206.0, 106.0},
                         ResizingBehavior resizing = ResizingBehavior::aspectFit, double valueMeter1 = 0.774,
                         double valueMeter2 = 0.799, double valueKnob = 0.5);
    // The history frame on its 390 x 134 canvas (nothing places it on the face).
    void drawSymbolHistory(const Rect& frame = {0.0, 0.0, 390.0, 134.0},
                           ResizingBehavior resizing = ResizingBehavior::aspectFit);
    // A button on its 86 x 38 canvas: rounded outline and label.
    void drawSymbolButton(const Rect& frame = {0.0, 0.0, 86.0, 38.0},
                          ResizingBehavior resizing = ResizingBehavior::aspectFit, bool isSelected = true,
                          std::string_view labelButton = "button");

    // The parts of the design canvas knob `knob` (0 attack ... 5 mix) paints in the moving layer at
    // its present size (active or at rest): its symbol's clip box about its anchor and, for the
    // threshold (2) only, the meter, where its needle is (empty for the others). Both empty for any
    // other number.
    std::array<Rect, 2> knobRegions(int knob) const;

    // The text of a knob's value: v x 100 rounded half away from zero, as a plain integer; empty
    // when it cannot be formed.
    static std::string knobValueText(double valueKnob);

    Path hotspotAttackPath;
    Path hotspotReleasePath;
    Path hotspotThresholdPath;
    Path hotspotRatioPath;
    Path hotspotGainPath;
    Path hotspotMixPath;
    Path hotspotBypassPath;
    Path hotspotAuditionPath;
    Path hotspotCaptionPath;
    Path hotspotModePath;
    Path hotspotMeterPath;

    Size viewScale{0.0, 0.0};
};
