/*
 * Copies each block into preallocated work buffers, then hands the operation those buffers
 * together with the caller's unchanged input pointers.
 */
#include "DspRenderer.h"

#include <algorithm>
#include <cstring>

namespace yoxbench
{

namespace
{
constexpr std::uint32_t kLargestBlock = 4096;
}

DspRenderer::DspRenderer(Operation operation)
    : operation_(std::move(operation)), left_(kLargestBlock, 0.0f), right_(kLargestBlock, 0.0f)
{
}

void DspRenderer::render(const float* left, const float* right, std::uint32_t frames)
{
    // Cut to 4096 so the copies fit the work buffers.
    frames = std::min(frames, kLargestBlock);
    std::memcpy(left_.data(), left, frames * sizeof(float));
    std::memcpy(right_.data(), right, frames * sizeof(float));
    // The copy comes first, so the operation works in place on it.
    operation_(left_.data(), right_.data(), left, right, frames);
}

} // namespace yoxbench
