#include "kernel/FusedGateLoops.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{

constexpr auto relaxed = std::memory_order_relaxed;
constexpr float kSilentLevel = 1e-20f;   // the gate acts only above this envelope
constexpr float kDenormalFloor = 1e-30f; // envelopes and filter states below this snap to 0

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

void storePair(__m128 v, float* a, float* b)
{
    _mm_store_ss(a, v);
    _mm_store_ss(b, _mm_shuffle_ps(v, v, 1));
}

// One gate's settings and state for a segment, as the gate reads them once per block.
struct GateLane
{
    explicit GateLane(const Gate1& g)
        : threshold(g._Threshold.load(relaxed)), ratio(g._Ratio.load(relaxed)),
          attack(g._Attack.load(relaxed)), release(g._Release.load(relaxed)), trim(g.trim.load(relaxed)),
          mix(Gate1::mixFor(g.fMix.load(relaxed))), audition(g.fInvert.load(relaxed) > 0.5f),
          level(g.level.load(relaxed)), gain(g.gain.load(relaxed))
    {
    }

    void storeTo(Gate1& g) const
    {
        // As the gate ends a block: a non-finite envelope starts again from rest.
        g.level.store(std::isfinite(level) ? level : 0.0f, relaxed);
        g.gain.store(gain, relaxed);
    }

    bool acts(float lev) const { return lev < threshold && lev > kSilentLevel; }

    // The gain of one sample at an envelope, 1 where the gate does not act.
    float gainAt(float lev, bool squareRoot) const
    {
        if (!acts(lev))
            return 1.0f;
        float g = (ratio * (lev - threshold) + threshold) / lev;
        if (g < 0.0f)
            g = 0.0f;
        return squareRoot ? std::sqrt(g) : g;
    }

    // One gated sample.
    float apply(float x, float lev, bool squareRoot) const
    {
        if (!acts(lev))
            return x;
        float y = x * gainAt(lev, squareRoot);
        if (audition)
            y = x - y;
        y = y * trim;
        return y * mix + x * (1.0f - mix);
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
        // The short step picks the attack or release product by size: the larger coefficient
        // gives the larger product exactly when the key is above the envelope.
        const bool positive = a.attack > 0 && a.release > 0 && b.attack > 0 && b.release > 0 &&
                              std::isfinite(a.attack + a.release + b.attack + b.release);
        const bool attackLarger = a.attack >= a.release && b.attack >= b.release;
        const bool releaseLarger = a.attack < a.release && b.attack < b.release;
        shortForm = positive && (attackLarger || releaseLarger) ? (attackLarger ? 1 : 2) : 0;
    }

    // The full step: toward the key level, attack only when the key is above (equal takes the
    // release branch), tiny levels snapped to 0.
    void step(__m128 key)
    {
        const __m128 coefficient = select(_mm_cmpgt_ps(key, level), attack, release);
        level = _mm_add_ps(level, _mm_mul_ps(coefficient, _mm_sub_ps(key, level)));
        level = _mm_andnot_ps(_mm_cmplt_ps(level, _mm_set1_ps(kDenormalFloor)), level);
    }

    // The short step: the same value unless the full step would snap.
    template <bool kAttackLarger> void shortStep(__m128 key)
    {
        const __m128 difference = _mm_sub_ps(key, level);
        const __m128 up = _mm_mul_ps(attack, difference);
        const __m128 down = _mm_mul_ps(release, difference);
        level = _mm_add_ps(level, kAttackLarger ? _mm_max_ps(up, down) : _mm_min_ps(up, down));
    }

    // True when a stored level of the short form differs from the full form (it would snap).
    static bool wouldSnap(const float* levels, int m)
    {
        const __m128 floor = _mm_set1_ps(kDenormalFloor);
        __m128i found = _mm_setzero_si128();
        int i = 0;
        for (; i + 4 <= m; i += 4)
        {
            const __m128 l = _mm_load_ps(levels + i);
            const __m128i zero = _mm_cmpeq_epi32(_mm_castps_si128(l), _mm_setzero_si128());
            found = _mm_or_si128(found, _mm_andnot_si128(zero, _mm_castps_si128(_mm_cmplt_ps(l, floor))));
        }
        bool any = _mm_movemask_epi8(found) != 0;
        for (; i < m; ++i)
        {
            uint32_t bits;
            std::memcpy(&bits, levels + i, sizeof bits);
            any |= levels[i] < kDenormalFloor && bits != 0;
        }
        return any;
    }

