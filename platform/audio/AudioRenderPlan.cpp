/*
 * Turns the engine's connection list into a flat vector of stages and renders it by pulling from
 * the output backwards. Building walks depth-first from the node feeding the output node's bus 0.
 * Each source stage is stored before the stages it feeds, and a node shared by several inputs gets
 * one stage. Rendering cuts the request into chunks of at most kMaximumFrames and bumps the plan's
 * cycle count for each chunk. It then pulls the root stage, which renders its sources on demand:
 * plain nodes through StageInputs, audio units through their pull block. A stage renders at most
 * once per cycle; stage indices are ints, and -1 means nothing feeds.
 */
#include "platform/audio/AudioRenderPlan.h"

#include "platform/audio/AVAudioUnit.h"
#include "platform/audio/AudioChannelCopy.h"

#include <algorithm>

namespace platform
{

struct AudioRenderPlan::Stage
{
    std::shared_ptr<AVAudioNode> node;
    // Indices into stages_; a bus that no connection names stays -1.
    std::vector<int> inputs; // the stage feeding each input bus, -1 for none
    std::unique_ptr<AVAudioPCMBuffer> buffer;
    // Reset to the stage's own buffer before each render, so re-pointing by a unit lasts only for
    // that render.
    AudioBufferList rendered; // what the stage produced last (a unit may re-point it)
    // The view the node's renderOutput reads its inputs through.
    std::unique_ptr<StageInputs> inputView;
    // Audio-unit stages only.
    std::shared_ptr<AUAudioUnit> unit;
    // Empty when the unit could not be formatted, allocated or give a render block; the stage then
    // renders silence.
    AUInternalRenderBlock unitRender;
    AURenderPullInputBlock pull;
    // The plan's cycle_ at this stage's last render; a match means this chunk is already rendered.
    uint64_t cycle = 0;
};

class AudioRenderPlan::StageInputs final : public AVAudioNodeInputs
{
public:
    StageInputs(AudioRenderPlan& plan, Stage& stage) : plan_(plan), stage_(stage) {}
    std::size_t count() const override { return stage_.inputs.size(); }
    // A bus past the stage's inputs or without a source gets silence and false. Otherwise the
    // source renders (once per cycle) and is copied in.
    bool pull(std::size_t bus, AUAudioFrameCount frames, AudioBufferList& into) const override
    {
        const int source = bus < stage_.inputs.size() ? stage_.inputs[bus] : -1;
        if (source < 0)
        {
            silenceChannels(into, frames);
            return false;
        }
        plan_.pullInto(source, frames, into);
        return true;
    }

private:
    AudioRenderPlan& plan_;
    Stage& stage_;
};

AudioRenderPlan::~AudioRenderPlan() = default;

std::unique_ptr<AudioRenderPlan> AudioRenderPlan::build(const std::vector<AVAudioConnection>& connections,
                                                        const std::shared_ptr<AVAudioOutputNode>& output,
                                                        double sampleRate)
{
    std::unique_ptr<AudioRenderPlan> plan(new AudioRenderPlan());
    plan->sampleRate_ = sampleRate;
    // Without an output node the plan keeps root_ at -1 and renders silence.
    if (!output)
        return plan;
    for (const auto& connection : connections)
        if (connection.destination == output && connection.destinationBus == 0)
        {
            std::vector<const AVAudioNode*> path;
            plan->root_ = plan->addStage(connection.source, connections, path);
        }
    return plan;
}

int AudioRenderPlan::addStage(const std::shared_ptr<AVAudioNode>& node,
                              const std::vector<AVAudioConnection>& connections,
                              std::vector<const AVAudioNode*>& path)
{
    // Reuses the stage of a node already built, so a source feeding two inputs renders once per
    // cycle.
    for (std::size_t i = 0; i < stages_.size(); ++i)
        if (stages_[i]->node == node)
            return static_cast<int>(i);
    // The path holds the nodes being built on the way down; meeting one again means a loop, and
    // that input is left unfed.
    if (std::find(path.begin(), path.end(), node.get()) != path.end())
        return -1; // a loop in the graph feeds nothing
    path.push_back(node.get());

    auto stage = std::make_unique<Stage>();
    stage->node = node;
    std::vector<const AVAudioConnection*> into;
    const AVAudioConnection* out = nullptr;
    // The last connection leaving the node sets the stage's channel count; 2 when none leaves it.
    for (const auto& connection : connections)
    {
        if (connection.destination == node)
            into.push_back(&connection);
        if (connection.source == node)
            out = &connection;
    }
    // Bus count is the highest destination bus plus one; for inputs on buses 0 and 2 the inputs
    // become {source, -1, source}.
    std::size_t busCount = 0;
    for (const auto* connection : into)
        busCount = std::max(busCount, connection->destinationBus + 1);
    stage->inputs.assign(busCount, -1);
    for (const auto* connection : into)
        stage->inputs[connection->destinationBus] = addStage(connection->source, connections, path);
    path.pop_back();

    AVAudioFormat format = this->format(out ? out->format.channelCount() : 2);
    stage->unit = [&]() -> std::shared_ptr<AUAudioUnit>
    {
        const auto* unitNode = dynamic_cast<const AVAudioUnit*>(node.get());
        return unitNode ? unitNode->auAudioUnit() : nullptr;
    }();
    // The Stage lives behind a unique_ptr, so this reference, StageInputs and the pull block's
    // pointer stay valid as stages_ grows.
    Stage& kept = *stage;
    stages_.push_back(std::move(stage));
    const int index = static_cast<int>(stages_.size() - 1);
    if (kept.unit)
    {
        prepareUnit(kept, connections);
        // The buffer takes the unit's actual output format, which may be the stereo fallback or a
        // listed count, so it matches what the unit writes.
        if (kept.unitRender && !kept.unit->outputBusses()->busses().empty())
            format = kept.unit->outputBusses()->busses()[0]->format();
    }
    kept.buffer = std::make_unique<AVAudioPCMBuffer>(format, kMaximumFrames);
    kept.rendered = *kept.buffer->audioBufferList();
    kept.inputView = std::make_unique<StageInputs>(*this, kept);
    return index;
}

void AudioRenderPlan::prepareUnit(Stage& stage, const std::vector<AVAudioConnection>& connections)
{
    AUAudioUnit& unit = *stage.unit;
    const auto inputs = unit.inputBusses();
    const auto outputs = unit.outputBusses();
    if (!outputs || outputs->busses().empty())
        return;
    std::optional<AVAudioFormat> inFormat, outFormat;
    for (const auto& connection : connections)
    {
        if (connection.destination == stage.node && connection.destinationBus == 0)
            inFormat = connection.format;
        if (connection.source == stage.node)
            outFormat = connection.format;
    }
    // Only the channel count comes from a connection (outgoing first, then the one into bus 0,
    // then the unit's current output bus); the rate is always the graph's.
    AVAudioFormat wanted = format((outFormat  ? *outFormat
                                   : inFormat ? *inFormat
                                              : outputs->busses()[0]->format())
                                      .channelCount());
    // A unit that lists its channel capabilities (pairs of input and output counts, -1 for any)
    // gets a count it lists; the first pair's output count otherwise.
    if (const auto capabilities = unit.channelCapabilities(); capabilities && capabilities->size() >= 2)
    {
        const auto channels = static_cast<NSInteger>(wanted.channelCount());
        bool listed = false;
        // Walks (input, output) pairs; the wanted count must fit both. For example, capabilities
        // {1, 1} with 2 wanted lists nothing, so the unit gets 1 channel.
        for (std::size_t i = 0; i + 1 < capabilities->size(); i += 2)
            listed = listed || (((*capabilities)[i] == channels || (*capabilities)[i] == -1) &&
                                ((*capabilities)[i + 1] == channels || (*capabilities)[i + 1] == -1));
        if (!listed && (*capabilities)[1] > 0)
            wanted = AVAudioFormat(wanted.sampleRate(), static_cast<AVAudioChannelCount>((*capabilities)[1]));
    }
    auto& outBus = *outputs->busses()[0];
    AUAudioUnitBus* inBus = inputs && !inputs->busses().empty() ? inputs->busses()[0].get() : nullptr;
    auto formatted = [&](const AVAudioFormat& format)
    { return outBus.format() == format && (!inBus || inBus->format() == format); };

    const AVAudioFormat stereo(wanted.sampleRate(), 2);
    // An allocated unit whose busses already carry the wanted format or the stereo one is left as
    // it is; otherwise it is released before its formats change.
    if (!(unit.renderResourcesAllocated() && (formatted(wanted) || formatted(stereo))))
    {
        unit.deallocateRenderResources();
        auto apply = [&](const AVAudioFormat& format)
        { return outBus.setFormat(format) && (!inBus || inBus->setFormat(format)); };
        // When neither format can be set, or allocation fails, unitRender stays empty.
        if (!apply(wanted) && !apply(stereo))
            return;
        unit.setMaximumFramesToRender(kMaximumFrames);
        if (!unit.allocateRenderResources())
            return;
    }
    stage.unitRender = unit.renderBlock();
    if (!stage.unitRender)
        return;
    Stage* target = &stage;
    stage.pull = [this, target](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames,
                                NSInteger bus, AudioBufferList* data) -> AUAudioUnitStatus
    {
        // Only bus 0 has a source; anything else answers kAudioUnitErr_NoConnection.
        if (!data || frames > kMaximumFrames)
            return kAudio_ParamError;
        const int source = bus == 0 && !target->inputs.empty() ? target->inputs[0] : -1;
        if (source < 0)
            return kAudioUnitErr_NoConnection;
        renderStage(source, frames);
        const AudioBufferList& from = stages_[static_cast<std::size_t>(source)]->rendered;
        for (uint32_t c = 0; c < data->bufferCount(); ++c)
        {
            // Buffers the unit left without memory are pointed at the source's channels. A mono
            // source backs every channel; otherwise channel c is clamped to the source's last.
            if (data->mBuffers[c].mData)
                continue;
            const uint32_t channel = from.bufferCount() == 1 ? 0 : std::min(c, from.bufferCount() - 1);
            data->mBuffers[c].mData = from.mBuffers[channel].mData;
            data->mBuffers[c].mDataByteSize = frames * sizeof(float);
        }
        copyChannels(from, *data, frames);
        return noErr;
    };
}

void AudioRenderPlan::renderStage(int index, AUAudioFrameCount frames) noexcept
{
    Stage& stage = *stages_[static_cast<std::size_t>(index)];
    if (stage.cycle == cycle_)
        return;
    stage.cycle = cycle_;
    // Byte sizes are set to this chunk's frames, so a unit sees the length it is asked for.
    stage.rendered = *stage.buffer->audioBufferList();
    for (uint32_t c = 0; c < stage.rendered.bufferCount(); ++c)
        stage.rendered.mBuffers[c].mDataByteSize = frames * sizeof(float);
    if (stage.unit)
    {
        AudioUnitRenderActionFlags flags = 0;
        // Units are stamped with the start of the current chunk, not of the whole render call.
        AudioTimeStamp time{sampleTime_};
        if (!stage.unitRender ||
            stage.unitRender(&flags, &time, frames, 0, &stage.rendered, nullptr, stage.pull) != noErr)
        {
            // On failure the list is reset, since the unit may have re-pointed it, before
            // silencing.
            stage.rendered = *stage.buffer->audioBufferList();
            silenceChannels(stage.rendered, frames);
        }
        return;
    }
    stage.node->renderOutput(frames, stage.rendered, *stage.inputView);
}

void AudioRenderPlan::pullInto(int source, AUAudioFrameCount frames, AudioBufferList& into) noexcept
{
    renderStage(source, frames);
    copyChannels(stages_[static_cast<std::size_t>(source)]->rendered, into, frames);
}

void AudioRenderPlan::render(AUAudioFrameCount frames, float* const* channels, uint32_t channelCount,
                             double sampleTime) noexcept
{
    sampleTime_ = sampleTime;
    AudioBufferList out;
    // At most eight output channels are written; more are left untouched.
    out.mNumberBuffers = std::min(channelCount, AudioBufferList::kMaxBuffers);
    AUAudioFrameCount done = 0;
    while (done < frames)
    {
        // For example, 10000 frames render as 4096, 4096 and 1808, with sample times t, t+4096 and
        // t+8192.
        const AUAudioFrameCount chunk = std::min(frames - done, kMaximumFrames);
        for (uint32_t c = 0; c < out.mNumberBuffers; ++c)
            out.mBuffers[c] =
                AudioBuffer{1, chunk * static_cast<uint32_t>(sizeof(float)), channels[c] + done};
        if (root_ < 0)
            silenceChannels(out, chunk);
        else
        {
            // A new cycle per chunk makes every stage render again for these frames.
            ++cycle_;
            pullInto(root_, chunk, out);
        }
        sampleTime_ += chunk;
        done += chunk;
    }
}

} // namespace platform
