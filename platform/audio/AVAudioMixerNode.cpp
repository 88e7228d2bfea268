/*
 * Sums its inputs into one output for the render thread. Each input is pulled through the engine's
 * input interface into one preallocated scratch buffer, one input at a time, and then added
 * channel by channel into the output. Because the scratch buffer is allocated once at
 * construction, rendering never allocates.
 */
#include "platform/audio/AVAudioMixerNode.h"

#include "platform/audio/AudioChannelCopy.h"

#include <cstdio>

namespace platform
{

// The scratch buffer is built once at the widest channel count with 4096 frames, so frames handed
// to renderOutput must not exceed 4096. Its rate is never read; only its memory is used.
AVAudioMixerNode::AVAudioMixerNode() : scratch_(AVAudioFormat(48000.0, AudioBufferList::kMaxBuffers), 4096) {}

std::size_t AVAudioMixerNode::numberOfInputs() const
{
    return 1;
}

std::optional<AVAudioFormat> AVAudioMixerNode::outputFormatForBus(std::size_t bus) const
{
    if (bus != 0)
        return std::nullopt;
    return AVAudioFormat(graphSampleRate(), 2);
}

std::string AVAudioMixerNode::description() const
{
    char text[48];
    std::snprintf(text, sizeof text, "<AVAudioMixerNode: %p>", static_cast<const void*>(this));
    return text;
}

void AVAudioMixerNode::renderOutput(AUAudioFrameCount frames, AudioBufferList& output,
                                    const AVAudioNodeInputs& inputs)
{
    // The output starts silent, so inputs that give nothing, and an empty input list, leave
    // silence.
    silenceChannels(output, frames);
    // A copy of the fixed list, so narrowing its buffer count never changes the scratch buffer
    // itself. The narrowed count makes pull() convert each input to the output's channel count,
    // for example mono to both channels of a stereo output.
    AudioBufferList scratch = *scratch_.audioBufferList();
    scratch.mNumberBuffers = output.bufferCount();
    for (std::size_t bus = 0; bus < inputs.count(); ++bus)
    {
        // An unconnected input is skipped rather than summed as silence.
        if (!inputs.pull(bus, frames, scratch))
            continue;
        for (uint32_t c = 0; c < output.bufferCount(); ++c)
        {
            auto* out = static_cast<float*>(output.mBuffers[c].mData);
            const auto* in = static_cast<const float*>(scratch.mBuffers[c].mData);
            if (out && in)
                for (AUAudioFrameCount i = 0; i < frames; ++i)
                    out[i] += in[i];
        }
    }
}

} // namespace platform
