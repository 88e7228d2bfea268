#pragma once
// The look-ahead limiter's formulas followed frame by frame in double precision, with every window
// taken straight from the whole history: slow and obviously right, to check the fast limiter
// against. Same settings, ranges and pre-gain ramp as LookaheadLimiter.

#include "platform/audio/LookaheadLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace yoxtest
{

class LimiterReference
{
public:
    LimiterReference(double sampleRate, int channels) : rate_(sampleRate), history_(channels) {}

    void setAttack(double seconds) { attack_ = std::clamp(seconds, 0.001, 0.03); }
    void setDecay(double seconds) { decay_ = std::clamp(seconds, 0.001, 0.06); }
    // Before the first frame the pre-gain starts at the value; later it ramps across the next call.
    void setPreGainDb(double decibels)
    {
        target_ = std::pow(10.0, std::clamp(decibels, -40.0, 40.0) / 20.0);
        if (required_.empty())
            gain_ = target_;
    }

    long lookahead() const
    {
        const long longest = std::max(1L, std::lround(0.03 * rate_));
        return std::clamp(std::lround(attack_ * rate_), 1L, longest);
    }

    void process(const float* const* inputs, float* const* outputs, int channels, std::uint32_t frames)
    {
        const long L = lookahead();
        const double a = std::exp(-1.0 / (decay_ * rate_));
        const double from = gain_;
        for (std::uint32_t k = 0; k < frames; ++k)
        {
            const double pregain = from + (target_ - from) * (k + 1) / frames;
            double peak = 0.0;
            for (int c = 0; c < channels; ++c)
            {
                const double x = inputs[c][k];
                double v = std::isfinite(x) ? x * pregain : 0.0;
                v = std::clamp(v, -1e30, 1e30);
                history_[static_cast<std::size_t>(c)].push_back(v);
                peak = std::max(peak, std::fabs(v));
            }
            required_.push_back(peak > 1.0 ? 1.0 / peak : 1.0);
            const long n = static_cast<long>(required_.size()) - 1;

            double m = 1.0;
            for (long j = n - L; j <= n; ++j)
                m = std::min(m, at(required_, j, 1.0));
            const double previous = at(envelope_, n - 1, 1.0);
            const double e = m <= previous ? m : m + a * (previous - m);
            envelope_.push_back(e);

            double sum = 0.0;
            for (long j = n - L + 1; j <= n; ++j)
                sum += at(envelope_, j, 1.0);
            const double g = sum / static_cast<double>(L);
            for (int c = 0; c < channels; ++c)
            {
                const double y = at(history_[static_cast<std::size_t>(c)], n - L, 0.0) * g;
                outputs[c][k] = static_cast<float>(std::clamp(y, -1.0, 1.0));
            }
        }
        gain_ = target_;
    }

private:
    static double at(const std::vector<double>& values, long index, double before)
    {
        return index < 0 ? before : values[static_cast<std::size_t>(index)];
    }

    double rate_;
    double attack_ = LookaheadLimiter::kDefaultAttack;
    double decay_ = LookaheadLimiter::kDefaultDecay;
    double target_ = 1.0;
    double gain_ = 1.0;
    std::vector<std::vector<double>> history_; // x' per channel
    std::vector<double> required_;             // r per frame
    std::vector<double> envelope_;             // e per frame
};

} // namespace yoxtest
