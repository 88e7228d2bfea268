#include "kernel/FusedGateLoops.h"

#include "kernel/dsp/SampleLanes.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{

using dsp::Double2;
using dsp::Float4;
using dsp::kDenormalFloor;

__m128 absolute(__m128 x)
{
    return dsp::magnitude(Float4(x)).v;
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
    explicit GateLane(const Gate1& g) : settings(g.settings()), state(g.state()) {}

    // As the gate ends a block (a non-finite envelope starts again from rest).
    void storeTo(Gate1& g) const { g.setState(state); }

    // The gain of one sample at an envelope, 1 where the gate does not act.
    float gainAt(float level, bool squareRoot) const
    {
        return settings.acts(level) ? settings.gainWhereActing(level, squareRoot) : 1.0f;
    }

    // One gated sample.
    float apply(float x, float level, bool squareRoot) const
    {
        return settings.acts(level) ? settings.gated(x, settings.gainWhereActing(level, squareRoot)) : x;
    }

    Gate1::Settings settings;
    Gate1::State state;
};

// Both gates' envelopes as two lanes.
struct EnvelopeLanes
{
    EnvelopeLanes(const GateLane& a, const GateLane& b)
        : attack(_mm_setr_ps(a.settings.attack, b.settings.attack, 0, 0)),
          release(_mm_setr_ps(a.settings.release, b.settings.release, 0, 0)),
          level(_mm_setr_ps(a.state.level, b.state.level, 0, 0))
    {
        // The short step picks the attack or release product by size: the larger coefficient
        // gives the larger product exactly when the key is above the envelope.
        const float aa = a.settings.attack, ar = a.settings.release;
        const float ba = b.settings.attack, br = b.settings.release;
        const bool positive = aa > 0 && ar > 0 && ba > 0 && br > 0 && std::isfinite(aa + ar + ba + br);
        const bool attackLarger = aa >= ar && ba >= br;
        const bool releaseLarger = aa < ar && ba < br;
        shortForm = positive && (attackLarger || releaseLarger) ? (attackLarger ? 1 : 2) : 0;
    }

