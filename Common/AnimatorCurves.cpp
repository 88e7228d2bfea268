// The easing curves of Animator, in their four-argument form: t = currentFrame, b = sourceValue,
// c = amount, d = numFrames. Frames are converted to float first and everything after that is
// 32-bit float arithmetic with float constants (the build forbids FMA contraction), so the values
// are the same on every processor.

#include "Common/Animator.h"

#include <cmath>

namespace
{

// π rounded to float, used by the sine curves and elasticWave().
constexpr float kPi = 3.14159274f;

// Back overshoot; the in-out curve uses the larger one.
constexpr float kBack = 1.70158f;
// The product is formed in float at compile time, so every build uses the same constant.
constexpr float kBackInOut = 1.70158f * 1.525f;

// Bounce parabola and its breakpoints and offsets, as float quotients.
constexpr float kBounceM = 7.5625f;
// Each parabola reaches 1 at its edges: kBounceM is 2.75 squared, so at u = 1/2.75 the first gives
// 7.5625 × (1/2.75)² = 1, and the second, with q = -0.5/2.75, gives 0.25 + 0.75 = 1.
constexpr float kBounceEdge1 = 1.0f / 2.75f;
constexpr float kBounceEdge2 = 2.0f / 2.75f;
constexpr float kBounceEdge3 = 2.5f / 2.75f;
// Each offset is the middle of its segment (1.5/2.75 lies between 1/2.75 and 2/2.75), where that
// parabola takes its smallest value: 0.75, 0.9375 or 0.984375.
constexpr float kBounceOffset1 = 1.5f / 2.75f;
constexpr float kBounceOffset2 = 2.25f / 2.75f;
constexpr float kBounceOffset3 = 2.625f / 2.75f;

// Elastic periods, in frames once multiplied by d.
constexpr float kElasticPeriod = 0.3f;
// For a 10-frame run the period is 3 frames in the in and out curves and 4.5 in the in-out curve.
constexpr float kElasticPeriodInOut = 0.3f * 1.5f;

// Every curve converts here before any arithmetic, so frame numbers above 2^24 are rounded.
float f(int64_t frame)
{
    return static_cast<float>(frame);
}

// Normalised time of the in-out curves: t / (d / 2) with the half in float.
float halfTime(float t, float d)
{
    // Example: t = 3 and d = 10 give 0.6; the in-out curves treat w < 1 as the first half and
    // reach w = 2 at the last frame.
    return t / (d / 2.0f);
}

float elasticWave(float q, float d, float p)
{
    // The phase puts a zero of the sine where q × d equals p / 4, for example 0.75 frames when p =
    // 3.
    const float s = p / 4.0f;
    return std::sin((q * d - s) * 2.0f * kPi / p);
}

} // namespace

float Animator::ease(EnumEasing type, int64_t currentFrame, float sourceValue, float amount,
                     int64_t numFrames)
{
    // A call through a pointer to a virtual member dispatches virtually, so a subclass override of
    // the selected curve is used.
    return (this->*curveFor(type))(currentFrame, sourceValue, amount, numFrames);
}

