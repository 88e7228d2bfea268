// The 41 easing curves evaluated through the animator that owns them.

#include "Common/Animator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using E = EnumEasing;

// Opens the curve evaluator to the tests.
struct CurveProbe : Animator
{
    using Animator::ease;
};

// Evaluates the curve at every frame from 0 to d inclusive, so d frames give d+1 values, with the
// first and last at the ends of the run.
std::vector<float> curveValues(E type, float b, float c, int64_t d)
{
    CurveProbe probe;
    std::vector<float> values;
    for (int64_t t = 0; t <= d; ++t)
        values.push_back(probe.ease(type, t, b, c, d));
    return values;
}

// Builds every case from raw values 0 to kEasingCaseCount-1, easeLast included.
std::vector<E> allCases()
{
    std::vector<E> cases;
    for (int64_t raw = 0; raw < kEasingCaseCount; ++raw)
        cases.push_back(*easingFromRaw(raw));
    return cases;
}

// Labels a failure by the case's raw value.
std::string nameOf(E type)
{
    return "raw value " + std::to_string(rawValue(type));
}

// True for the two raw-value ranges from in-expo to out-in-expo and from in-elastic to
// out-in-elastic, whose ends are checked for exact equality. Every other curve only has to come
// within 1e-5.
bool hasExactEnds(E type)
{
    const int64_t raw = rawValue(type);
    const bool expo = raw >= rawValue(E::EASING_easeInExpo) && raw <= rawValue(E::EASING_easeOutInExpo);
    const bool elastic =
        raw >= rawValue(E::EASING_easeInElastic) && raw <= rawValue(E::EASING_easeOutInElastic);
    return expo || elastic;
}

} // namespace

// Raw values 0 to 41 map to cases, so there are 42 cases, the last being easeLast; -1 and 42 give
// no value.
TEST(EnumEasing, RawValuesZeroToFortyOneAreCasesAndOthersAreNot)
{
    EXPECT_EQ(easingFromRaw(0), E::EASING_easeNone);
    EXPECT_EQ(easingFromRaw(21), E::EASING_easeInExpo);
    EXPECT_EQ(easingFromRaw(22), E::EASING_easeOutExpo);
    EXPECT_EQ(easingFromRaw(40), E::EASING_easeOutInBounce);
    EXPECT_EQ(easingFromRaw(41), E::EASING_easeLast);
    EXPECT_FALSE(easingFromRaw(42).has_value());
    EXPECT_FALSE(easingFromRaw(-1).has_value());
    EXPECT_EQ(kEasingCaseCount, 42);
}