    void storeTo(GateLane& a, GateLane& b) const
    {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, level);
        a.level = lanes[0];
        b.level = lanes[1];
    }

    __m128 attack, release, level;
    int shortForm; // 0: full steps only; 1: attack coefficient larger; 2: release larger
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
        negativeDown = _mm_sub_pd(_mm_setzero_pd(), down);
        reload = _mm_loadu_pd(reloads);
        lowest = peak;
        shortForm = true;
        for (int c = 0; c < 2; ++c)
            shortForm = shortForm && holds[c] >= 0.0 && holds[c] <= reloads[c];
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

    // The full step: rise by a step (reloading the hold), or hold, or fall by a step floored at 0.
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

    // The short step: the peak moves by +up, -down or 0 (adding -down is subtracting down) and is
    // not floored; lowest keeps the smallest peak, so a chunk that needed the floor is found. The
    // hold counter, a whole number within 0..reload, takes the largest of the reload (rising),
    // one less but not below 0 (falling) and itself (neither).
    void shortStep(__m128 samples)
    {
        const __m128d level = _mm_cvtps_pd(absolute(samples));
        const __m128d rising = _mm_cmpgt_pd(level, peak);
        const __m128d falling = _mm_cmplt_pd(level, peak);
        const __m128d fallStep = _mm_andnot_pd(_mm_cmpgt_pd(hold, _mm_setzero_pd()), negativeDown);
        peak = _mm_add_pd(peak, _mm_or_pd(_mm_and_pd(rising, up), _mm_and_pd(falling, fallStep)));
        lowest = _mm_min_pd(lowest, peak);
        const __m128d counted = _mm_max_pd(_mm_sub_pd(hold, _mm_set1_pd(1.0)), _mm_andnot_pd(falling, hold));
        hold = _mm_max_pd(_mm_and_pd(rising, reload), counted);
    }

    bool fellBelowZero() const { return _mm_movemask_pd(_mm_cmplt_pd(lowest, _mm_setzero_pd())) != 0; }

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

    __m128d peak, hold, up, down, negativeDown, reload, lowest;
    bool shortForm; // the hold counters lie within 0..reload, as the short step needs
};

// Meters m frames of L and R in the full form.
void meterChunk(MeterLanes& meters, const float* L, const float* R, int m)
{
    for (int i = 0; i < m; ++i)
        meters.step(pair(L + i, R + i));
}

// Meters n frames chunk by chunk in the short form where it agrees with the full one.
void meterChunks(MeterLanes& meters, const float* L, const float* R, int n)
{
    if (!meters.shortForm)
    {
        meterChunk(meters, L, R, n);
        return;
    }
    for (int start = 0; start < n; start += FusedGateLoops::kChunk)
    {
        const int m = std::min(FusedGateLoops::kChunk, n - start);
        const MeterLanes atStart = meters;
        meters.lowest = meters.peak;
        for (int i = start; i < start + m; ++i)
            meters.shortStep(pair(L + i, R + i));
        if (meters.fellBelowZero())
        {
            meters = atStart;
            meterChunk(meters, L + start, R + start, m);
        }
    }
}

} // namespace

// The key filter's four edges as two lanes: the high-pass of each channel, then the low-pass of
// what it left; one stage stands for the identical parallel stages of each edge.
struct FusedGateLoops::FilterLanes
{
    static int stagesInUse(const SVFilter4Pole1& f)
    {
        return 1 + (f.fPoles > 1.0f) + (f.fPoles > 2.0f) + (f.fPoles > 3.0f);
    }

    // True when every stage in use of the filter holds the same state as its first.
    static bool inStep(const SVFilter4Pole1& f)
    {
        const int stages = stagesInUse(f);
        for (int k = 1; k < stages; ++k)
        {
            if (std::memcmp(&f.stages[k], &f.stages[0], sizeof f.stages[0]) != 0)
                return false;
        }
        return true;
    }

