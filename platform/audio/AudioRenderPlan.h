#pragma once
// One immutable picture of an engine's graph for the render thread: the nodes the output reaches,
// each with a buffer of 4096 frames in the format it produces, the source of each of its inputs,
// and for audio-unit nodes the unit's render block and a pull block that renders its source.
//
// Building one (control thread) formats each audio unit's busses at the graph's rate with its
// connections' channel counts (stereo when a unit refuses the count), whatever rate a connection
// names, and allocates the unit when its formats changed or it was never allocated; so it must
// only be built while no render thread uses those units.
// A unit that cannot be formatted or allocated renders silence, and so does one whose render
// block answers an error.
//
// Threads: build on a control thread; render on the render thread only (it keeps its cycle count
// in the plan, nothing else changes). The sample time is the engine's: each render call is handed
// the time of its first frame.

#include "platform/audio/AVAudioEngine.h"
#include "platform/audio/AVAudioPCMBuffer.h"
#include "platform/audio/RenderBlocks.h"

#include <memory>
#include <vector>

namespace platform
{

class AudioRenderPlan
{
public:
    static constexpr AUAudioFrameCount kMaximumFrames = 4096;

    static std::unique_ptr<AudioRenderPlan> build(const std::vector<AVAudioConnection>& connections,
                                                  const std::shared_ptr<AVAudioOutputNode>& output,
                                                  double sampleRate);
    AudioRenderPlan(const AudioRenderPlan&) = delete;
    AudioRenderPlan& operator=(const AudioRenderPlan&) = delete;
    ~AudioRenderPlan();

    // Render thread. Any frame count; writes silence where nothing feeds the output. The units see
    // `sampleTime` for the first frame, and the time running on from it for each later chunk.
    void render(AUAudioFrameCount frames, float* const* channels, uint32_t channelCount,
                double sampleTime) noexcept;

private:
    struct Stage;
    class StageInputs;

    AudioRenderPlan() = default;
    int addStage(const std::shared_ptr<AVAudioNode>& node, const std::vector<AVAudioConnection>& connections,
                 std::vector<const AVAudioNode*>& path);
    void prepareUnit(Stage& stage, const std::vector<AVAudioConnection>& connections);
    void renderStage(int index, AUAudioFrameCount frames) noexcept;
    // The graph's rate with a channel count.
    AVAudioFormat format(AVAudioChannelCount channels) const { return AVAudioFormat(sampleRate_, channels); }
    // Copies a rendered stage into a list of the caller's (the list's channel count).
    void pullInto(int source, AUAudioFrameCount frames, AudioBufferList& into) noexcept;

    std::vector<std::unique_ptr<Stage>> stages_;
    int root_ = -1; // the stage feeding the output node
    double sampleRate_ = kRateWithoutDevice;
    uint64_t cycle_ = 0;
    double sampleTime_ = 0.0; // the chunk being rendered
};

} // namespace platform
