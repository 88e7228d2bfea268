#include "platform/audio/LookaheadLimiter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

// Pre-gained samples are kept within this magnitude, so that a finite input driven past the float
// range still gets a normal gain (1e-30), never infinity times zero.
constexpr float kLoudest = 1e30f;
// A release deficit below this is let go to 0 on the chunk grid: far below any float's precision
// next to the gain, it would otherwise decay on into denormal numbers.
constexpr float kForgetDeficit = 1e-20f;

std::uint32_t powerOfTwoAtLeast(std::uint32_t value)
{
    std::uint32_t size = 1;
    while (size < value)
        size <<= 1;
    return size;
}

// x' for n samples of one channel: input times pre-gain (gains[i], or `gain` for all when gains is
// null), non-finite input as 0, kept within kLoudest; raises detector[i] to |x'| where larger.
void pregainSegment(const float* in, const float* gains, float gain, float* out, float* detector,
                    std::uint32_t n)
{
    std::uint32_t i = 0;
#if defined(__SSE2__)
    const __m128 finite = _mm_set1_ps(FLT_MAX);
    const __m128 loudest = _mm_set1_ps(kLoudest);
    const __m128 quietest = _mm_set1_ps(-kLoudest);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 constant = _mm_set1_ps(gain);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 x = _mm_loadu_ps(in + i);
        const __m128 g = gains != nullptr ? _mm_loadu_ps(gains + i) : constant;
        __m128 v = _mm_and_ps(_mm_mul_ps(x, g), _mm_cmple_ps(_mm_and_ps(x, magnitude), finite));
        v = _mm_min_ps(_mm_max_ps(v, quietest), loudest);
        _mm_storeu_ps(out + i, v);
        _mm_storeu_ps(detector + i, _mm_max_ps(_mm_loadu_ps(detector + i), _mm_and_ps(v, magnitude)));
    }
#endif
    for (; i < n; ++i)
    {
        const float x = in[i];
        float v = x * (gains != nullptr ? gains[i] : gain);
        v = std::fabs(x) <= FLT_MAX ? v : 0.0f;
        v = std::min(std::max(v, -kLoudest), kLoudest);
        out[i] = v;
        detector[i] = std::max(detector[i], std::fabs(v));
    }
}

// y = delayed * gain, clamped to the ceiling.
void limitSegment(const float* delayed, const float* gains, float* out, std::uint32_t n)
{
    constexpr float c = LookaheadLimiter::kCeiling;
    std::uint32_t i = 0;
#if defined(__SSE2__)
    const __m128 top = _mm_set1_ps(c);
    const __m128 bottom = _mm_set1_ps(-c);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 y = _mm_mul_ps(_mm_loadu_ps(delayed + i), _mm_loadu_ps(gains + i));
        _mm_storeu_ps(out + i, _mm_min_ps(_mm_max_ps(y, bottom), top));
    }
#endif
    for (; i < n; ++i)
        out[i] = std::min(std::max(delayed[i] * gains[i], -c), c);
}

// level[i] = kCeiling / level[i].
void invert(float* level, std::uint32_t n)
{
    std::uint32_t i = 0;
#if defined(__SSE2__)
    const __m128 c = _mm_set1_ps(LookaheadLimiter::kCeiling);
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(level + i, _mm_div_ps(c, _mm_loadu_ps(level + i)));
#endif
    for (; i < n; ++i)
        level[i] = LookaheadLimiter::kCeiling / level[i];
}

} // namespace

LookaheadLimiter::LookaheadLimiter() = default;

