#pragma once
// The engine's main mixer: sums every connected input into its output, each input converted to
// the output's channel count (mono to both channels). Every connection made to it takes a new
// input bus. Its output is stereo at the graph's rate (48 kHz while attached to no engine); it
// converts no rates: the engine runs every node at the graph's rate.
//
// Threads: made by the engine; renderOutput on the render thread, the rest on control threads.

#include "platform/audio/AVAudioNode.h"
#include "platform/audio/AVAudioPCMBuffer.h"

namespace platform
{

class AVAudioMixerNode : public AVAudioNode
{
public:
    AVAudioMixerNode();

    // Any number of inputs (the engine adds one per connection); one output.
    std::size_t numberOfInputs() const override;
    std::size_t numberOfOutputs() const override { return 1; }
    std::optional<AVAudioFormat> outputFormatForBus(std::size_t bus) const override;
    std::string description() const override;

    void renderOutput(AUAudioFrameCount frames, AudioBufferList& output,
                      const AVAudioNodeInputs& inputs) override;

private:
    AVAudioPCMBuffer scratch_; // one input at a time, at most 8 channels of 4096 frames
};

} // namespace platform
