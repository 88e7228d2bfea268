#pragma once
// The values the DSP blocks share, and the few operations through which their per-sample steps
// are written once for one sample (float, double, bool masks) and for SIMD lanes (Float4: four
// floats, Double2: two doubles, with lane masks). A block's step is a template over these, so
// that the block's own loop and the gate kernel's fused loops run the same formula.
//
// Every operation is the plain IEEE operation on each lane: the SIMD forms of +, -, *, / and the
// square root round correctly, as the scalar ones do, and the build neither contracts a product
// and a sum into one fused step nor allows fast-math, so a lane computes exactly what the scalar
// form computes for that sample.
//
// Threads: plain values and pure functions, any thread.

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

namespace dsp
{

// The gate acts only where its envelope is above this level.
inline constexpr float kSilentLevel = 1e-20f;
// Envelopes and filter states whose magnitude falls below this snap to 0, so that silence never
// leaves denormal state behind (far below anything audible; gating starts at kSilentLevel).
inline constexpr float kDenormalFloor = 1e-30f;

// ---- Scalar forms: the mask is a bool. ----

inline float select(bool mask, float a, float b)
{
    return mask ? a : b;
}
inline double select(bool mask, double a, double b)
{
    return mask ? a : b;
}
inline std::int32_t select(bool mask, std::int32_t a, std::int32_t b)
{
    return mask ? a : b;
}
inline float zeroWhere(bool mask, float v)
{
    return mask ? 0.f : v;
}
inline double zeroWhere(bool mask, double v)
{
    return mask ? 0.0 : v;
}
inline float squareRoot(float v)
{
    return std::sqrt(v);
}
// |x| with the sign bit cleared (-0 gives +0; NaN stays NaN).
inline float magnitude(float x)
{
    return std::fabs(x);
}

// ---- Four float lanes. ----

struct Mask4
{
    __m128 m;
};
inline Mask4 operator&(Mask4 a, Mask4 b)
{
    return {_mm_and_ps(a.m, b.m)};
}

struct Float4
{
    Float4() = default;
    explicit Float4(__m128 value) : v(value) {}
    explicit Float4(float value) : v(_mm_set1_ps(value)) {}
    __m128 v;
};
inline Float4 operator+(Float4 a, Float4 b)
{
    return Float4(_mm_add_ps(a.v, b.v));
}
inline Float4 operator-(Float4 a, Float4 b)
{
    return Float4(_mm_sub_ps(a.v, b.v));
}
inline Float4 operator*(Float4 a, Float4 b)
{
    return Float4(_mm_mul_ps(a.v, b.v));
}
inline Float4 operator/(Float4 a, Float4 b)
{
    return Float4(_mm_div_ps(a.v, b.v));
}
inline Mask4 operator<(Float4 a, Float4 b)
{
    return {_mm_cmplt_ps(a.v, b.v)};
}
inline Mask4 operator>(Float4 a, Float4 b)
{
    return {_mm_cmpgt_ps(a.v, b.v)};
}
inline Float4 select(Mask4 mask, Float4 a, Float4 b)
{
    return Float4(_mm_or_ps(_mm_and_ps(mask.m, a.v), _mm_andnot_ps(mask.m, b.v)));
}
inline Float4 zeroWhere(Mask4 mask, Float4 v)
{
    return Float4(_mm_andnot_ps(mask.m, v.v));
}
inline Float4 squareRoot(Float4 v)
{
    return Float4(_mm_sqrt_ps(v.v));
}
inline Float4 magnitude(Float4 x)
{
    return Float4(_mm_andnot_ps(_mm_set1_ps(-0.0f), x.v));
}

// ---- Two double lanes. ----

struct Mask2
{
    __m128d m;
};

struct Double2
{
    Double2() = default;
    explicit Double2(__m128d value) : v(value) {}
    explicit Double2(double value) : v(_mm_set1_pd(value)) {}
    __m128d v;
};
inline Double2 operator+(Double2 a, Double2 b)
{
    return Double2(_mm_add_pd(a.v, b.v));
}
inline Double2 operator-(Double2 a, Double2 b)
{
    return Double2(_mm_sub_pd(a.v, b.v));
}
inline Mask2 operator<(Double2 a, Double2 b)
{
    return {_mm_cmplt_pd(a.v, b.v)};
}
inline Mask2 operator>(Double2 a, Double2 b)
{
    return {_mm_cmpgt_pd(a.v, b.v)};
}
inline Double2 select(Mask2 mask, Double2 a, Double2 b)
{
    return Double2(_mm_or_pd(_mm_and_pd(mask.m, a.v), _mm_andnot_pd(mask.m, b.v)));
}
inline Double2 zeroWhere(Mask2 mask, Double2 v)
{
    return Double2(_mm_andnot_pd(mask.m, v.v));
}

} // namespace dsp