bool LookaheadLimiter::prepare(double sampleRate, int channels)
{
    if (!(sampleRate > 0.0 && sampleRate <= kMaxSampleRate) || channels < 1 || channels > kMaxChannels)
        return false;
    sampleRate_ = sampleRate;
    channels_ = channels;
    maxLookahead_ = std::max(1, static_cast<int>(std::lround(kMaxAttack * sampleRate)));

    const std::uint32_t delaySize = powerOfTwoAtLeast(static_cast<std::uint32_t>(maxLookahead_) + kChunk);
    delay_.assign(static_cast<std::size_t>(channels) * delaySize, 0.0f);
    delayMask_ = delaySize - 1;
    holdInput_.assign(static_cast<std::size_t>(maxLookahead_) + 1, kCeiling);
    holdSuffix_.assign(static_cast<std::size_t>(maxLookahead_) + 2, kCeiling);
    const std::uint32_t envelopeSize = powerOfTwoAtLeast(static_cast<std::uint32_t>(maxLookahead_) + 1);
    envelope_.assign(envelopeSize, 1.0f);
    envelopeMask_ = envelopeSize - 1;
    preGains_.assign(kChunk, 1.0f);
    detector_.assign(kChunk, kCeiling);
    gains_.assign(kChunk, 1.0f);

    lookahead_ = lookaheadFrames(attack_, sampleRate_);
    inverseLookahead_ = 1.0 / lookahead_;
    release_ = releaseCoefficient();
    prepared_ = true;
    reset();
    return true;
}

void LookaheadLimiter::release()
{
    prepared_ = false;
    for (std::vector<float>* buffer :
         {&delay_, &holdInput_, &holdSuffix_, &envelope_, &preGains_, &detector_, &gains_})
    {
        buffer->clear();
        buffer->shrink_to_fit();
    }
}

void LookaheadLimiter::setAttack(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    attack_ = std::clamp(seconds, kMinAttack, kMaxAttack);
    if (prepared_)
    {
        const int lookahead = lookaheadFrames(attack_, sampleRate_);
        if (lookahead != lookahead_)
            retune(lookahead);
    }
}

void LookaheadLimiter::setDecay(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    decay_ = std::clamp(seconds, kMinDecay, kMaxDecay);
    if (prepared_)
        release_ = releaseCoefficient();
}

void LookaheadLimiter::setPreGainDb(double decibels)
{
    if (!std::isfinite(decibels))
        return;
    preGainDb_ = std::clamp(decibels, kMinPreGainDb, kMaxPreGainDb);
    preGainTarget_ = static_cast<float>(std::pow(10.0, preGainDb_ / 20.0));
}

void LookaheadLimiter::reset()
{
    preGain_ = preGainTarget_;
    lastGain_ = 1.0f;
    if (!prepared_)
        return;
    std::fill(delay_.begin(), delay_.end(), 0.0f);
    std::fill(holdInput_.begin(), holdInput_.end(), kCeiling);
    std::fill(holdSuffix_.begin(), holdSuffix_.end(), kCeiling);
    std::fill(envelope_.begin(), envelope_.end(), 1.0f);
    holdPosition_ = 0;
    holdPrefix_ = kCeiling;
    heldGain_ = 1.0f;
    deficit_ = 0.0f;
    pendingStep_ = 0.0f;
    envelopeSum_ = lookahead_;
    frame_ = 0;
}

bool LookaheadLimiter::process(const float* const* inputs, float* const* outputs, int channels,
                               std::uint32_t frames)
{
    if (!prepared_ || channels < 1 || channels > channels_ || inputs == nullptr || outputs == nullptr)
        return false;
    for (int c = 0; c < channels; ++c)
        if (inputs[c] == nullptr || outputs[c] == nullptr)
            return false;
    if (frames == 0)
        return true;

    // The pre-gain moves linearly from where the last call ended to its target, reaching it on the
    // last frame of this call.
    const float from = preGain_;
    const float to = preGainTarget_;
    const bool ramp = from != to;
    const float step = ramp ? (to - from) / static_cast<float>(frames) : 0.0f;
    std::uint32_t done = 0;
    while (done < frames)
    {
        // Chunks follow the frame count since reset, so that every block size cuts them alike.
        const auto chunk =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(frames - done, kChunk - frame_ % kChunk));
        if (ramp)
            for (std::uint32_t i = 0; i < chunk; ++i)
            {
                const std::uint32_t k = done + i + 1;
                preGains_[i] = k == frames ? to : from + step * static_cast<float>(k);
            }
        if (frame_ % kChunk == 0)
        {
            if (frame_ % kResumPeriod == 0)
                resumEnvelope();
            if (deficit_ < kForgetDeficit)
                deficit_ = 0.0f;
        }
        writeDelay(inputs, channels, done, chunk, ramp ? preGains_.data() : nullptr, to);
        holdAndRelease(chunk);
        readDelay(outputs, channels, done, chunk);
        frame_ += chunk;
        done += chunk;
    }
    preGain_ = to;
    return true;
}

