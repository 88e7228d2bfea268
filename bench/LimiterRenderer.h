#pragma once
// The platform peak limiter's DSP core as a bench renderer: stereo at the signal's rate, reading the
// input block and writing outputs of its own, as the hosted peers do. Benchmark thread only.

#include "BlockRenderer.h"

#include "platform/audio/LookaheadLimiter.h"

#include <vector>

namespace yoxbench
{

class LimiterRenderer final : public BlockRenderer
{
public:
    // Attack and decay in seconds, pre-gain (the drive) in dB.
    LimiterRenderer(double attack, double decay, double preGainDb);

    void render(const float* left, const float* right, std::uint32_t frames) override;
    const float* outLeft() const override { return left_.data(); }
    const float* outRight() const override { return right_.data(); }
    std::string failure() const override { return failure_; }

private:
    LookaheadLimiter limiter_;
    std::vector<float> left_;
    std::vector<float> right_;
    std::string failure_;
};

} // namespace yoxbench