Animator::Curve Animator::curveFor(EnumEasing type)
{
    static constexpr Curve kCurves[kEasingCaseCount] = {
        &Animator::easeNone,        &Animator::easeInQuad,       &Animator::easeOutQuad,
        &Animator::easeInOutQuad,   &Animator::easeOutInQuad,    &Animator::easeInCubic,
        &Animator::easeOutCubic,    &Animator::easeInOutCubic,   &Animator::easeOutInCubic,
        &Animator::easeInQuart,     &Animator::easeOutQuart,     &Animator::easeInOutQuart,
        &Animator::easeOutInQuart,  &Animator::easeInQuint,      &Animator::easeOutQuint,
        &Animator::easeInOutQuint,  &Animator::easeOutInQuint,   &Animator::easeInSine,
        &Animator::easeOutSine,     &Animator::easeInOutSine,    &Animator::easeOutInSine,
        &Animator::easeInExpo,      &Animator::easeOutExpo,      &Animator::easeInOutExpo,
        &Animator::easeOutInExpo,   &Animator::easeInCirc,       &Animator::easeOutCirc,
        &Animator::easeInOutCirc,   &Animator::easeOutInCirc,    &Animator::easeInElastic,
        &Animator::easeOutElastic,  &Animator::easeInOutElastic, &Animator::easeOutInElastic,
        &Animator::easeInBack,      &Animator::easeOutBack,      &Animator::easeInOutBack,
        &Animator::easeOutInBack,   &Animator::easeInBounce,     &Animator::easeOutBounce,
        &Animator::easeInOutBounce, &Animator::easeOutInBounce,  &Animator::easeNone, // easeLast
    };
    const int64_t raw = rawValue(type);
    // A raw value outside the table gets the linear curve instead of reading past the array.
    return (raw >= 0 && raw < kEasingCaseCount) ? kCurves[raw] : &Animator::easeNone;
}

// Out-in curves: the out curve over the first half, the in curve over the second, with an integer
// half; an odd numFrames puts the middle frame in the second half, at in-frame -1. Calls through
// the member pointers dispatch virtually, so overridden halves are used.
float Animator::outIn(Curve out, Curve in, int64_t t, float b, float c, int64_t d)
{
    // Example with d = 10: frame 3 evaluates the out curve at frame 6 over amount c/2, and frame 7
    // evaluates the in curve at frame 4, starting from b + c/2.
    if (t < d / 2)
        return (this->*out)(2 * t, b, c / 2.0f, d);
    return (this->*in)(2 * t - d, b + c / 2.0f, c / 2.0f, d);
}

float Animator::easeNone(int64_t t, float b, float c, int64_t d)
{
    // Example: t = 3, d = 12, c = 10 and b = 0 give 2.5.
    return c * f(t) / f(d) + b;
}

// Quadratic.

float Animator::easeInQuad(int64_t t, float b, float c, int64_t d)
{
    const float u = f(t) / f(d);
    return c * u * u + b;
}

float Animator::easeOutQuad(int64_t t, float b, float c, int64_t d)
{
    const float u = f(t) / f(d);
    return -c * u * (u - 2.0f) + b;
}

float Animator::easeInOutQuad(int64_t t, float b, float c, int64_t d)
{
    const float w = halfTime(f(t), f(d));
    if (w < 1.0f)
        return c / 2.0f * w * w + b;
    // At w = 1 this gives b + c/2, matching the first half; at w = 2 it gives b + c.
    return -c / 2.0f * ((w - 1.0f) * (w - 3.0f) - 1.0f) + b;
}

float Animator::easeOutInQuad(int64_t t, float b, float c, int64_t d)
{
    return outIn(&Animator::easeOutQuad, &Animator::easeInQuad, t, b, c, d);
}

// Cubic.

float Animator::easeInCubic(int64_t t, float b, float c, int64_t d)
{
    const float u = f(t) / f(d);
    return c * u * u * u + b;
}

float Animator::easeOutCubic(int64_t t, float b, float c, int64_t d)
{
    // q runs from -1 to 0, so the result goes from b to b + c.
    const float q = f(t) / f(d) - 1.0f;
    return c * (q * q * q + 1.0f) + b;
}

float Animator::easeInOutCubic(int64_t t, float b, float c, int64_t d)
{
    const float w = halfTime(f(t), f(d));
    if (w < 1.0f)
        return c / 2.0f * w * w * w + b;
    const float q = w - 2.0f;
    // q runs from -1 to 0 over the second half, giving c/2 × (-1 + 2) = c/2 at the middle and c at
    // the end.
    return c / 2.0f * (q * q * q + 2.0f) + b;
}

