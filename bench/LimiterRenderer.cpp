/*
 * Sets attack, decay and drive before preparing the limiter for two channels at the signal's rate.
 * A refusal from prepare or process becomes failure text instead of stopping the run.
 */
#include "LimiterRenderer.h"

#include "DrumSignal.h"

#include <algorithm>

namespace yoxbench
{

namespace
{
constexpr std::uint32_t kLargestBlock = 4096;
}

LimiterRenderer::LimiterRenderer(double attack, double decay, double preGainDb)
    : left_(kLargestBlock, 0.0f), right_(kLargestBlock, 0.0f)
{
    limiter_.setAttack(attack);
    limiter_.setDecay(decay);
    limiter_.setPreGainDb(preGainDb);
    if (!limiter_.prepare(DrumSignal::kSampleRate, 2))
        failure_ = "the limiter refused to prepare";
}

void LimiterRenderer::render(const float* left, const float* right, std::uint32_t frames)
{
    frames = std::min(frames, kLargestBlock);
    // The limiter takes arrays of channel pointers: index 0 left, 1 right.
    const float* in[] = {left, right};
    float* out[] = {left_.data(), right_.data()};
    // Only the first failure is kept; later refused blocks leave the text as it is.
    if (!limiter_.process(in, out, 2, frames) && failure_.empty())
        failure_ = "the limiter refused a block";
}

} // namespace yoxbench