    explicit FilterLanes(BandSplitFilter3& filter) : filter_(&filter)
    {
        SVFilter4Pole1* const edges[4] = {&filter.hpf[0], &filter.hpf[1], &filter.lpf[0], &filter.lpf[1]};
        alignas(16) float values[6][4] = {};
        for (int e = 0; e < 4; ++e)
        {
            const SVFilter4Pole1::Coefficients c = edges[e]->loadCoefficients();
            const int lane = e % 2;
            const int row = e < 2 ? 0 : 3;
            values[row][lane] = c.cf;
            values[row + 1][lane] = c.cq;
            values[row + 2][lane] = c.booster;
        }
        hcf = _mm_load_ps(values[0]);
        hcq = _mm_load_ps(values[1]);
        hboost = _mm_load_ps(values[2]);
        lcf = _mm_load_ps(values[3]);
        lcq = _mm_load_ps(values[4]);
        lboost = _mm_load_ps(values[5]);
        hb = _mm_setr_ps(filter.hpf[0].stages[0].b, filter.hpf[1].stages[0].b, 0, 0);
        hr = _mm_setr_ps(filter.hpf[0].stages[0].r, filter.hpf[1].stages[0].r, 0, 0);
        lb = _mm_setr_ps(filter.lpf[0].stages[0].b, filter.lpf[1].stages[0].b, 0, 0);
        lr = _mm_setr_ps(filter.lpf[0].stages[0].r, filter.lpf[1].stages[0].r, 0, 0);
    }

    static bool usable(const BandSplitFilter3& filter)
    {
        return inStep(filter.hpf[0]) && inStep(filter.hpf[1]) && inStep(filter.lpf[0]) &&
               inStep(filter.lpf[1]);
    }

    // One frame: the band of left and right.
    __m128 step(__m128 x)
    {
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 h = _mm_mul_ps(half, x);
        const __m128 low = _mm_add_ps(hr, _mm_mul_ps(hcf, hb));
        const __m128 high = _mm_sub_ps(_mm_sub_ps(h, low), _mm_mul_ps(hcq, hb));
        hb = _mm_add_ps(_mm_mul_ps(hcf, high), hb);
        hr = low;
        const __m128 rest = _mm_sub_ps(x, _mm_mul_ps(high, hboost));
        const __m128 h2 = _mm_mul_ps(half, rest);
        const __m128 low2 = _mm_add_ps(lr, _mm_mul_ps(lcf, lb));
        const __m128 high2 = _mm_sub_ps(_mm_sub_ps(h2, low2), _mm_mul_ps(lcq, lb));
        lb = _mm_add_ps(_mm_mul_ps(lcf, high2), lb);
        lr = low2;
        return _mm_sub_ps(rest, _mm_mul_ps(low2, lboost));
    }

    // Every stage in use takes the state reached; then tiny states snap to 0, as at the end of
    // each filter's buffer.
    void store() const
    {
        alignas(16) float values[4][4];
        _mm_store_ps(values[0], hb);
        _mm_store_ps(values[1], hr);
        _mm_store_ps(values[2], lb);
        _mm_store_ps(values[3], lr);
        SVFilter4Pole1* const edges[4] = {&filter_->hpf[0], &filter_->hpf[1], &filter_->lpf[0],
                                          &filter_->lpf[1]};
        for (int e = 0; e < 4; ++e)
        {
            const int lane = e % 2;
            const int row = e < 2 ? 0 : 2;
            SVFilter4Pole1& f = *edges[e];
            const int stages = stagesInUse(f);
            for (int k = 0; k < stages; ++k)
                f.stages[k] = {values[row][lane], values[row + 1][lane]};
            for (SVFilter4Pole1::StageState& s : f.stages)
            {
                if (std::fabs(s.b) < kDenormalFloor)
                    s.b = 0.0f;
                if (std::fabs(s.r) < kDenormalFloor)
                    s.r = 0.0f;
            }
        }
    }

    __m128 hcf, hcq, hboost, lcf, lcq, lboost;
    __m128 hb, hr, lb, lr;
    BandSplitFilter3* filter_;
};

namespace
{

using FilterLanes = FusedGateLoops::FilterLanes;

// Keys of the signal itself: |a| and |b| (mode 3: b is the mid again). They can be formed again
// for a rerun, so they are not kept.
struct SignalKeys
{
    static constexpr bool kKeptForRerun = false;

    void at(const float* first, const float* second)
    {
        a = first;
        b = second;
    }
    __m128 operator()(int i) const { return absolute(pair(a + i, b + i)); }