void LookaheadLimiter::writeDelay(const float* const* inputs, int channels, std::uint32_t offset,
                                  std::uint32_t frames, const float* gains, float gain)
{
    float* detector = detector_.data();
    std::fill_n(detector, frames, kCeiling);
    const std::uint32_t ringSize = delayMask_ + 1;
    for (int c = 0; c < channels; ++c)
    {
        const float* in = inputs[c] + offset;
        float* ring = delay_.data() + static_cast<std::size_t>(c) * ringSize;
        for (std::uint32_t done = 0; done < frames;)
        {
            const auto at = static_cast<std::uint32_t>((frame_ + done) & delayMask_);
            const std::uint32_t n = std::min(frames - done, ringSize - at);
            pregainSegment(in + done, gains != nullptr ? gains + done : nullptr, gain, ring + at,
                           detector + done, n);
            done += n;
        }
    }
}

void LookaheadLimiter::holdAndRelease(std::uint32_t frames)
{
    float* level = detector_.data();
    const int width = lookahead_ + 1;

    // Hold: the largest q of the last L + 1 frames.
    float prefix = holdPrefix_;
    int position = holdPosition_;
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        const float q = level[i];
        prefix = std::max(prefix, q);
        holdInput_[static_cast<std::size_t>(position)] = q;
        level[i] = std::max(holdSuffix_[static_cast<std::size_t>(position) + 1], prefix);
        if (++position == width)
        {
            finishHoldSegment();
            prefix = kCeiling;
            position = 0;
        }
    }
    holdPrefix_ = prefix;
    holdPosition_ = position;

    // The gain the hold asks for: m = 1 / max(q).
    invert(level, frames);

    // Release, kept as the deficit d = m - e >= 0. With t = m[n] - m[n-1]:
    //   d[n] = max(0, a (d[n-1] + t[n]))
    // (a fall of m below e takes e down at once; while m stays, d decays by a each frame). Two
    // frames at a time, so that the chain through d is one multiply-add per pair: an odd frame
    // follows from the previous odd one,
    //   d[n+1] = max(0, a t[n+1], a^2 d[n-1] + a^2 t[n] + a t[n+1]),
    // and the even frame between them from d[n-1] as above. The pairs sit on the frame count, so
    // every cut of the signal into calls gives the same figures.
    const float a = release_;
    const float a2 = a * a;
    float held = heldGain_;
    float deficit = deficit_;      // d of the latest odd frame
    float evenStep = pendingStep_; // t of the latest even frame
    double sum = envelopeSum_;
    const double inverse = inverseLookahead_;
    const auto lookahead = static_cast<std::uint64_t>(lookahead_);
    float* envelope = envelope_.data();
    float* gains = gains_.data();
    auto average = [&](std::uint32_t i, float e)
    {
        const std::uint64_t frame = frame_ + i;
        const double change =
            static_cast<double>(e) - static_cast<double>(envelope[(frame - lookahead) & envelopeMask_]);
        envelope[frame & envelopeMask_] = e;
        return change;
    };

    std::uint32_t i = 0;
    if ((frame_ & 1) != 0) // a leading odd frame: its even partner came in the previous call
    {
        const float m = level[0];
        const float t = m - held;
        held = m;
        deficit = std::max(std::max(0.0f, a * t), a2 * deficit + (a2 * evenStep + a * t));
        sum += average(0, m - deficit);
        gains[0] = std::min(static_cast<float>(sum * inverse), kCeiling);
        i = 1;
    }
    for (; i + 1 < frames; i += 2)
    {
        const float m0 = level[i];
        const float m1 = level[i + 1];
        const float t0 = m0 - held;
        const float t1 = m1 - m0;
        held = m1;
        const float d0 = std::max(0.0f, a * deficit + a * t0);
        deficit = std::max(std::max(0.0f, a * t1), a2 * deficit + (a2 * t0 + a * t1));
        const double change0 = average(i, m0 - d0);
        const double change1 = average(i + 1, m1 - deficit);
        gains[i] = std::min(static_cast<float>((sum + change0) * inverse), kCeiling);
        sum += change0 + change1;
        gains[i + 1] = std::min(static_cast<float>(sum * inverse), kCeiling);
    }
    if (i < frames) // a trailing even frame: its odd partner comes in the next call
    {
        const float m = level[i];
        evenStep = m - held;
        held = m;
        const float d = std::max(0.0f, a * deficit + a * evenStep);
        sum += average(i, m - d);
        gains[i] = std::min(static_cast<float>(sum * inverse), kCeiling);
    }
    heldGain_ = held;
    deficit_ = deficit;
    pendingStep_ = evenStep;
    envelopeSum_ = sum;
    lastGain_ = gains[frames - 1];
}

