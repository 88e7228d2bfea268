#pragma once
// What the speed benchmarks drive: anything that renders one stereo block from separate input
// channels into output channels of its own. Benchmark thread only.

#include <cstdint>
#include <string>

namespace yoxbench
{

class BlockRenderer
{
public:
    virtual ~BlockRenderer() = default;

    // Renders `frames` (1..4096) frames of left/right input; the result is in outLeft()/outRight().
    virtual void render(const float* left, const float* right, std::uint32_t frames) = 0;

    // The output of the latest render call (at least `frames` samples each).
    virtual const float* outLeft() const = 0;
    virtual const float* outRight() const = 0;

    // Empty while every render call succeeded; otherwise what went wrong (the run is then void).
    virtual std::string failure() const { return {}; }
};

} // namespace yoxbench