    const float* a = nullptr;
    const float* b = nullptr;
};

// Keys of the band from the key filter, as each mode forms them from the band's left and right.
template <int kMode> struct BandKeys
{
    static constexpr bool kKeptForRerun = true; // the filter has moved on

    explicit BandKeys(const FilterLanes& lanes) : filter(lanes) {}
    void at(const float* left, const float* right)
    {
        inL = left;
        inR = right;
    }
    __m128 operator()(int i)
    {
        const __m128 band = filter.step(pair(inL + i, inR + i));
        const __m128 swapped = _mm_shuffle_ps(band, band, _MM_SHUFFLE(3, 2, 0, 1));
        const __m128 half = _mm_set1_ps(0.5f);
        if constexpr (kMode == 0)
            return absolute(band); // each channel by its own band
        if constexpr (kMode == 1)
            return _mm_mul_ps(absolute(_mm_add_ps(band, swapped)), half); // |L + R| * 0.5, both
        const __m128 sum = _mm_add_ps(band, swapped);                     // lane 0: L + R
        const __m128 diff = _mm_sub_ps(band, swapped);                    // lane 0: L - R
        if constexpr (kMode == 2)
            return absolute(_mm_mul_ps(_mm_unpacklo_ps(sum, diff), half)); // |mid|, |side|
        return absolute(_mm_mul_ps(_mm_unpacklo_ps(sum, sum), half));      // |mid|, |mid|
    }

    FilterLanes filter;
    const float* inL = nullptr;
    const float* inR = nullptr;
};

// mid = (L + R) * 0.5 and side = (L - R) * 0.5, four at a time.
void splitMidSide(const float* left, const float* right, float* mid, float* side, int n)
{
    const __m128 half = _mm_set1_ps(0.5f);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 l = _mm_loadu_ps(left + i);
        const __m128 r = _mm_loadu_ps(right + i);
        _mm_store_ps(mid + i, _mm_mul_ps(_mm_add_ps(l, r), half));
        _mm_store_ps(side + i, _mm_mul_ps(_mm_sub_ps(l, r), half));
    }
    for (; i < n; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        mid[i] = (l + r) * 0.5f;
        side[i] = (l - r) * 0.5f;
    }
}

// L = mid + side and R = mid - side, four at a time.
void mixMidSide(const float* mid, const float* side, float* left, float* right, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 m = _mm_load_ps(mid + i);
        const __m128 s = _mm_load_ps(side + i);
        _mm_storeu_ps(left + i, _mm_add_ps(m, s));
        _mm_storeu_ps(right + i, _mm_sub_ps(m, s));
    }
    for (; i < n; ++i)
    {
        left[i] = mid[i] + side[i];
        right[i] = mid[i] - side[i];
    }
}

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
        target[i] = lane.apply(x[i], lev[i], squareRoot);
}

} // namespace

void FusedGateLoops::meter(Follower (&followers)[2], const float* L, const float* R, int n)
{
    if (n <= 0)
        return;
    MeterLanes meters(followers);
    meterChunks(meters, L, R, n);
    meters.storeTo(followers);
}

bool FusedGateLoops::process(int mode, bool filtered, Gate2& gate, BandSplitFilter3& filter,
                             Follower (&followers)[2], const float* inL, const float* inR, float* L, float* R,
                             int n)
{
    if (n <= 0)
        return true;
    if (!filtered)
    {
        if (mode == 1)
        {
            linked(gate, followers, inL, inR, L, R, n);
            return true;
        }
        SignalKeys keys;
        gateAndMeter(keys, mode, true, gate, followers, inL, inR, L, R, n);
        return true;
    }
    if (!FilterLanes::usable(filter))
        return false;
    const FilterLanes lanes(filter);
    switch (mode)
    {
    case 0:
        return runBand<0>(lanes, true, gate, followers, inL, inR, L, R, n);
    case 1:
        return runBand<1>(lanes, false, gate, followers, inL, inR, L, R, n);
    case 2:
        return runBand<2>(lanes, true, gate, followers, inL, inR, L, R, n);
    default:
        return runBand<3>(lanes, true, gate, followers, inL, inR, L, R, n);
    }
}

template <int kMode>
bool FusedGateLoops::runBand(const FilterLanes& lanes, bool squareRoot, Gate2& gate, Follower (&followers)[2],
                             const float* inL, const float* inR, float* L, float* R, int n)
{
    BandKeys<kMode> keys(lanes);
    gateAndMeter(keys, kMode, squareRoot, gate, followers, inL, inR, L, R, n);
    keys.filter.store();
    return true;
}