    // The full step: the gate's own (Gate1::Settings::follow), on both lanes.
    void step(__m128 key)
    {
        level = Gate1::Settings::follow(Float4(level), Float4(key), Float4(attack), Float4(release)).v;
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
        a.state.level = lanes[0];
        b.state.level = lanes[1];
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
            const Follower::Settings settings = followers[c].settings();
            const Follower::State state = followers[c].state();
            peaks[c] = state.peak;
            holds[c] = state.hold;
            ups[c] = settings.up;
            downs[c] = settings.down;
            reloads[c] = settings.holdReload;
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

    // The full step: the follower's own (Follower::step), on both lanes.
    void step(__m128 samples)
    {
        Double2 p(peak), h(hold);
        Follower::step(p, h, Double2(_mm_cvtps_pd(absolute(samples))), Double2(up), Double2(down),
                       Double2(reload));
        peak = p.v;
        hold = h.v;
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
            followers[c].setState({peaks[c], static_cast<std::int32_t>(holds[c])});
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
// what it left; one stage stands for the parallel stages of each edge, which always hold the same
// state (SVFilter4Pole1::stagesInUse).
struct FusedGateLoops::FilterLanes
{
    explicit FilterLanes(BandSplitFilter3& filter) : filter_(&filter)
    {
        SVFilter4Pole1* const edges[4] = {&filter.hpf[0], &filter.hpf[1], &filter.lpf[0], &filter.lpf[1]};
        alignas(16) float values[6][4] = {};
        alignas(16) float states[4][4] = {};
        for (int e = 0; e < 4; ++e)
        {
            const SVFilter4Pole1::Coefficients c = edges[e]->coefficients();
            const SVFilter4Pole1::StageState s = edges[e]->getStates()[0];
            const int lane = e % 2;
            const int row = e < 2 ? 0 : 3;
            values[row][lane] = c.cf;
            values[row + 1][lane] = c.cq;
            values[row + 2][lane] = c.booster;
            states[e < 2 ? 0 : 2][lane] = s.b;
            states[e < 2 ? 1 : 3][lane] = s.r;
        }
        hcf = _mm_load_ps(values[0]);
        hcq = _mm_load_ps(values[1]);
        hboost = _mm_load_ps(values[2]);
        lcf = _mm_load_ps(values[3]);
        lcq = _mm_load_ps(values[4]);
        lboost = _mm_load_ps(values[5]);
        hb = _mm_load_ps(states[0]);
        hr = _mm_load_ps(states[1]);
        lb = _mm_load_ps(states[2]);
        lr = _mm_load_ps(states[3]);
    }

    // One frame: the band of left and right. Each edge is the filter's own stage step
    // (SVFilter4Pole1::stageStep); what an edge passes is its value times its booster, and the
    // rest goes on.
    __m128 step(__m128 x)
    {
        const Float4 half(0.5f);
        Float4 b(hb), r(hr), low, high;
        SVFilter4Pole1::stageStep(half * Float4(x), b, r, Float4(hcf), Float4(hcq), low, high);
        hb = b.v;
        hr = r.v;
        const Float4 rest = Float4(x) - high * Float4(hboost);
        b = Float4(lb);
        r = Float4(lr);
        SVFilter4Pole1::stageStep(half * rest, b, r, Float4(lcf), Float4(lcq), low, high);
        lb = b.v;
        lr = r.v;
        return (rest - low * Float4(lboost)).v;
    }

    // Every stage in use takes the state reached; tiny states snap to 0.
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
            edges[e]->setStatesInUse({values[row][lane], values[row + 1][lane]});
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
        const Float4 band(filter.step(pair(inL + i, inR + i)));
        const Float4 swapped(_mm_shuffle_ps(band.v, band.v, _MM_SHUFFLE(3, 2, 0, 1)));
        if constexpr (kMode == 0)
            return dsp::magnitude(band).v; // each channel by its own band
        if constexpr (kMode == 1)
            return Gate1::Settings::linkedKey(band, swapped).v;     // |L + R| * 0.5, both
        const __m128 mid = MidSideSplitter::midOf(band, swapped).v; // lane 0: the mid
        if constexpr (kMode == 2)
        {
            const __m128 side = MidSideSplitter::sideOf(band, swapped).v; // lane 0: the side
            return absolute(_mm_unpacklo_ps(mid, side));                  // |mid|, |side|
        }
        return absolute(_mm_unpacklo_ps(mid, mid)); // |mid|, |mid|
    }

    FilterLanes filter;
    const float* inL = nullptr;
    const float* inR = nullptr;
};

// The splitter's mid and side (MidSideSplitter::midOf, sideOf), four at a time.
void splitMidSide(const float* left, const float* right, float* mid, float* side, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Float4 l(_mm_loadu_ps(left + i));
        const Float4 r(_mm_loadu_ps(right + i));
        _mm_store_ps(mid + i, MidSideSplitter::midOf(l, r).v);
        _mm_store_ps(side + i, MidSideSplitter::sideOf(l, r).v);
    }
    for (; i < n; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        mid[i] = MidSideSplitter::midOf(l, r);
        side[i] = MidSideSplitter::sideOf(l, r);
    }
}

// The splitter's left and right again (MidSideSplitter::leftOf, rightOf), four at a time.
void mixMidSide(const float* mid, const float* side, float* left, float* right, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Float4 m(_mm_load_ps(mid + i));
        const Float4 s(_mm_load_ps(side + i));
        _mm_storeu_ps(left + i, MidSideSplitter::leftOf(m, s).v);
        _mm_storeu_ps(right + i, MidSideSplitter::rightOf(m, s).v);
    }
    for (; i < n; ++i)
    {
        left[i] = MidSideSplitter::leftOf(mid[i], side[i]);
        right[i] = MidSideSplitter::rightOf(mid[i], side[i]);
    }
}

