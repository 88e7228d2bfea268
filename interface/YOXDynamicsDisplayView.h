#pragma once
// The dynamics display: the live meter laid over the gate face's dial (same frame as the face,
// transparent, takes no touches). The view controller's meter tick hands it the two gain-reduction
// values and the two output peaks; it asks for a redraw only when one of a pair differs from the
// stored one under exact comparison (NaN never equals, so it redraws every time), and then only of
// the meter's rectangle (the strokes never leave it).
//
// `redrawRequests()` counts the redraws it asked for since creation, whole or of the meter (for
// the tick's guards and benchmarks). Main thread only.

#include "interface/YOXDynamicsDisplayViewBase.h"
#include "platform/ui/Control.h"

#include <cstdint>

class YOXDynamicsDisplayView : public platform::ui::Control
{
public:
    explicit YOXDynamicsDisplayView(const platform::ui::Rect& frame = platform::ui::Rect{});

    YOXDynamicsDisplayViewBase& baseClass() { return baseClass_; }
    const YOXDynamicsDisplayViewBase& baseClass() const { return baseClass_; }

    // Asks for a redraw; the argument is not used.
    void setFocus(bool focus);
    // colorContrast grey 1 - c, colorContrastInverted grey c, colorMain = colorContrast; redraw.
    // The picture does not change (the strokes use neither).
    void setContrast(double contrast);
    // Stored, no redraw (and not drawn).
    void setThresholdValue(float value);
    void setCompressionValues(float value1, float value2);
    void setOutputValues(float value3, float value4);
    // Both needles back to 1.0 (the dots stay); redraw.
    void resetDisplay();

    void draw(const platform::ui::Rect& rect) override;
    void setNeedsDisplay() override;
    std::uint64_t redrawRequests() const { return redrawRequests_; }

private:
    // Stores the pair and asks for a redraw unless both are exactly what is stored.
    void storePair(double& first, double& second, float value1, float value2);

    YOXDynamicsDisplayViewBase baseClass_;
    std::uint64_t redrawRequests_ = 0;
};
