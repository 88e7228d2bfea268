#pragma once
// Names of the easing curves an Animator can follow. The raw value of a case is its position;
// EASING_easeLast closes the list and selects the linear curve, like EASING_easeNone.

#include <cstdint>
#include <optional>

enum class EnumEasing : int64_t
{
    EASING_easeNone = 0,
    EASING_easeInQuad,
    EASING_easeOutQuad,
    EASING_easeInOutQuad,
    EASING_easeOutInQuad,
    EASING_easeInCubic,
    EASING_easeOutCubic,
    EASING_easeInOutCubic,
    EASING_easeOutInCubic,
    EASING_easeInQuart,
    EASING_easeOutQuart,
    EASING_easeInOutQuart,
    EASING_easeOutInQuart,
    EASING_easeInQuint,
    EASING_easeOutQuint,
    EASING_easeInOutQuint,
    EASING_easeOutInQuint,
    EASING_easeInSine,
    EASING_easeOutSine,
    EASING_easeInOutSine,
    EASING_easeOutInSine,
    EASING_easeInExpo,
    EASING_easeOutExpo,
    EASING_easeInOutExpo,
    EASING_easeOutInExpo,
    EASING_easeInCirc,
    EASING_easeOutCirc,
    EASING_easeInOutCirc,
    EASING_easeOutInCirc,
    EASING_easeInElastic,
    EASING_easeOutElastic,
    EASING_easeInOutElastic,
    EASING_easeOutInElastic,
    EASING_easeInBack,
    EASING_easeOutBack,
    EASING_easeInOutBack,
    EASING_easeOutInBack,
    EASING_easeInBounce,
    EASING_easeOutBounce,
    EASING_easeInOutBounce,
    EASING_easeOutInBounce,
    EASING_easeLast,
};

// Number of cases, EASING_easeLast included.
inline constexpr int64_t kEasingCaseCount = static_cast<int64_t>(EnumEasing::EASING_easeLast) + 1;

// Any thread. The raw value (0 to 41) of a case.
constexpr int64_t rawValue(EnumEasing type)
{
    return static_cast<int64_t>(type);
}

// Any thread. The case of a raw value; no value outside 0 to 41.
constexpr std::optional<EnumEasing> easingFromRaw(int64_t raw)
{
    if (raw < 0 || raw >= kEasingCaseCount)
        return std::nullopt;
    return static_cast<EnumEasing>(raw);
}
