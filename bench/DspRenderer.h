#pragma once
// One DSP block operation as a renderer: each block is copied into work buffers, then the
// operation runs on them in place. The copy (about half a nanosecond per frame) is included.

#include "BlockRenderer.h"

#include <functional>
#include <vector>

namespace yoxbench
{

class DspRenderer final : public BlockRenderer
{
public:
    // Runs on the work buffers left and right, `frames` (1..4096) samples each; inLeft and inRight
    // are the block's input (only read, e.g. as a key).
    using Operation = std::function<void(float* left, float* right, const float* inLeft, const float* inRight,
                                         std::uint32_t frames)>;

    explicit DspRenderer(Operation operation);

    void render(const float* left, const float* right, std::uint32_t frames) override;
    const float* outLeft() const override { return left_.data(); }
    const float* outRight() const override { return right_.data(); }

private:
    Operation operation_;
    std::vector<float> left_;
    std::vector<float> right_;
};

} // namespace yoxbench