void LookaheadLimiter::readDelay(float* const* outputs, int channels, std::uint32_t offset,
                                 std::uint32_t frames)
{
    const std::uint32_t ringSize = delayMask_ + 1;
    const auto lookahead = static_cast<std::uint64_t>(lookahead_);
    for (int c = 0; c < channels; ++c)
    {
        float* out = outputs[c] + offset;
        const float* ring = delay_.data() + static_cast<std::size_t>(c) * ringSize;
        for (std::uint32_t done = 0; done < frames;)
        {
            const auto at = static_cast<std::uint32_t>((frame_ + done - lookahead) & delayMask_);
            const std::uint32_t n = std::min(frames - done, ringSize - at);
            limitSegment(ring + at, gains_.data() + done, out + done, n);
            done += n;
        }
    }
}

void LookaheadLimiter::finishHoldSegment()
{
    const int width = lookahead_ + 1;
    holdSuffix_[static_cast<std::size_t>(width)] = kCeiling;
    for (int j = width - 1; j >= 0; --j)
    {
        const auto at = static_cast<std::size_t>(j);
        holdSuffix_[at] = std::max(holdInput_[at], holdSuffix_[at + 1]);
    }
}

void LookaheadLimiter::retune(int lookahead)
{
    lookahead_ = lookahead;
    inverseLookahead_ = 1.0 / lookahead;
    // The next hold segment starts now; the previous one is the last L + 1 frames seen.
    const int width = lookahead + 1;
    for (int j = 0; j < width; ++j)
        holdInput_[static_cast<std::size_t>(j)] = detectorAt(frame_ - static_cast<std::uint64_t>(width - j));
    finishHoldSegment();
    holdPosition_ = 0;
    holdPrefix_ = kCeiling;
    resumEnvelope();
}

void LookaheadLimiter::resumEnvelope()
{
    double sum = 0.0;
    for (int j = 1; j <= lookahead_; ++j)
        sum += envelope_[(frame_ - static_cast<std::uint64_t>(j)) & envelopeMask_];
    envelopeSum_ = sum;
}

float LookaheadLimiter::detectorAt(std::uint64_t frame) const
{
    const std::uint32_t ringSize = delayMask_ + 1;
    const std::size_t at = frame & delayMask_;
    float level = kCeiling;
    for (int c = 0; c < channels_; ++c)
        level = std::max(level, std::fabs(delay_[static_cast<std::size_t>(c) * ringSize + at]));
    return level;
}

int LookaheadLimiter::lookaheadFrames(double attack, double sampleRate)
{
    if (!(sampleRate > 0.0 && sampleRate <= kMaxSampleRate))
        return 0;
    const int longest = std::max(1, static_cast<int>(std::lround(kMaxAttack * sampleRate)));
    const double seconds =
        std::isfinite(attack) ? std::clamp(attack, kMinAttack, kMaxAttack) : kDefaultAttack;
    return std::clamp(static_cast<int>(std::lround(seconds * sampleRate)), 1, longest);
}

float LookaheadLimiter::releaseCoefficient() const
{
    return static_cast<float>(std::exp(-1.0 / (decay_ * sampleRate_)));
}
