#include "kernel/FusedGateLoops.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

constexpr auto relaxed = std::memory_order_relaxed;
constexpr float kSilentLevel = 1e-20f;   // the gate acts only above this envelope
constexpr float kDenormalFloor = 1e-30f; // envelopes below this snap to 0

__m128 select(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

__m128d select(__m128d mask, __m128d a, __m128d b)
{
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

__m128 absolute(__m128 x)
{
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
}

// Two samples, one per lane (lanes 2 and 3 are 0).
__m128 pair(const float* a, const float* b)
{
    return _mm_unpacklo_ps(_mm_load_ss(a), _mm_load_ss(b));
}

// One gate's settings and state for a segment, as the gate reads them once per block.
struct GateLane
{
    explicit GateLane(const Gate1& g)
        : threshold(g._Threshold.load(relaxed)), ratio(g._Ratio.load(relaxed)),
          attack(g._Attack.load(relaxed)), release(g._Release.load(relaxed)), trim(g.trim.load(relaxed)),
          mix(g.fMix.load(relaxed)), audition(g.fInvert.load(relaxed) > 0.5f), level(g.level.load(relaxed)),
          gain(g.gain.load(relaxed))
    {
    }

    void storeTo(Gate1& g) const
    {
        // As the gate ends a block: a non-finite envelope starts again from rest.
        g.level.store(std::isfinite(level) ? level : 0.0f, relaxed);
        g.gain.store(gain, relaxed);
    }

    // The gain of one sample at an envelope, 1 where the gate does not act.
    float gainAt(float lev, bool squareRoot) const
    {
        if (!(lev < threshold && lev > kSilentLevel))
            return 1.0f;
        float g = (ratio * (lev - threshold) + threshold) / lev;
        if (g < 0.0f)
            g = 0.0f;
        return squareRoot ? std::sqrt(g) : g;
    }

    float threshold, ratio, attack, release, trim, mix;
    bool audition;
    float level, gain;
};

// Both gates' envelopes as two lanes.
struct EnvelopeLanes
{
    EnvelopeLanes(const GateLane& a, const GateLane& b)
        : attack(_mm_setr_ps(a.attack, b.attack, 0, 0)), release(_mm_setr_ps(a.release, b.release, 0, 0)),
          level(_mm_setr_ps(a.level, b.level, 0, 0))
    {
    }

    // One step toward the key level; equal levels take the release branch; tiny levels snap to 0.
    void step(__m128 key)
    {
        const __m128 coefficient = select(_mm_cmpgt_ps(key, level), attack, release);
        level = _mm_add_ps(level, _mm_mul_ps(coefficient, _mm_sub_ps(key, level)));
        level = _mm_andnot_ps(_mm_cmplt_ps(level, _mm_set1_ps(kDenormalFloor)), level);
    }

    void storeTo(GateLane& a, GateLane& b) const
    {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, level);
        a.level = lanes[0];
        b.level = lanes[1];
    }

    __m128 attack, release, level;
};

// Both peak meters as two double lanes; the hold counters are whole numbers held as doubles.
struct MeterLanes
{
    explicit MeterLanes(Follower (&followers)[2])
    {
        double peaks[2], holds[2], ups[2], downs[2], reloads[2];
        for (int c = 0; c < 2; ++c)
        {
            const Follower& f = followers[c];
            peaks[c] = f.currentPeak.load(relaxed);
            holds[c] = f.decayTime.load(relaxed);
            ups[c] = f.increase.load(relaxed);
            downs[c] = f.decrease.load(relaxed);
            reloads[c] = holdReload(f);
        }
        peak = _mm_loadu_pd(peaks);
        hold = _mm_loadu_pd(holds);
        up = _mm_loadu_pd(ups);
        down = _mm_loadu_pd(downs);
        reload = _mm_loadu_pd(reloads);
    }

    // The hold length in samples, as the follower reloads it.
    static double holdReload(const Follower& f)
    {
        const float samples = f.fDecay.load(relaxed) * f.fSamplerate.load(relaxed);
        if (!(samples >= 0.0f))
            return 0.0;
        if (samples >= 2147483520.0f)
            return 2147483647.0;
        return static_cast<double>(static_cast<std::int32_t>(samples));
    }

    void step(__m128 samples)
    {
        const __m128d zero = _mm_setzero_pd();
        const __m128d level = _mm_cvtps_pd(absolute(samples));
        const __m128d rising = _mm_cmpgt_pd(level, peak);
        const __m128d falling = _mm_cmplt_pd(level, peak);
        const __m128d holding = _mm_cmpgt_pd(hold, zero);
        __m128d fallen = _mm_sub_pd(peak, down);
        fallen = _mm_andnot_pd(_mm_cmplt_pd(fallen, zero), fallen);
        const __m128d fallingPeak = select(holding, peak, fallen);
        const __m128d fallingHold = select(holding, _mm_sub_pd(hold, _mm_set1_pd(1.0)), hold);
        peak = select(rising, _mm_add_pd(peak, up), select(falling, fallingPeak, peak));
        hold = select(rising, reload, select(falling, fallingHold, hold));
    }

    void storeTo(Follower (&followers)[2]) const
    {
        double peaks[2], holds[2];
        _mm_storeu_pd(peaks, peak);
        _mm_storeu_pd(holds, hold);
        for (int c = 0; c < 2; ++c)
        {
            followers[c].currentPeak.store(peaks[c], relaxed);
            followers[c].decayTime.store(static_cast<std::int32_t>(holds[c]), relaxed);
        }
    }

    __m128d peak, hold, up, down, reload;
};

// The gated samples of one channel, four at a time: source x at envelope lev into target.
void applyGain(const GateLane& lane, bool squareRoot, const float* x, const float* lev, float* target, int n)
{
    const __m128 threshold = _mm_set1_ps(lane.threshold);
    const __m128 ratio = _mm_set1_ps(lane.ratio);
    const __m128 trim = _mm_set1_ps(lane.trim);
    const __m128 mix = _mm_set1_ps(lane.mix);
    const __m128 dry = _mm_set1_ps(1.0f - lane.mix);
    const __m128 silent = _mm_set1_ps(kSilentLevel);
    const __m128 zero = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 v = _mm_loadu_ps(x + i);
        const __m128 l = _mm_loadu_ps(lev + i);
        const __m128 acting = _mm_and_ps(_mm_cmplt_ps(l, threshold), _mm_cmpgt_ps(l, silent));
        __m128 g = _mm_div_ps(_mm_add_ps(_mm_mul_ps(ratio, _mm_sub_ps(l, threshold)), threshold), l);
        g = _mm_andnot_ps(_mm_cmplt_ps(g, zero), g);
        if (squareRoot)
            g = _mm_sqrt_ps(g);
        __m128 y = _mm_mul_ps(v, g);
        if (lane.audition)
            y = _mm_sub_ps(v, y);
        y = _mm_mul_ps(y, trim);
        const __m128 mixed = _mm_add_ps(_mm_mul_ps(y, mix), _mm_mul_ps(v, dry));
        _mm_storeu_ps(target + i, select(acting, mixed, v));
    }
    for (; i < n; ++i)
    {
        const float v = x[i];
        const float l = lev[i];
        if (!(l < lane.threshold && l > kSilentLevel))
        {
            target[i] = v;
            continue;
        }
        const float g = lane.gainAt(l, squareRoot);
        float y = v * g;
        if (lane.audition)
            y = v - y;
        y = y * lane.trim;
        target[i] = y * lane.mix + v * (1.0f - lane.mix);
    }
}

