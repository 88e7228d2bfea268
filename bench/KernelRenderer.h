#pragma once
// The gate kernel without the adapter: one processWithEvents per block over the signal (input
// read in place, separate outputs). Without the adapter there is no flush-to-zero guard unless
// asked for, which shows what denormal numbers would cost.

#include "BlockRenderer.h"

#include "kernel/YOX_Gate_Extension_DSPKernel.h"
#include "platform/audio/AudioRecords.h"

#include <memory>
#include <vector>

namespace yoxbench
{

class KernelRenderer final : public BlockRenderer
{
public:
    struct Settings
    {
        int mode = 0;               // parameter 6, 0..3
        bool keyFilter = false;     // slots 9/10 at 0.5/0.8 instead of 0/1
        bool denormalGuard = false; // flush denormals to zero around each block, as the adapter does
    };

    explicit KernelRenderer(const Settings& settings);

    void render(const float* left, const float* right, std::uint32_t frames) override;
    const float* outLeft() const override { return outLeft_.data(); }
    const float* outRight() const override { return outRight_.data(); }

private:
    void process(std::uint32_t frames);

    std::unique_ptr<YOX_Gate_Extension_DSPKernel> kernel_;
    bool denormalGuard_;
    std::vector<float> outLeft_;
    std::vector<float> outRight_;
    platform::AudioBufferList input_{};
    platform::AudioBufferList output_{};
    platform::AudioTimeStamp timestamp_{};
};

} // namespace yoxbench
