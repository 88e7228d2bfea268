#pragma once
// The floor of every measurement: copies the block to the output and does nothing else.

#include "BlockRenderer.h"

#include <vector>

namespace yoxbench
{

class CopyRenderer final : public BlockRenderer
{
public:
    CopyRenderer();

    void render(const float* left, const float* right, std::uint32_t frames) override;
    const float* outLeft() const override { return left_.data(); }
    const float* outRight() const override { return right_.data(); }

private:
    std::vector<float> left_;
    std::vector<float> right_;
};

} // namespace yoxbench