float Animator::easeOutInCubic(int64_t t, float b, float c, int64_t d)
{
    return outIn(&Animator::easeOutCubic, &Animator::easeInCubic, t, b, c, d);
}

// Quartic.

float Animator::easeInQuart(int64_t t, float b, float c, int64_t d)
{
    const float u = f(t) / f(d);
    return c * u * u * u * u + b;
}

float Animator::easeOutQuart(int64_t t, float b, float c, int64_t d)
{
    const float q = f(t) / f(d) - 1.0f;
    return -c * (q * q * q * q - 1.0f) + b;
}

float Animator::easeInOutQuart(int64_t t, float b, float c, int64_t d)
{
    const float w = halfTime(f(t), f(d));
    if (w < 1.0f)
        return c / 2.0f * w * w * w * w + b;
    const float q = w - 2.0f;
    return -c / 2.0f * (q * q * q * q - 2.0f) + b;
}

float Animator::easeOutInQuart(int64_t t, float b, float c, int64_t d)
{
    return outIn(&Animator::easeOutQuart, &Animator::easeInQuart, t, b, c, d);
}

// Quintic.

float Animator::easeInQuint(int64_t t, float b, float c, int64_t d)
{
    const float u = f(t) / f(d);
    return c * u * u * u * u * u + b;
}

float Animator::easeOutQuint(int64_t t, float b, float c, int64_t d)
{
    const float q = f(t) / f(d) - 1.0f;
    return c * (q * q * q * q * q + 1.0f) + b;
}

float Animator::easeInOutQuint(int64_t t, float b, float c, int64_t d)
{
    const float w = halfTime(f(t), f(d));
    if (w < 1.0f)
        return c / 2.0f * w * w * w * w * w + b;
    const float q = w - 2.0f;
    return c / 2.0f * (q * q * q * q * q + 2.0f) + b;
}

float Animator::easeOutInQuint(int64_t t, float b, float c, int64_t d)
{
    return outIn(&Animator::easeOutQuint, &Animator::easeInQuint, t, b, c, d);
}

// Sine.

float Animator::easeInSine(int64_t t, float b, float c, int64_t d)
{
    const float u = f(t) / f(d);
    // At u = 0 the cosine is 1 and the result is b; adding c turns the falling cosine into a rise.
    return -c * std::cos(u * kPi / 2.0f) + c + b;
}

float Animator::easeOutSine(int64_t t, float b, float c, int64_t d)
{
    const float u = f(t) / f(d);
    return c * std::sin(u * kPi / 2.0f) + b;
}

float Animator::easeInOutSine(int64_t t, float b, float c, int64_t d)
{
    // One half cosine spans the whole run; at t = d/2 the cosine is near 0, giving about b + c/2.
    return -c / 2.0f * (std::cos(kPi * f(t) / f(d)) - 1.0f) + b;
}

float Animator::easeOutInSine(int64_t t, float b, float c, int64_t d)
{
    return outIn(&Animator::easeOutSine, &Animator::easeInSine, t, b, c, d);
}

// Exponential: the ends are exact by explicit tests.

float Animator::easeInExpo(int64_t t, float b, float c, int64_t d)
{
    // Without this test t = 0 would give b + c/1024, since 2^(10 × -1) = 1/1024.
    if (f(t) == 0.0f)
        return b;
    const float u = f(t) / f(d);
    return c * std::pow(2.0f, 10.0f * (u - 1.0f)) + b;
}

float Animator::easeOutExpo(int64_t t, float b, float c, int64_t d)
{
    // Without this test the last frame would give b + c × (1 - 1/1024).
    if (f(t) == f(d))
        return b + c;
    const float u = f(t) / f(d);
    return c * (1.0f - std::pow(2.0f, -10.0f * u)) + b;
}

