/*
 * Drives the gate kernel directly. The constructor initialises it for two channels at 48 kHz,
 * writes every parameter's default, applies the settings on top, resets it and binds two fixed
 * buffer lists. Each render points the input list at the caller's samples, runs one
 * processWithEvents under the optional guard and advances the sample time that the next block is
 * stamped with.
 */
#include "KernelRenderer.h"
#include "kernel/GateParameters.h"

#include "kernel/DenormalGuard.h"
#include "platform/audio/RenderBlocks.h"
#include "platform/foundation/Console.h"

#include <algorithm>
#include <string_view>

namespace yoxbench
{

namespace
{

constexpr std::uint32_t kLargestBlock = 4096;

} // namespace

KernelRenderer::KernelRenderer(const Settings& settings)
    : kernel_(std::make_unique<YOX_Gate_Extension_DSPKernel>()), denormalGuard_(settings.denormalGuard),
      outLeft_(kLargestBlock, 0.0f), outRight_(kLargestBlock, 0.0f)
{
    kernel_->init(2, 48000.0);
    // Console output during the parameter writes goes to a sink that discards it; an empty sink
    // replaces it once the settings are in.
    platform::Console::shared().setSink([](std::string_view) {});
    for (const GateParameterInfo& parameter : kGateParameters)
        kernel_->setParameter(parameter.address, parameter.defaultValue);
    kernel_->setParameter(kGateMode, static_cast<float>(settings.mode));
    if (settings.keyFilter)
    {
        kernel_->setParameter(kGateInputFilterHP, 0.5f);
        kernel_->setParameter(kGateInputFilterLP, 0.8f);
    }
    platform::Console::shared().setSink({});
    // The reset follows every parameter write.
    kernel_->reset();

    input_.mNumberBuffers = 2;
    output_.mNumberBuffers = 2;
    // Both lists hold mono buffers sized for the largest block; input data pointers stay null
    // until the first render sets them.
    for (auto* list : {&input_, &output_})
        for (auto& buffer : list->mBuffers)
            buffer = {1, kLargestBlock * sizeof(float), nullptr};
    output_.mBuffers[0].mData = outLeft_.data();
    output_.mBuffers[1].mData = outRight_.data();
    // The output vectors are never resized, so the pointers bound here stay valid for every block.
    kernel_->setBuffers(&input_, &output_);
}

void KernelRenderer::render(const float* left, const float* right, std::uint32_t frames)
{
    frames = std::min(frames, kLargestBlock);
    // The buffer list holds non-const pointers, so the caller's read-only samples are cast for it.
    input_.mBuffers[0].mData = const_cast<float*>(left);
    input_.mBuffers[1].mData = const_cast<float*>(right);
    if (denormalGuard_)
    {
        // The guard lives only for this scope, so only the one block runs under it.
        const DenormalGuard guard;
        process(frames);
    }
    else
    {
        process(frames);
    }
    // Blocks of 256 and then 128 frames leave the sample time at 384 for the next block.
    timestamp_.mSampleTime += frames;
}

void KernelRenderer::process(std::uint32_t frames)
{
    // Built once and passed on every block.
    static const platform::AUMIDIOutputEventBlock noMidiOut;
    kernel_->processWithEvents(timestamp_, frames, nullptr, noMidiOut);
}

} // namespace yoxbench