// Linear over 4 frames from 0 to 1 steps by 0.25, and easeLast gives exactly the same values.
TEST(EasingCurves, LastCaseSelectsTheLinearCurve)
{
    EXPECT_EQ(curveValues(E::EASING_easeLast, 0.0f, 1.0f, 4), curveValues(E::EASING_easeNone, 0.0f, 1.0f, 4));
    EXPECT_EQ(curveValues(E::EASING_easeNone, 0.0f, 1.0f, 4),
              (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
}

// These values are exact binary fractions, so plain equality is used. For example, out-quart at
// frame 1 of 4 is 1 - (3/4)^4 = 1 - 81/256 = 175/256 = 0.68359375.
TEST(EasingCurves, DyadicSequencesAreExact)
{
    struct Case
    {
        E type;
        int64_t frames;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {E::EASING_easeOutQuart, 4, {0.0f, 0.68359375f, 0.9375f, 0.99609375f, 1.0f}},
        {E::EASING_easeInOutExpo, 4, {0.0f, 0.015625f, 0.5f, 0.984375f, 1.0f}},
        {E::EASING_easeOutInQuad, 4, {0.0f, 0.375f, 0.5f, 0.625f, 1.0f}},
        {E::EASING_easeInQuad, 4, {0.0f, 0.0625f, 0.25f, 0.5625f, 1.0f}},
        {E::EASING_easeInOutCubic, 4, {0.0f, 0.0625f, 0.5f, 0.9375f, 1.0f}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(curveValues(c.type, 0.0f, 1.0f, c.frames), c.expected) << nameOf(c.type);
}

// Over 5 frames the integer half is 2, and frames 2 and 3 both give 0.52, so the middle value
// repeats.
TEST(EasingCurves, OutInCurvesUseAnIntegerHalfSoAnOddMiddleFrameRepeats)
{
    const auto values = curveValues(E::EASING_easeOutInQuad, 0.0f, 1.0f, 5);
    const std::vector<float> expected = {0.0f, 0.32f, 0.52f, 0.52f, 0.68f, 1.0f};
    ASSERT_EQ(values.size(), expected.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_FLOAT_EQ(values[i], expected[i]) << "frame " << i;
    EXPECT_EQ(values[2], values[3]);
}

// With source 2 and amount 3, frame 0 must give 2 and frame d must give 5 for every curve and
// every length tried.
TEST(EasingCurves, EveryCurveStartsAtTheSourceAndEndsAtTheDestination)
{
    const float b = 2.0f;
    const float c = 3.0f;
    for (const E type : allCases())
    {
        for (const int64_t d : {2, 3, 4, 5, 7, 10, 60})
        {
            CurveProbe probe;
            const float first = probe.ease(type, 0, b, c, d);
            const float last = probe.ease(type, d, b, c, d);
            if (hasExactEnds(type))
            {
                EXPECT_EQ(first, b) << nameOf(type) << " d=" << d;
                EXPECT_EQ(last, b + c) << nameOf(type) << " d=" << d;
            }
            else
            {
                EXPECT_NEAR(first, b, 1e-5f) << nameOf(type) << " d=" << d;
                EXPECT_NEAR(last, b + c, 1e-5f) << nameOf(type) << " d=" << d;
            }
        }
    }
}

// Frame 0 of the exponential in-curve must equal the source exactly, with no small offset above
// it.
TEST(EasingCurves, ExponentialInStartsAtTheSourceItselfNotAThousandthAbove)
{
    CurveProbe probe;
    EXPECT_EQ(probe.ease(E::EASING_easeInExpo, 0, 0.0f, 1.0f, 10), 0.0f);
}

// With an amount of 0, every curve stays exactly at the source on every frame.
TEST(EasingCurves, ZeroAmountStaysAtTheSourceOnEveryFrame)
{
    for (const E type : allCases())
        for (const int64_t d : {1, 2, 5, 9})
            for (const float v : curveValues(type, 2.5f, 0.0f, d))
                EXPECT_EQ(v, 2.5f) << nameOf(type) << " d=" << d;
}

// Swapping the amount from 1 to -1 must negate each value exactly, including at odd lengths like 5
// and 13.
TEST(EasingCurves, NegativeAmountMirrorsEveryCurveExactly)
{
    for (const E type : allCases())
    {
        for (const int64_t d : {1, 4, 5, 13})
        {
            const auto up = curveValues(type, 0.0f, 1.0f, d);
            const auto down = curveValues(type, 0.0f, -1.0f, d);
            for (std::size_t i = 0; i < up.size(); ++i)
                EXPECT_EQ(down[i], -up[i]) << nameOf(type) << " d=" << d << " frame " << i;
        }
    }
}

// Reference values are computed in double precision with source 0 and amount 1, so each expected
// value is the curve's fraction itself. The curve must match within 2e-6. k is the back curves'
// constant, and kk is k scaled by 1.525 for the in-out back case.
TEST(EasingCurves, InteriorValuesFollowTheFormulas)
{
    const double pi = 3.14159265358979;
    const double k = 1.70158;
    const double kk = 1.70158 * 1.525;
    // Piecewise bounce reference: one parabola per segment, split at 1, 2 and 2.5 over 2.75. The
    // in, in-out and out-in bounce cases below are built from it.
    auto outBounce = [](double u)
    {
        const double m = 7.5625;
        if (u < 1 / 2.75)
            return m * u * u;
        if (u < 2 / 2.75)
            return m * (u - 1.5 / 2.75) * (u - 1.5 / 2.75) + 0.75;
        if (u < 2.5 / 2.75)
            return m * (u - 2.25 / 2.75) * (u - 2.25 / 2.75) + 0.9375;
        return m * (u - 2.625 / 2.75) * (u - 2.625 / 2.75) + 0.984375;
    };
    struct Case
    {
        E type;
        int64_t t;
        int64_t d;
        double expected; // source 0, amount 1
    };
    const Case cases[] = {
        {E::EASING_easeOutQuad, 1, 3, -(1.0 / 3) * (1.0 / 3 - 2)},
        {E::EASING_easeInOutQuad, 2, 3, -0.5 * ((4.0 / 3 - 1) * (4.0 / 3 - 3) - 1)},
        {E::EASING_easeInCubic, 2, 3, 8.0 / 27},
        {E::EASING_easeOutCubic, 1, 3, std::pow(-2.0 / 3, 3) + 1},
        {E::EASING_easeInQuart, 2, 3, 16.0 / 81},
        {E::EASING_easeInOutQuart, 2, 3, -0.5 * (std::pow(4.0 / 3 - 2, 4) - 2)},
        {E::EASING_easeInQuint, 2, 3, 32.0 / 243},
        {E::EASING_easeOutQuint, 1, 3, std::pow(-2.0 / 3, 5) + 1},
        {E::EASING_easeInOutQuint, 1, 3, 0.5 * std::pow(2.0 / 3, 5)},
        {E::EASING_easeInSine, 1, 3, 1 - std::cos(pi / 6)},
        {E::EASING_easeOutSine, 1, 3, std::sin(pi / 6)},
        {E::EASING_easeInOutSine, 1, 4, -0.5 * (std::cos(pi / 4) - 1)},
        {E::EASING_easeInExpo, 1, 3, std::pow(2.0, 10 * (1.0 / 3 - 1))},
        {E::EASING_easeOutExpo, 1, 3, 1 - std::pow(2.0, -10.0 / 3)},
        {E::EASING_easeInCirc, 1, 2, 1 - std::sqrt(0.75)},
        {E::EASING_easeOutCirc, 1, 2, std::sqrt(0.75)},
        {E::EASING_easeInOutCirc, 3, 4, 0.5 * (std::sqrt(0.75) + 1)},
        {E::EASING_easeInElastic, 1, 4, -std::pow(2.0, -7.5) * std::sin((-3 - 0.3) * 2 * pi / 1.2)},
        {E::EASING_easeOutElastic, 1, 4, std::pow(2.0, -2.5) * std::sin((1 - 0.3) * 2 * pi / 1.2) + 1},
        {E::EASING_easeInOutElastic, 1, 4, -0.5 * std::pow(2.0, -5) * std::sin((-2 - 0.45) * 2 * pi / 1.8)},
        {E::EASING_easeInOutElastic, 3, 4, 0.5 * std::pow(2.0, -5) * std::sin((2 - 0.45) * 2 * pi / 1.8) + 1},
        {E::EASING_easeInBack, 1, 4, 0.0625 * ((k + 1) * 0.25 - k)},
        {E::EASING_easeOutBack, 3, 4, 0.0625 * ((k + 1) * -0.25 + k) + 1},
        {E::EASING_easeInOutBack, 1, 4, 0.5 * (0.25 * ((kk + 1) * 0.5 - kk))},
        {E::EASING_easeInOutBack, 3, 4, 0.5 * (0.25 * ((kk + 1) * -0.5 + kk) + 2)},
        {E::EASING_easeOutBounce, 1, 4, outBounce(0.25)},
        {E::EASING_easeOutBounce, 2, 4, outBounce(0.5)},
        {E::EASING_easeOutBounce, 3, 4, outBounce(0.75)},
        {E::EASING_easeOutBounce, 19, 20, outBounce(0.95)},
        {E::EASING_easeInBounce, 1, 4, 1 - outBounce(0.75)},
        // The in-out bounce halves at the float half: frame 2 of 5 is in the first half.
        {E::EASING_easeInOutBounce, 2, 5, (1 - outBounce(0.2)) * 0.5},
        {E::EASING_easeInOutBounce, 3, 5, outBounce(0.2) * 0.5 + 0.5},
        {E::EASING_easeOutInCubic, 1, 4, 0.5 * (std::pow(-0.5, 3) + 1)},
        {E::EASING_easeOutInSine, 3, 4, 0.5 * (1 - std::cos(pi / 4)) + 0.5},
        {E::EASING_easeOutInCirc, 1, 4, 0.5 * std::sqrt(0.75)},
        {E::EASING_easeOutInBounce, 3, 4, 0.5 * (1 - outBounce(0.5)) + 0.5},
    };
    // For example, in-back at frame 1 of 4 uses u = 0.25 and expects 0.0625 × ((k+1) × 0.25 - k).
    CurveProbe probe;
    for (const auto& c : cases)
        EXPECT_NEAR(probe.ease(c.type, c.t, 0.0f, 1.0f, c.d), c.expected, 2e-6)
            << nameOf(c.type) << " t=" << c.t << " d=" << c.d;
}

// Over 100 frames, in-back dips to about -0.1 below the source, while out-back and out-elastic
// rise above the destination of 1.
TEST(EasingCurves, BackAndElasticCurvesOvershoot)
{
    const auto inBack = curveValues(E::EASING_easeInBack, 0.0f, 1.0f, 100);
    EXPECT_NEAR(*std::min_element(inBack.begin(), inBack.end()), -0.1, 5e-4);
    for (const E type : {E::EASING_easeOutBack, E::EASING_easeOutElastic})
    {
        const auto values = curveValues(type, 0.0f, 1.0f, 100);
        EXPECT_GT(*std::max_element(values.begin(), values.end()), 1.0f) << nameOf(type);
    }
}

namespace
{

// Replaces the in-back curve; the out-in back curve must pick it up for its second half.
struct FlatInBack : CurveProbe
{
    // Returns a value 100 above whatever source it is given, so any use of it shows up plainly in
    // the result.
    float easeInBack(int64_t, float sourceValue, float, int64_t) override { return sourceValue + 100.0f; }
};

} // namespace

// The first half of out-in back at frame 1 does not use in-back and matches the plain curve. The
// second half at frame 3 goes through the overridden in-back, giving 100.5: its source is the
// midpoint 0.5, plus 100.
TEST(EasingCurves, OutInBackReachesItsHalvesThroughOverridableCurves)
{
    CurveProbe plain;
    FlatInBack flat;
    EXPECT_EQ(flat.ease(E::EASING_easeOutInBack, 1, 0.0f, 1.0f, 4),
              plain.ease(E::EASING_easeOutInBack, 1, 0.0f, 1.0f, 4));
    EXPECT_EQ(flat.ease(E::EASING_easeOutInBack, 3, 0.0f, 1.0f, 4), 100.5f);
    EXPECT_EQ(flat.ease(E::EASING_easeInBack, 3, 0.0f, 1.0f, 4), 100.0f);
}