namespace
{

// One pass over a chunk: the keys (and the key filter), the envelopes in the given form, and the
// meters over the previous chunk's output. Keys and levels are stored per lane.
template <int kForm, class Keys>
void keyPass(Keys& keySource, EnvelopeLanes& envelopes, MeterLanes& meterLanes, int m, const float* previousL,
             const float* previousR, int previous, float (&key_)[2][FusedGateLoops::kChunk],
             float (&level_)[2][FusedGateLoops::kChunk])
{
    // Locals, so that the stores below cannot be taken to change the states they carry.
    Keys keys = keySource;
    EnvelopeLanes env = envelopes;
    MeterLanes meters = meterLanes;
    const auto envelopeStep = [&env](__m128 key)
    {
        if constexpr (kForm == 1)
            env.shortStep<true>(key);
        else if constexpr (kForm == 2)
            env.shortStep<false>(key);
        else
            env.step(key);
    };
    const int both = std::min(m, previous);
    int i = 0;
    for (; i < both; ++i)
    {
        const __m128 key = keys(i);
        envelopeStep(key);
        meters.shortStep(pair(previousL + i, previousR + i));
        if constexpr (Keys::kKeptForRerun)
            storePair(key, key_[0] + i, key_[1] + i);
        storePair(env.level, level_[0] + i, level_[1] + i);
    }
    for (; i < m; ++i)
    {
        const __m128 key = keys(i);
        envelopeStep(key);
        if constexpr (Keys::kKeptForRerun)
            storePair(key, key_[0] + i, key_[1] + i);
        storePair(env.level, level_[0] + i, level_[1] + i);
    }
    for (i = both; i < previous; ++i)
        meters.shortStep(pair(previousL + i, previousR + i));
    keySource = keys;
    envelopes = env;
    meterLanes = meters;
}

} // namespace

template <class Keys>
void FusedGateLoops::gateAndMeter(Keys& keys, int mode, bool squareRoot, Gate2& gate,
                                  Follower (&followers)[2], const float* inL, const float* inR, float* L,
                                  float* R, int n)
{
    constexpr bool kFilteredKey = !std::is_same_v<Keys, SignalKeys>;
    GateLane lanes[2] = {GateLane(gate.g[0]), GateLane(gate.g[1])};
    EnvelopeLanes env(lanes[0], lanes[1]);
    MeterLanes meters(followers);
    const bool midSide = mode >= 2;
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
            splitMidSide(a, b, work_[0], work_[1], m);
            a = work_[0];
            b = work_[1];
        }
        if constexpr (kFilteredKey)
            keys.at(inL + start, inR + start);
        else
            keys.at(a, mode == 3 ? a : b); // mode 3 keys the side by the mid as split

        // One pass: the key (and its filter), the envelopes, and the meters one chunk behind.
        const EnvelopeLanes envAtStart = env;
        const MeterLanes metersAtStart = meters;
        meters.lowest = meters.peak;
        const int metered = meters.shortForm ? previous : 0;
        if (env.shortForm == 1)
            keyPass<1>(keys, env, meters, m, previousL, previousR, metered, key_, level_);
        else if (env.shortForm == 2)
            keyPass<2>(keys, env, meters, m, previousL, previousR, metered, key_, level_);
        else
            keyPass<0>(keys, env, meters, m, previousL, previousR, metered, key_, level_);

        // Where the short forms would have differed, the chunk runs again in full.
        if (env.shortForm != 0 &&
            (EnvelopeLanes::wouldSnap(level_[0], m) || EnvelopeLanes::wouldSnap(level_[1], m)))
        {
            env = envAtStart;
            for (int i = 0; i < m; ++i)
            {
                if constexpr (Keys::kKeptForRerun)
                    env.step(pair(key_[0] + i, key_[1] + i));
                else
                    env.step(keys(i));
                storePair(env.level, level_[0] + i, level_[1] + i);
            }
        }
        if (!meters.shortForm || meters.fellBelowZero())
        {
            meters = metersAtStart;
            meterChunk(meters, previousL, previousR, previous);
        }

        if (midSide)
        {
            applyGain(lanes[0], squareRoot, a, level_[0], work_[0], m);
            applyGain(lanes[1], squareRoot, b, level_[1], work_[1], m);
            mixMidSide(work_[0], work_[1], L + start, R + start, m);
        }
        else
        {
            applyGain(lanes[0], squareRoot, a, level_[0], L + start, m);
            applyGain(lanes[1], squareRoot, b, level_[1], R + start, m);
        }
        previousL = L + start;
        previousR = R + start;
        previous = m;
        last = m - 1;
    }
    meterChunks(meters, previousL, previousR, previous);

    for (int c = 0; c < 2; ++c)
        lanes[c].gain = lanes[c].gainAt(level_[c][last], squareRoot);
    env.storeTo(lanes[0], lanes[1]);
    lanes[0].storeTo(gate.g[0]);
    lanes[1].storeTo(gate.g[1]);
    meters.storeTo(followers);
}

