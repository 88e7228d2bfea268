#pragma once
// The resizing rule every painter of the face uses: fit a design rectangle into the rectangle a
// view hands it, by aspect fit, aspect fill, stretch or centre, and centre the result there.
//
// `ResizingBehavior` and `ResizingBehavior0` are the same four cases under two names (the painters
// declare both; the whole-canvas draws use the second). Both forms of `apply` exist for both:
//   apply(behavior, rect, target)             a pure fit;
//   apply(behavior, rect, target, viewScale)  the same, also storing the two scale factors.
// Widths, heights and minimum coordinates are those of the standardised rectangles. A design
// rectangle of zero width or height gives an infinite or NaN factor: callers never pass one (the
// plug-in frame checks its frame before it fits).
//
// Pure arithmetic: any thread, no allocation. The painters call it on the main thread.

#include "platform/ui/Geometry.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>

enum class ResizingBehavior : std::int64_t
{
    aspectFit = 0,
    aspectFill = 1,
    stretch = 2,
    center = 3
};

enum class ResizingBehavior0 : std::int64_t
{
    aspectFit = 0,
    aspectFill = 1,
    stretch = 2,
    center = 3
};

template <typename Behavior>
concept AnyResizingBehavior =
    std::is_same_v<Behavior, ResizingBehavior> || std::is_same_v<Behavior, ResizingBehavior0>;

// 0 to 3 give the cases above; every other value gives none.
template <AnyResizingBehavior Behavior> std::optional<Behavior> resizingBehaviorFromRaw(std::int64_t raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<Behavior>(raw);
}

template <AnyResizingBehavior Behavior> std::int64_t rawValue(Behavior behavior)
{
    return static_cast<std::int64_t>(behavior);
}

namespace resizing_detail
{

inline platform::ui::Rect fit(std::int64_t behavior, const platform::ui::Rect& rect,
                              const platform::ui::Rect& target, platform::ui::Size* viewScale)
{
    if (rect == target || target == platform::ui::Rect{})
    {
        if (viewScale != nullptr)
            *viewScale = {1.0, 1.0};
        return rect;
    }
    double sx = std::fabs(target.standardWidth() / rect.standardWidth());
    double sy = std::fabs(target.standardHeight() / rect.standardHeight());
    switch (behavior)
    {
    case 0: // aspect fit
        sx = sy = std::fmin(sx, sy);
        break;
    case 1: // aspect fill
        sx = sy = std::fmax(sx, sy);
        break;
    case 3: // centre
        sx = sy = 1.0;
        break;
    default: // stretch
        break;
    }
    if (viewScale != nullptr)
        *viewScale = {sx, sy};
    platform::ui::Rect result = rect.standardized();
    result.width *= sx;
    result.height *= sy;
    result.x = target.minX() + (target.standardWidth() - result.width) / 2.0;
    result.y = target.minY() + (target.standardHeight() - result.height) / 2.0;
    return result;
}

} // namespace resizing_detail

template <AnyResizingBehavior Behavior>
platform::ui::Rect apply(Behavior behavior, const platform::ui::Rect& rect, const platform::ui::Rect& target)
{
    return resizing_detail::fit(rawValue(behavior), rect, target, nullptr);
}

template <AnyResizingBehavior Behavior>
platform::ui::Rect apply(Behavior behavior, const platform::ui::Rect& rect, const platform::ui::Rect& target,
                         platform::ui::Size& viewScale)
{
    return resizing_detail::fit(rawValue(behavior), rect, target, &viewScale);
}
