#pragma once
// A node of an audio engine's graph: its busses as the engine sees them and the engine it is
// attached to (if any). This base has no busses; AVAudioUnit answers with its audio unit's.
// Shared by reference (std::shared_ptr); the engine holds its attached nodes, a node only points
// back weakly. Control thread only.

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

class AVAudioNode : public std::enable_shared_from_this<AVAudioNode>
{
public:
    virtual ~AVAudioNode();
    AVAudioNode(const AVAudioNode&) = delete;
    AVAudioNode& operator=(const AVAudioNode&) = delete;

    // The engine the node is attached to; null when none.
    std::shared_ptr<AVAudioEngine> engine() const { return engine_.lock(); }

    // When the node last rendered in a running engine; absent while it never did (the engines
    // here are never started).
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

protected:
    AVAudioNode() = default;

private:
    friend class AVAudioEngine;
    std::weak_ptr<AVAudioEngine> engine_;
};

} // namespace platform
