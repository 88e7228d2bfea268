#pragma once
// A node of an audio engine's graph: its busses as the engine sees them, the engine it is attached
// to (if any), and what it renders. This base has no busses and renders silence; AVAudioUnit
// answers with its audio unit's busses (the engine renders it through the unit's render block),
// the mixer, output and player nodes render their own way.
// Shared by reference (std::shared_ptr); the engine holds its attached nodes, a node only points
// back weakly. Control thread, except renderOutput (render thread) and deliverCompletions.

#include "platform/audio/AVAudioFormat.h"
#include "platform/audio/AVAudioTime.h"
#include "platform/audio/AudioRecords.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace platform
{

class AVAudioEngine;

// What a node's render sees of its inputs. Render thread only.
class AVAudioNodeInputs
{
public:
    virtual std::size_t count() const = 0;
    // Renders the node feeding input `bus` and copies `frames` frames of it into `into`, converted
    // to the list's channel count (mono to every channel; surplus channels dropped). An input with
    // nothing connected gives silence and false.
    virtual bool pull(std::size_t bus, AUAudioFrameCount frames, AudioBufferList& into) const = 0;

protected:
    ~AVAudioNodeInputs() = default;
};

class AVAudioNode : public std::enable_shared_from_this<AVAudioNode>
{
public:
    virtual ~AVAudioNode();
    AVAudioNode(const AVAudioNode&) = delete;
    AVAudioNode& operator=(const AVAudioNode&) = delete;

    // The engine the node is attached to; null when none.
    std::shared_ptr<AVAudioEngine> engine() const { return engine_.lock(); }

    // When the node last rendered in a running engine; absent here (no node keeps render times).
    virtual std::optional<AVAudioTime> lastRenderTime() const;
    // Seconds. 0 here.
    virtual double latency() const;
    virtual double outputPresentationLatency() const;

    virtual std::size_t numberOfInputs() const;
    virtual std::size_t numberOfOutputs() const;
    // Absent past the last bus.
    virtual std::optional<AVAudioFormat> inputFormatForBus(std::size_t bus) const;
    virtual std::optional<AVAudioFormat> outputFormatForBus(std::size_t bus) const;
    // Absent past the last bus or when the bus has no name.
    virtual std::optional<std::string> nameForInputBus(std::size_t bus) const;
    virtual std::optional<std::string> nameForOutputBus(std::size_t bus) const;

    virtual std::string description() const;

    // Render thread. Fills `output` (the channel count of the node's output connection, at most
    // 4096 frames, buffers of the engine's) with the node's next `frames` frames. Silence here.
    virtual void renderOutput(AUAudioFrameCount frames, AudioBufferList& output,
                              const AVAudioNodeInputs& inputs);
    // The engine's completion thread (or the offline renderer's thread): runs the completions the
    // render thread has left. Nothing here.
    virtual void deliverCompletions();

protected:
    AVAudioNode() = default;
    // The rate of the graph the node is attached to; kRateWithoutDevice while attached to none.
    double graphSampleRate() const;

private:
    friend class AVAudioEngine;
    std::weak_ptr<AVAudioEngine> engine_;
};

} // namespace platform