// The envelopes of a chunk, keyed by |a| and |b| per lane, stored per lane.
void envelopes(EnvelopeLanes& env, const float* a, const float* b, float* level0, float* level1, int m)
{
    for (int i = 0; i < m; ++i)
    {
        env.step(absolute(pair(a + i, b + i)));
        _mm_store_ss(level0 + i, env.level);
        _mm_store_ss(level1 + i, _mm_shuffle_ps(env.level, env.level, 1));
    }
}

// The same, with the meters stepping over the previous chunk's output in the same pass.
void envelopesAndMeters(EnvelopeLanes& env, const float* a, const float* b, float* level0, float* level1,
                        int m, MeterLanes& meters, const float* L, const float* R, int pm)
{
    const int both = std::min(m, pm);
    int i = 0;
    for (; i < both; ++i)
    {
        env.step(absolute(pair(a + i, b + i)));
        meters.step(pair(L + i, R + i));
        _mm_store_ss(level0 + i, env.level);
        _mm_store_ss(level1 + i, _mm_shuffle_ps(env.level, env.level, 1));
    }
    envelopes(env, a + i, b + i, level0 + i, level1 + i, m - i);
    for (; i < pm; ++i)
        meters.step(pair(L + i, R + i));
}

} // namespace

void FusedGateLoops::meter(Follower (&followers)[2], const float* L, const float* R, int n)
{
    if (n <= 0)
        return;
    MeterLanes meters(followers);
    for (int i = 0; i < n; ++i)
        meters.step(pair(L + i, R + i));
    meters.storeTo(followers);
}

void FusedGateLoops::processSelfKeyed(int mode, Gate2& gate, Follower (&followers)[2], const float* inL,
                                      const float* inR, float* L, float* R, int n)
{
    if (n <= 0)
        return;
    if (mode == 1)
    {
        linked(gate, inL, inR, L, R, n);
        meter(followers, L, R, n);
        return;
    }
    stereoOrMidSide(mode, gate, followers, inL, inR, L, R, n);
}

