#pragma once
// A rectangle in double precision: origin and size. A negative size is allowed; the standardised
// accessors give the smallest corner and the non-negative extent.

#include <cmath>

namespace platform
{

struct Rect
{
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    double minX() const { return width < 0.0 ? x + width : x; }
    double minY() const { return height < 0.0 ? y + height : y; }
    double standardWidth() const { return std::fabs(width); }
    double standardHeight() const { return std::fabs(height); }

    bool operator==(const Rect&) const = default;
};

} // namespace platform
