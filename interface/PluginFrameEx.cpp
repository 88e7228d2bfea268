/*
 * On each draw, copies the view's settings into its painter and has it draw, so the painter always
 * draws the latest values.
 */
#include "interface/PluginFrameEx.h"

PluginFrameEx::PluginFrameEx(const platform::ui::Rect& frame) : Control(frame) {}

void PluginFrameEx::draw(const platform::ui::Rect& rect)
{
    baseClass_.contrast = static_cast<double>(contrast_);
    baseClass_.mainColor = mainColor_;
    baseClass_.draw(rect, PluginFrameBaseEx::ResizingBehavior::aspectFit);
}