float Animator::easeInOutExpo(int64_t t, float b, float c, int64_t d)
{
    if (f(t) == 0.0f)
        return b;
    if (f(t) == f(d))
        return b + c;
    const float w = halfTime(f(t), f(d));
    if (w < 1.0f)
        return c / 2.0f * std::pow(2.0f, 10.0f * (w - 1.0f)) + b;
    // At w = 1 this gives c/2 × (2 - 1) = c/2, meeting the first half, which also gives c/2 there.
    return c / 2.0f * (2.0f - std::pow(2.0f, -10.0f * (w - 1.0f))) + b;
}

float Animator::easeOutInExpo(int64_t t, float b, float c, int64_t d)
{
    return outIn(&Animator::easeOutExpo, &Animator::easeInExpo, t, b, c, d);
}

// Circular.

float Animator::easeInCirc(int64_t t, float b, float c, int64_t d)
{
    const float u = f(t) / f(d);
    // At u = 0 the square root is 1 and the result b; at u = 1 it is 0 and the result b + c.
    return -c * (std::sqrt(1.0f - u * u) - 1.0f) + b;
}

float Animator::easeOutCirc(int64_t t, float b, float c, int64_t d)
{
    const float q = f(t) / f(d) - 1.0f;
    return c * std::sqrt(1.0f - q * q) + b;
}

float Animator::easeInOutCirc(int64_t t, float b, float c, int64_t d)
{
    const float w = halfTime(f(t), f(d));
    if (w < 1.0f)
        return -c / 2.0f * (std::sqrt(1.0f - w * w) - 1.0f) + b;
    const float q = w - 2.0f;
    return c / 2.0f * (std::sqrt(1.0f - q * q) + 1.0f) + b;
}

float Animator::easeOutInCirc(int64_t t, float b, float c, int64_t d)
{
    return outIn(&Animator::easeOutCirc, &Animator::easeInCirc, t, b, c, d);
}

// Elastic: amplitude c, period p, phase p / 4; the ends are exact by explicit tests.

float Animator::easeInElastic(int64_t t, float b, float c, int64_t d)
{
    if (f(t) == 0.0f)
        return b;
    const float u = f(t) / f(d);
    if (u == 1.0f)
        return b + c;
    // Example with d = 10: p = 3 frames and the phase is 0.75 frames, while 2^(10q) grows toward 1
    // as q = u - 1 nears 0.
    const float p = kElasticPeriod * f(d);
    const float q = u - 1.0f;
    return -(c * std::pow(2.0f, 10.0f * q) * elasticWave(q, f(d), p)) + b;
}

float Animator::easeOutElastic(int64_t t, float b, float c, int64_t d)
{
    if (f(t) == 0.0f)
        return b;
    const float u = f(t) / f(d);
    if (u == 1.0f)
        return b + c;
    const float p = kElasticPeriod * f(d);
    // The factor 2^(-10u) shrinks the wave, which swings around b + c.
    return c * std::pow(2.0f, -10.0f * u) * elasticWave(u, f(d), p) + c + b;
}

float Animator::easeInOutElastic(int64_t t, float b, float c, int64_t d)
{
    if (f(t) == 0.0f)
        return b;
    const float w = halfTime(f(t), f(d));
    // t == d gives exactly 2, because d/2 and the quotient are exact in float.
    if (w == 2.0f)
        return b + c;
    const float p = kElasticPeriodInOut * f(d);
    const float q = w - 1.0f;
    // 2^(10q) in the first half and 2^(-10q) in the second both peak at q = 0, so the largest
    // swing is at the middle of the run.
    if (w < 1.0f)
        return -0.5f * (c * std::pow(2.0f, 10.0f * q) * elasticWave(q, f(d), p)) + b;
    return c * std::pow(2.0f, -10.0f * q) * elasticWave(q, f(d), p) * 0.5f + c + b;
}

// Reaches its halves through the (overridable) out and in curves.
float Animator::easeOutInElastic(int64_t t, float b, float c, int64_t d)
{
    return outIn(&Animator::easeOutElastic, &Animator::easeInElastic, t, b, c, d);
}

