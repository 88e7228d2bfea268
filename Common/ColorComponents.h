#pragma once
// The four components of a colour, each read as it is stored (nothing is clamped or converted).

#include "platform/ui/Color.h"

// Any thread.
inline double redValue(const platform::ui::Color& color)
{
    return color.red;
}
inline double greenValue(const platform::ui::Color& color)
{
    return color.green;
}
inline double blueValue(const platform::ui::Color& color)
{
    return color.blue;
}
inline double alphaValue(const platform::ui::Color& color)
{
    return color.alpha;
}
