#pragma once
// Ours, end to end: the kernel adapter as the audio unit drives it. Render resources are
// allocated once; every block is one render call. By default the pull callback re-points the input
// list at the signal (no copy) and the output buffers are separate; in place, the pull copies the
// signal into the adapter's input buffer and the output buffers are null, so the adapter gates in
// its own buffer.

#include "BlockRenderer.h"
#include "StereoFeed.h"

#include "kernel/YOX_Gate_ExtensionDSPKernelAdapter.h"
#include "platform/audio/AudioRecords.h"
#include "platform/audio/RenderBlocks.h"

#include <memory>
#include <string>
#include <vector>

namespace yoxbench
{

class AdapterRenderer final : public BlockRenderer
{
public:
    struct Settings
    {
        int mode = 0;                 // parameter 6, 0..3
        bool keyFilter = false;       // slots 9/10 at 0.5/0.8 instead of 0/1
        bool hostBypass = false;      // the adapter's bypass: copy only
        bool parameterBypass = false; // parameter 7 at 1: copy and meters
        bool inPlace = false;         // null outputs, pull copies the input
        int eventsPerBlock = 0;       // 0..64 threshold automation events (same value), evenly spaced
        bool fusedLoops = true;       // off: the kernel runs its blocks one after another
    };

    static constexpr int kMaxEventsPerBlock = 64;

    explicit AdapterRenderer(const Settings& settings);

    void render(const float* left, const float* right, std::uint32_t frames) override;
    const float* outLeft() const override { return resultLeft_; }
    const float* outRight() const override { return resultRight_; }
    std::string failure() const override;

private:
    // Places the events evenly over the next block; null when there are none.
    const platform::AURenderEvent* scheduleEvents(std::uint32_t frames);

    std::shared_ptr<YOX_Gate_ExtensionDSPKernelAdapter> adapter_;
    platform::AURenderPullInputBlock pull_;
    StereoFeed feed_;
    std::vector<float> outLeft_;
    std::vector<float> outRight_;
    const float* resultLeft_;
    const float* resultRight_;
    bool inPlace_;
    int eventsPerBlock_;
    platform::AURenderEvent events_[kMaxEventsPerBlock] = {};
    platform::AudioBufferList output_{};
    platform::AudioTimeStamp timestamp_{};
    platform::AUAudioUnitStatus firstFailure_ = platform::noErr;
};

} // namespace yoxbench