// Back: overshoots by kBack (kBackInOut in the in-out curve).

float Animator::easeInBack(int64_t t, float b, float c, int64_t d)
{
    const float u = f(t) / f(d);
    // The curve dips below b first: at u = 0.5 the factor is 0.25 × (2.70158 × 0.5 - 1.70158) ≈
    // -0.088, giving about b - 0.088c.
    return c * u * u * ((kBack + 1.0f) * u - kBack) + b;
}

float Animator::easeOutBack(int64_t t, float b, float c, int64_t d)
{
    const float q = f(t) / f(d) - 1.0f;
    // At u = 0, q = -1 gives 1 × (-2.70158 + 1.70158) + 1 = 0, so the result is b.
    return c * (q * q * ((kBack + 1.0f) * q + kBack) + 1.0f) + b;
}

float Animator::easeInOutBack(int64_t t, float b, float c, int64_t d)
{
    const float w = halfTime(f(t), f(d));
    if (w < 1.0f)
        return c / 2.0f * (w * w * ((kBackInOut + 1.0f) * w - kBackInOut)) + b;
    const float q = w - 2.0f;
    // Each half uses the larger constant kBackInOut over its half amount c/2.
    return c / 2.0f * (q * q * ((kBackInOut + 1.0f) * q + kBackInOut) + 2.0f) + b;
}

// Reaches its halves through the (overridable) out and in curves.
float Animator::easeOutInBack(int64_t t, float b, float c, int64_t d)
{
    return outIn(&Animator::easeOutBack, &Animator::easeInBack, t, b, c, d);
}

// Bounce: four parabolas; a value exactly on a breakpoint belongs to the next one. The in and
// in-out curves form their frame arguments in float and truncate them toward zero.

float Animator::easeOutBounce(int64_t t, float b, float c, int64_t d)
{
    const float u = f(t) / f(d);
    // Example: u = 0.5 lies in the second segment; q = -0.125/2.75 gives 7.5625 × q² = 0.015625,
    // so the value is b + 0.765625c.
    if (u < kBounceEdge1)
        return c * (kBounceM * u * u) + b;
    if (u < kBounceEdge2)
    {
        const float q = u - kBounceOffset1;
        return c * (kBounceM * q * q + 0.75f) + b;
    }
    if (u < kBounceEdge3)
    {
        const float q = u - kBounceOffset2;
        return c * (kBounceM * q * q + 0.9375f) + b;
    }
    const float q = u - kBounceOffset3;
    return c * (kBounceM * q * q + 0.984375f) + b;
}

float Animator::easeInBounce(int64_t t, float b, float c, int64_t d)
{
    // Mirrors easeOutBounce in time and value: d = 10 and t = 5 give frame 5 and c - 0.765625c =
    // 0.234375c above b.
    const auto frame = static_cast<int64_t>(f(d) - f(t));
    return c - easeOutBounce(frame, 0.0f, c, static_cast<int64_t>(f(d))) + b;
}

float Animator::easeInOutBounce(int64_t t, float b, float c, int64_t d)
{
    const auto frames = static_cast<int64_t>(f(d));
    // At the middle frame of an even run (d = 10, t = 5) this test fails, and the out half at
    // frame 0 gives exactly b + c/2.
    if (f(t) < f(d) / 2.0f)
        return easeInBounce(static_cast<int64_t>(2.0f * f(t)), 0.0f, c, frames) * 0.5f + b;
    return easeOutBounce(static_cast<int64_t>(2.0f * f(t) - f(d)), 0.0f, c, frames) * 0.5f + c * 0.5f + b;
}

float Animator::easeOutInBounce(int64_t t, float b, float c, int64_t d)
{
    // easeOutBounce and easeInBounce are not virtual, so both halves are always this class's own.
    return outIn(&Animator::easeOutBounce, &Animator::easeInBounce, t, b, c, d);
}
