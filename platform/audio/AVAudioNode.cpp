/*
 * Default behaviour for every node. It has no busses, names or latency, and it renders silence.
 * The graph rate comes from the engine the node is weakly attached to, so it follows whatever rate
 * that engine currently runs at.
 */
#include "platform/audio/AVAudioNode.h"

#include "platform/audio/AVAudioEngine.h"

#include <cstdio>
#include <cstring>

namespace platform
{

AVAudioNode::~AVAudioNode() = default;

double AVAudioNode::graphSampleRate() const
{
    // lock() gives null both when the node was never attached and when its engine has been
    // destroyed, and both cases answer kRateWithoutDevice.
    const auto attached = engine();
    return attached ? attached->sampleRate() : kRateWithoutDevice;
}

std::optional<AVAudioTime> AVAudioNode::lastRenderTime() const
{
    return std::nullopt;
}

double AVAudioNode::latency() const
{
    return 0.0;
}

double AVAudioNode::outputPresentationLatency() const
{
    return 0.0;
}

std::size_t AVAudioNode::numberOfInputs() const
{
    return 0;
}

std::size_t AVAudioNode::numberOfOutputs() const
{
    return 0;
}

std::optional<AVAudioFormat> AVAudioNode::inputFormatForBus(std::size_t) const
{
    return std::nullopt;
}

std::optional<AVAudioFormat> AVAudioNode::outputFormatForBus(std::size_t) const
{
    return std::nullopt;
}

std::optional<std::string> AVAudioNode::nameForInputBus(std::size_t) const
{
    return std::nullopt;
}

std::optional<std::string> AVAudioNode::nameForOutputBus(std::size_t) const
{
    return std::nullopt;
}

std::string AVAudioNode::description() const
{
    char text[48];
    std::snprintf(text, sizeof text, "<AVAudioNode: %p>", static_cast<const void*>(this));
    return text;
}

void AVAudioNode::renderOutput(AUAudioFrameCount frames, AudioBufferList& output, const AVAudioNodeInputs&)
{
    // Each non-null buffer must hold at least `frames` floats. Silence is written by zero-filling
    // exactly that many, and any samples beyond `frames` are left as they were.
    for (uint32_t b = 0; b < output.bufferCount(); ++b)
        if (output.mBuffers[b].mData)
            std::memset(output.mBuffers[b].mData, 0, frames * sizeof(float));
}

void AVAudioNode::deliverCompletions() {}

} // namespace platform