namespace
{

// One chunk of the linked mode: left envelope and gain, then right envelope, per sample, with the
// meters' short steps over the previous chunk's output (metered frames of it); the left output
// goes to work_[0], the envelopes to level_. False when the short envelope step would differ.
template <bool kShort>
bool linkedChunk(const GateLane (&lanes)[2], const float* inL, const float* inR, int m, float (&levels)[2],
                 MeterLanes& meterLanes, const float* previousL, const float* previousR, int metered,
                 float (&level_)[2][FusedGateLoops::kChunk], float (&work_)[2][FusedGateLoops::kChunk])
{
    const GateLane& first = lanes[0];
    GateLane startL = lanes[0];
    GateLane startR = lanes[1];
    startL.level = levels[0];
    startR.level = levels[1];
    EnvelopeLanes left(startL, startL);
    EnvelopeLanes right(startR, startR);
    if (kShort && (left.shortForm == 0 || left.shortForm != right.shortForm))
        return false;
    MeterLanes meters = meterLanes;
    const auto step = [](EnvelopeLanes& env, __m128 key)
    {
        if (!kShort)
            env.step(key);
        else if (env.shortForm == 1)
            env.shortStep<true>(key);
        else
            env.shortStep<false>(key);
    };
    const __m128 half = _mm_set1_ps(0.5f);
    for (int i = 0; i < m; ++i)
    {
        const __m128 l = _mm_load_ss(inL + i);
        const __m128 r = _mm_load_ss(inR + i);
        step(left, _mm_mul_ss(absolute(_mm_add_ss(l, r)), half));
        const float lev = _mm_cvtss_f32(left.level);
        level_[0][i] = lev;
        const float gated = first.apply(_mm_cvtss_f32(l), lev, false);
        work_[0][i] = gated;
        step(right, _mm_mul_ss(absolute(_mm_add_ss(r, _mm_set_ss(gated))), half));
        _mm_store_ss(level_[1] + i, right.level);
        if (i < metered)
            meters.shortStep(pair(previousL + i, previousR + i));
    }
    for (int i = m; i < metered; ++i)
        meters.shortStep(pair(previousL + i, previousR + i));
    if (kShort && (EnvelopeLanes::wouldSnap(level_[0], m) || EnvelopeLanes::wouldSnap(level_[1], m)))
        return false;
    levels[0] = _mm_cvtss_f32(left.level);
    levels[1] = _mm_cvtss_f32(right.level);
    meterLanes = meters;
    return true;
}

} // namespace

void FusedGateLoops::linked(Gate2& gate, Follower (&followers)[2], const float* inL, const float* inR,
                            float* L, float* R, int n)
{
    // Per sample: the left gate keyed by the input pair, then the right gate keyed by the right
    // input and the left as just gated, which is the order of the two whole-block passes. The
    // right channel's gain runs four at a time after each chunk; the meters run one chunk behind.
    GateLane lanes[2] = {GateLane(gate.g[0]), GateLane(gate.g[1])};
    MeterLanes meters(followers);
    float levels[2] = {lanes[0].level, lanes[1].level};
    const float* previousL = nullptr;
    const float* previousR = nullptr;
    int previous = 0;
    int last = 0;
    for (int start = 0; start < n; start += kChunk)
    {
        const int m = std::min(kChunk, n - start);
        const MeterLanes metersAtStart = meters;
        meters.lowest = meters.peak;
        const int metered = meters.shortForm ? previous : 0;
        if (!linkedChunk<true>(lanes, inL + start, inR + start, m, levels, meters, previousL, previousR,
                               metered, level_, work_))
            linkedChunk<false>(lanes, inL + start, inR + start, m, levels, meters, previousL, previousR,
                               metered, level_, work_);
        if (!meters.shortForm || meters.fellBelowZero())
        {
            meters = metersAtStart;
            meterChunk(meters, previousL, previousR, previous);
        }
        applyGain(lanes[1], false, inR + start, level_[1], R + start, m);
        std::copy_n(work_[0], m, L + start);
        previousL = L + start;
        previousR = R + start;
        previous = m;
        last = m - 1;
    }
    meterChunks(meters, previousL, previousR, previous);
    meters.storeTo(followers);
    for (int c = 0; c < 2; ++c)
    {
        lanes[c].gain = lanes[c].gainAt(level_[c][last], false);
        lanes[c].level = levels[c];
        lanes[c].storeTo(gate.g[c]);
    }
}
