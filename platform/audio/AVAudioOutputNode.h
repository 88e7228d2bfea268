#pragma once
// The engine's output node: where the graph ends. Its format is the output device's (48 kHz stereo
// while the engine has none), read from the device before it starts; its rate is the graph's.
// It renders nothing itself: the engine pulls its input for the device.
//
// Threads: made by the engine; control threads.

#include "platform/audio/AVAudioNode.h"

namespace platform
{

class AVAudioOutputNode : public AVAudioNode
{
public:
    explicit AVAudioOutputNode(AVAudioFormat format) : format_(format) {}

    std::size_t numberOfInputs() const override { return 1; }
    // Bus 0 in both directions answers the device's format.
    std::optional<AVAudioFormat> inputFormatForBus(std::size_t bus) const override;
    std::optional<AVAudioFormat> outputFormatForBus(std::size_t bus) const override;
    std::string description() const override;

private:
    friend class AVAudioEngine;
    AVAudioFormat format_;
};

} // namespace platform
