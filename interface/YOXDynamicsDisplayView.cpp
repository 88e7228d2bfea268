#include "interface/YOXDynamicsDisplayView.h"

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

void YOXDynamicsDisplayView::setCompressionValues(float value1, float value2)
{
    const double first = value1;
    const double second = value2;
    if (baseClass_.value1 == first && baseClass_.value2 == second)
        return;
    baseClass_.value1 = first;
    baseClass_.value2 = second;
    setNeedsDisplay();
}

void YOXDynamicsDisplayView::setOutputValues(float value3, float value4)
{
    const double first = value3;
    const double second = value4;
    if (baseClass_.value3 == first && baseClass_.value4 == second)
        return;
    baseClass_.value3 = first;
    baseClass_.value4 = second;
    setNeedsDisplay();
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
    ++redrawRequests_;
    Control::setNeedsDisplay();
}
