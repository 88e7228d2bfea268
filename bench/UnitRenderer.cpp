/*
 * Drives the audio unit's render block as a host does. The constructor creates the unit, gives it
 * a stereo output format at the signal's rate, allocates render resources, then sets pre-gain and
 * the limiter parameter and fetches the block. render points the pull input at the caller's
 * buffers and renders into two output buffers owned here. A set-up failure, or else the first
 * failing render status, is what failure() reports.
 */
#include "UnitRenderer.h"

#include "unit/YOX_Gate_Extension_AudioUnit.h"

#include "kernel/GateParameters.h"
#include "platform/foundation/Console.h"

#include <string_view>

namespace yoxbench
{

namespace
{

// The output buffers are sized for the largest benchmark block, so each render call must ask for
// at most 4096 frames.
constexpr std::uint32_t kLargestBlock = 4096;

} // namespace

UnitRenderer::UnitRenderer(double sampleRate, double preGainDb, bool limiter)
    : left_(kLargestBlock, 0.0f), right_(kLargestBlock, 0.0f)
{
    // The unit prints its set-up (parameters, limiter); keep the benchmark output readable.
    platform::Console::shared().setSink([](std::string_view) {});
    unit_ = YOX_Gate_Extension_AudioUnit::create(YOX_Gate_Extension_AudioUnit::kComponentDescription, 0);
    platform::AudioUnitError error;
    if (!unit_ ||
        !unit_->outputBusses()->objectAtIndexedSubscript(0)->setFormat(platform::AVAudioFormat(sampleRate, 2),
                                                                       &error) ||
        !unit_->allocateRenderResources(&error))
    {
        setupFailure_ = "the unit could not be set up: " + error.localizedDescription();
        // The console sink is restored on the failure path too, before returning.
        platform::Console::shared().setSink({});
        return;
    }
    unit_->effect().setPreGain(preGainDb);
    unit_->parameterTree()->parameterWithAddress(kGateFinalLimiter)->setValue(limiter ? 1.0f : 0.0f);
    unit_->adapter()->kernel().renderLog().setSink([](std::string_view) {});
    block_ = unit_->renderBlock();
    platform::Console::shared().setSink({});

    // The pull block holds the address of feed_, which render refreshes before every call.
    pull_ = pullPointingAt(&feed_);
}

UnitRenderer::~UnitRenderer() = default;

void UnitRenderer::render(const float* left, const float* right, std::uint32_t frames)
{
    // Without a render block nothing is rendered; failure() then reports the set-up error.
    if (!block_)
        return;
    feed_ = {left, right};
    output_.mNumberBuffers = 2;
    output_.mBuffers[0] = {1, frames * static_cast<std::uint32_t>(sizeof(float)), left_.data()};
    output_.mBuffers[1] = {1, frames * static_cast<std::uint32_t>(sizeof(float)), right_.data()};
    platform::AudioUnitRenderActionFlags flags = 0;
    const platform::AUAudioUnitStatus status =
        block_(&flags, &timestamp_, frames, 0, &output_, nullptr, pull_);
    // The sample time advances by each block, so consecutive calls form one continuous timeline.
    timestamp_.mSampleTime += frames;
    // Only the first failing status is kept; later failures do not overwrite it.
    if (status != platform::noErr && firstFailure_ == platform::noErr)
        firstFailure_ = status;
}

std::string UnitRenderer::failure() const
{
    if (!setupFailure_.empty())
        return setupFailure_;
    if (firstFailure_ != platform::noErr)
        return "a render call failed with status " + std::to_string(firstFailure_);
    return {};
}

} // namespace yoxbench
