#pragma once
// The view layer's plane geometry: points, sizes, rectangles and affine transforms. They are the
// foundation's (platform/foundation/Geometry.h, where their behaviour is described), named here
// in the view layer's namespace too.

#include "platform/foundation/Geometry.h"

namespace platform::ui
{

using platform::AffineTransform;
using platform::Point;
using platform::Rect;
using platform::Size;

} // namespace platform::ui
