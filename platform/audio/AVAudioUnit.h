#pragma once
// An audio unit as a node of an audio engine: it answers the node's questions with its unit's
// busses and latency, and hands out the unit and its C-style parameter handle.
//
// instantiate() makes a unit through the component registry on a worker thread of its own and
// calls the completion there, exactly once, with the node or with an error.
//
// Threads: instantiate from any thread but the render thread; the rest on control threads.

#include "platform/audio/AUAudioUnit.h"
#include "platform/audio/AVAudioNode.h"
#include "platform/audio/AudioComponentDescription.h"
#include "platform/audio/AudioUnitError.h"
#include "platform/audio/AudioUnitParameterHandle.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform
{

class AVAudioUnit : public AVAudioNode
{
public:
    using Completion =
        std::function<void(std::shared_ptr<AVAudioUnit> unit, std::optional<AudioUnitError> error)>;

    // See the top of this file. The completion gets the node, or null and the registry's error.
    static void instantiate(const AudioComponentDescription& description,
                            AudioComponentInstantiationOptions options, Completion completion);

    // A node around a unit (may be null); without `withHandle` audioUnit() answers null.
    explicit AVAudioUnit(std::shared_ptr<AUAudioUnit> unit, bool withHandle = true);

    std::shared_ptr<AUAudioUnit> auAudioUnit() const { return unit_; }
    // The unit's parameter handle; null without a unit, for a unit that offers none, or when the
    // node was made without one.
    AudioUnit audioUnit() const { return handle_; }

    AudioComponentDescription audioComponentDescription() const;
    // The component's names and version; absent / 0 without a unit.
    std::optional<std::string> name() const;
    std::optional<std::string> manufacturerName() const;
    uint32_t version() const;

    double latency() const override;
    std::size_t numberOfInputs() const override;
    std::size_t numberOfOutputs() const override;
    std::optional<AVAudioFormat> inputFormatForBus(std::size_t bus) const override;
    std::optional<AVAudioFormat> outputFormatForBus(std::size_t bus) const override;
    std::optional<std::string> nameForInputBus(std::size_t bus) const override;
    std::optional<std::string> nameForOutputBus(std::size_t bus) const override;
    std::string description() const override;

private:
    std::shared_ptr<AUAudioUnitBus> inputBus(std::size_t bus) const;
    std::shared_ptr<AUAudioUnitBus> outputBus(std::size_t bus) const;

    std::shared_ptr<AUAudioUnit> unit_;
    AudioUnit handle_ = nullptr;
};

} // namespace platform