// The gated samples of one channel, four at a time: source x at envelope lev into target. The
// gain is formed on every lane and kept only where the gate acts; on the others (an envelope at
// or above the threshold, or at or below the silent level, 0 included) it may be anything, even
// infinite or NaN, and is dropped by the select, as the one-sample form never forms it.
void applyGain(const GateLane& lane, bool squareRoot, const float* x, const float* lev, float* target, int n)
{
    const Gate1::Settings s = lane.settings; // a local: the stores below cannot change it
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Float4 v(_mm_loadu_ps(x + i));
        const Float4 l(_mm_loadu_ps(lev + i));
        const Float4 mixed = s.gated(v, s.gainWhereActing(l, squareRoot));
        _mm_storeu_ps(target + i, dsp::select(s.acts(l), mixed, v).v);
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

void FusedGateLoops::process(int mode, bool filtered, Gate2& gate, BandSplitFilter3& filter,
                             Follower (&followers)[2], const float* inL, const float* inR, float* L, float* R,
                             int n)
{
    if (n <= 0)
        return;
    if (!filtered)
    {
        if (mode == 1)
        {
            linked(gate, followers, inL, inR, L, R, n);
            return;
        }
        selfKeyed(mode, gate, followers, inL, inR, L, R, n);
        return;
    }
    const FilterLanes lanes(filter);
    switch (mode)
    {
    case 0:
        runBand<0>(lanes, true, gate, followers, inL, inR, L, R, n);
        break;
    case 1:
        runBand<1>(lanes, false, gate, followers, inL, inR, L, R, n);
        break;
    case 2:
        runBand<2>(lanes, true, gate, followers, inL, inR, L, R, n);
        break;
    default:
        runBand<3>(lanes, true, gate, followers, inL, inR, L, R, n);
        break;
    }
}

// Out of line, as runBand is: the loops compile best in a function of their own.
[[gnu::noinline]] void FusedGateLoops::selfKeyed(int mode, Gate2& gate, Follower (&followers)[2],
                                                 const float* inL, const float* inR, float* L, float* R,
                                                 int n)
{
    SignalKeys keys;
    gateAndMeter(keys, mode, true, gate, followers, inL, inR, L, R, n);
}

template <int kMode>
void FusedGateLoops::runBand(const FilterLanes& lanes, bool squareRoot, Gate2& gate, Follower (&followers)[2],
                             const float* inL, const float* inR, float* L, float* R, int n)
{
    BandKeys<kMode> keys(lanes);
    gateAndMeter(keys, kMode, squareRoot, gate, followers, inL, inR, L, R, n);
    keys.filter.store();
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
    GateLane lanes[2] = {GateLane(gate.g(0)), GateLane(gate.g(1))};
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
        lanes[c].state.gain = lanes[c].gainAt(level_[c][last], squareRoot);
    env.storeTo(lanes[0], lanes[1]);
    lanes[0].storeTo(gate.g(0));
    lanes[1].storeTo(gate.g(1));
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
    startL.state.level = levels[0];
    startR.state.level = levels[1];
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
    for (int i = 0; i < m; ++i)
    {
        const __m128 l = _mm_load_ss(inL + i);
        const __m128 r = _mm_load_ss(inR + i);
        step(left, Gate1::Settings::linkedKey(Float4(l), Float4(r)).v);
        const float lev = _mm_cvtss_f32(left.level);
        level_[0][i] = lev;
        const float gated = first.apply(_mm_cvtss_f32(l), lev, false);
        work_[0][i] = gated;
        step(right, Gate1::Settings::linkedKey(Float4(r), Float4(_mm_set_ss(gated))).v);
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
    GateLane lanes[2] = {GateLane(gate.g(0)), GateLane(gate.g(1))};
    MeterLanes meters(followers);
    float levels[2] = {lanes[0].state.level, lanes[1].state.level};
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
        lanes[c].state.gain = lanes[c].gainAt(level_[c][last], false);
        lanes[c].state.level = levels[c];
        lanes[c].storeTo(gate.g(c));
    }
}