void FusedGateLoops::stereoOrMidSide(int mode, Gate2& gate, Follower (&followers)[2], const float* inL,
                                     const float* inR, float* L, float* R, int n)
{
    GateLane lanes[2] = {GateLane(gate.g[0]), GateLane(gate.g[1])};
    EnvelopeLanes env(lanes[0], lanes[1]);
    MeterLanes meters(followers);
    const bool midSide = mode != 0;
    const float* previousL = nullptr;
    const float* previousR = nullptr;
    int previous = 0;
    int last = 0;

    for (int start = 0; start < n; start += kChunk)
    {
        const int m = std::min(kChunk, n - start);
        const float* a = inL + start; // what the gates work on: left and right, or mid and side
        const float* b = inR + start;
        if (midSide)
        {
            for (int i = 0; i < m; ++i)
            {
                const float l = a[i];
                const float r = b[i];
                work_[0][i] = (l + r) * 0.5f;
                work_[1][i] = (l - r) * 0.5f;
            }
            a = work_[0];
            b = work_[1];
        }
        // Mode 3 keys the side by the mid as split.
        const float* keyB = mode == 3 ? a : b;
        envelopesAndMeters(env, a, keyB, level_[0], level_[1], m, meters, previousL, previousR, previous);

        if (midSide)
        {
            applyGain(lanes[0], true, a, level_[0], work_[0], m);
            applyGain(lanes[1], true, b, level_[1], work_[1], m);
            for (int i = 0; i < m; ++i)
            {
                const float mid = work_[0][i];
                const float side = work_[1][i];
                L[start + i] = mid + side;
                R[start + i] = mid - side;
            }
        }
        else
        {
            applyGain(lanes[0], true, a, level_[0], L + start, m);
            applyGain(lanes[1], true, b, level_[1], R + start, m);
        }
        previousL = L + start;
        previousR = R + start;
        previous = m;
        last = m - 1;
    }
    for (int i = 0; i < previous; ++i)
        meters.step(pair(previousL + i, previousR + i));

    for (int c = 0; c < 2; ++c)
        lanes[c].gain = lanes[c].gainAt(level_[c][last], true);
    env.storeTo(lanes[0], lanes[1]);
    lanes[0].storeTo(gate.g[0]);
    lanes[1].storeTo(gate.g[1]);
    meters.storeTo(followers);
}

void FusedGateLoops::linked(Gate2& gate, const float* inL, const float* inR, float* L, float* R, int n)
{
    // Per sample: the left gate keyed by the input pair, then the right gate keyed by the right
    // input and the left as just gated, which is the order of the two whole-block passes. The
    // right channel's gain runs four at a time after each chunk.
    GateLane lanes[2] = {GateLane(gate.g[0]), GateLane(gate.g[1])};
    EnvelopeLanes left(lanes[0], lanes[0]);
    EnvelopeLanes right(lanes[1], lanes[1]);
    const __m128 half = _mm_set1_ps(0.5f);
    const GateLane& first = lanes[0];
    for (int start = 0; start < n; start += kChunk)
    {
        const int m = std::min(kChunk, n - start);
        for (int i = 0; i < m; ++i)
        {
            const __m128 l = _mm_load_ss(inL + start + i);
            const __m128 r = _mm_load_ss(inR + start + i);
            left.step(_mm_mul_ss(absolute(_mm_add_ss(l, r)), half));
            const float lev = _mm_cvtss_f32(left.level);
            const float v = _mm_cvtss_f32(l);
            float gated = v;
            if (lev < first.threshold && lev > kSilentLevel)
            {
                float y = v * first.gainAt(lev, false);
                if (first.audition)
                    y = v - y;
                y = y * first.trim;
                gated = y * first.mix + v * (1.0f - first.mix);
            }
            work_[0][i] = gated;
            right.step(_mm_mul_ss(absolute(_mm_add_ss(r, _mm_set_ss(gated))), half));
            _mm_store_ss(level_[1] + i, right.level);
        }
        applyGain(lanes[1], false, inR + start, level_[1], R + start, m);
        std::copy_n(work_[0], m, L + start);
    }
    lanes[0].level = _mm_cvtss_f32(left.level);
    lanes[1].level = _mm_cvtss_f32(right.level);
    lanes[0].gain = lanes[0].gainAt(lanes[0].level, false);
    lanes[1].gain = lanes[1].gainAt(lanes[1].level, false);
    lanes[0].storeTo(gate.g[0]);
    lanes[1].storeTo(gate.g[1]);
}
