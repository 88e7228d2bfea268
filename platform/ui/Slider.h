#pragma once
// A horizontal slider: a value between `minimumValue` and `maximumValue` shown as a thumb on a
// track. The thumb keeps kThumbInset points inside the bounds at both ends and above and below
// (on a slider lower than kThumbDiameter and the two insets it is as tall as fits), so that a
// background colour frames it whole. A touch that begins on the thumb (or within kThumbSlop
// points of it) drags it: the value
// follows the finger's horizontal travel, clamped to the range, and each change sends
// `valueChanged` (continuous), or one `valueChanged` at the lift when not continuous. Touches that
// begin on a slider are not fed to its ancestors' gesture recognisers. Main thread only.

#include "platform/ui/Control.h"

namespace platform::ui
{

class Slider : public Control
{
public:
    static constexpr double kThumbDiameter = 28.0;
    static constexpr double kThumbInset = 3.0;
    static constexpr double kThumbSlop = 10.0;

    explicit Slider(const Rect& frame = Rect{});

    float value() const { return value_; }
    // Clamped to the range; NaN is ignored. Sends no event (as on the platform).
    void setValue(float value);
    float minimumValue() const { return minimum_; }
    float maximumValue() const { return maximum_; }
    // Sets the range (swapped when reversed; NaN ignored) and clamps the value into it.
    void setRange(float minimum, float maximum);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool continuous) { continuous_ = continuous; }

    // The thumb's rectangle in bounds coordinates for the current value.
    Rect thumbRect() const;

    bool takesTouchesFromAncestorRecognizers() const override { return true; }
    void draw(const Rect& rect) override;

protected:
    bool beginTracking(const Touch& touch, const Event* event) override;
    void continueTracking(const Touch& touch, const Event* event) override;
    void endTracking(const Touch& touch, const Event* event) override;

private:
    double thumbDiameter() const;
    // How far the thumb's left edge travels from the minimum to the maximum.
    double trackLength() const;

    float value_ = 0.0f;
    float minimum_ = 0.0f;
    float maximum_ = 1.0f;
    bool continuous_ = true;
    float valueAtDown_ = 0.0f;
    double xAtDown_ = 0.0;
    bool changedWhileTracking_ = false;
};

} // namespace platform::ui
