/*
 * Allocates two output buffers for the largest block once, and render only copies each input
 * channel into them.
 */
#include "CopyRenderer.h"

#include <algorithm>
#include <cstring>

namespace yoxbench
{

namespace
{
constexpr std::uint32_t kLargestBlock = 4096;
}

CopyRenderer::CopyRenderer() : left_(kLargestBlock, 0.0f), right_(kLargestBlock, 0.0f) {}

void CopyRenderer::render(const float* left, const float* right, std::uint32_t frames)
{
    // Longer blocks are cut to 4096 frames so the copies stay inside the buffers.
    frames = std::min(frames, kLargestBlock);
    std::memcpy(left_.data(), left, frames * sizeof(float));
    std::memcpy(right_.data(), right, frames * sizeof(float));
}

} // namespace yoxbench
