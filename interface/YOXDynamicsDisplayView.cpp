/*
 * Passes the meter tick's values and the contrast into the painter and asks for redraws, counting
 * each request. The two pair setters share storePair, which marks only the meter's part of the
 * view. Whole-view requests go through the overridden setNeedsDisplay, so both kinds add to
 * redrawRequests_.
 */
#include "interface/YOXDynamicsDisplayView.h"

#include "interface/FaceDrawing.h"

using platform::ui::Color;

YOXDynamicsDisplayView::YOXDynamicsDisplayView(const platform::ui::Rect& frame) : Control(frame) {}

void YOXDynamicsDisplayView::setFocus(bool /*focus*/)
{
    setNeedsDisplay();
}

void YOXDynamicsDisplayView::setContrast(double contrast)
{
    baseClass_.colorContrast = Color::white(1.0 - contrast, 1.0);
    baseClass_.colorContrastInverted = Color::white(contrast, 1.0);
    baseClass_.colorMain = baseClass_.colorContrast;
    setNeedsDisplay();
}

void YOXDynamicsDisplayView::setThresholdValue(float value)
{
    baseClass_.valueThreshold = static_cast<double>(value);
}

void YOXDynamicsDisplayView::storePair(double& first, double& second, float value1, float value2)
{
    // Each float is widened to double and compared exactly. A NaN, stored or given, never compares
    // equal, so it always causes a redraw.
    if (first == static_cast<double>(value1) && second == static_cast<double>(value2))
        return;
    first = value1;
    second = value2;
    // The strokes never leave the meter: only it is drawn again.
    ++redrawRequests_;
    // The meter's canvas rectangle is mapped to the view with the same canvas and aspect fit that
    // draw hands to drawMain, so the marked part covers what the strokes occupy.
    setNeedsDisplayInRect(face_drawing::canvasPartInView(
        YOXDynamicsDisplayViewBase::meterOnCanvas, YOXDynamicsDisplayViewBase::ResizingBehavior0::aspectFit,
        YOXDynamicsDisplayViewBase::canvas, bounds()));
}

void YOXDynamicsDisplayView::setCompressionValues(float value1, float value2)
{
    storePair(baseClass_.value1, baseClass_.value2, value1, value2);
}

void YOXDynamicsDisplayView::setOutputValues(float value3, float value4)
{
    storePair(baseClass_.value3, baseClass_.value4, value3, value4);
}

void YOXDynamicsDisplayView::resetDisplay()
{
    baseClass_.value1 = 1.0;
    baseClass_.value2 = 1.0;
    setNeedsDisplay();
}

void YOXDynamicsDisplayView::draw(const platform::ui::Rect& /*rect*/)
{
    if (isHidden())
        return;
    baseClass_.drawMain(bounds(), YOXDynamicsDisplayViewBase::ResizingBehavior0::aspectFit);
}

void YOXDynamicsDisplayView::setNeedsDisplay()
{
    // setFocus, setContrast and resetDisplay call this override, so their whole-view redraws are
    // counted too, just before being forwarded.
    ++redrawRequests_;
    Control::setNeedsDisplay();
}
