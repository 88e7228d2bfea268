#pragma once
// The plug-in frame's painter: a rounded rectangle, corner radius 4, inset by 2 units on every side
// of the drawing rectangle, filled with the grey `contrast` (no outline). `mainColor` is carried
// but not drawn.
//
// A drawing rectangle that is empty or not finite draws nothing and leaves `viewScale` as it was
// (its fit would divide by zero); one less than 4 units wide or high leaves no inside to fill and
// draws nothing either. Drawing goes to the current graphics context; with none, nothing happens.
//
// Main thread only.

#include "interface/ResizingBehavior.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

class PluginFrameBaseEx
{
public:
    using ResizingBehavior = ::ResizingBehavior;

    void draw(const platform::ui::Rect& frame = {0.0, 0.0, 512.0, 384.0},
              ResizingBehavior resizing = ResizingBehavior::aspectFit);

    double contrast = 0.25;
    platform::ui::Color mainColor = platform::ui::Color::lightGray();
    platform::ui::Size viewScale{1.0, 1.0};
};
