#pragma once
// Ours, the whole plug-in: the audio unit's render block (the gate, then the wrapped peak limiter
// in place), as a host drives it. Allocated once at the signal's rate; every block is one render
// call whose pull re-points the input at the signal, with output buffers of its own. The limiter's
// pre-gain is set to the drive after allocation. Benchmark thread only.

#include "BlockRenderer.h"
#include "StereoFeed.h"

#include "platform/audio/AUAudioUnit.h"
#include "platform/audio/RenderBlocks.h"

#include <memory>
#include <string>
#include <vector>

class YOX_Gate_Extension_AudioUnit;

namespace yoxbench
{

class UnitRenderer final : public BlockRenderer
{
public:
    // `preGainDb`: the limiter's drive; `limiter`: parameter 11 on (1.0) or off.
    UnitRenderer(double sampleRate, double preGainDb, bool limiter = true);
    ~UnitRenderer() override;

    void render(const float* left, const float* right, std::uint32_t frames) override;
    const float* outLeft() const override { return left_.data(); }
    const float* outRight() const override { return right_.data(); }
    std::string failure() const override;

private:
    std::shared_ptr<YOX_Gate_Extension_AudioUnit> unit_;
    platform::AUInternalRenderBlock block_;
    platform::AURenderPullInputBlock pull_;
    StereoFeed feed_;
    std::vector<float> left_;
    std::vector<float> right_;
    platform::AudioBufferList output_{};
    platform::AudioTimeStamp timestamp_{};
    std::string setupFailure_;
    platform::AUAudioUnitStatus firstFailure_ = platform::noErr;
};

} // namespace yoxbench
