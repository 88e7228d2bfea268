/*
 * Wraps a shared AUAudioUnit as an engine node. Every query forwards to the unit, and falls back
 * to an empty description, absent text, zero or null when the node holds no unit. Bus format and
 * name queries go through the private inputBus/outputBus lookups, so one null-check path serves
 * them all. instantiate builds the unit through the component registry on a detached worker
 * thread.
 */
#include "platform/audio/AVAudioUnit.h"

#include "platform/audio/AudioComponentRegistry.h"

#include <thread>
#include <utility>

namespace platform
{

void AVAudioUnit::instantiate(const AudioComponentDescription& description,
                              AudioComponentInstantiationOptions options, Completion completion)
{
    // The thread is detached, so the caller returns at once and the completion runs on the worker.
    // Everything is captured by value or moved in, so nothing refers to the caller's stack after
    // it returns.
    std::thread(
        [description, options, completion = std::move(completion)]
        {
            // Filled by the registry only when it fails; it is read only on the null path below.
            AudioUnitError error;
            auto unit = AudioComponentRegistry::shared().instantiate(description, options, &error);
            if (!unit)
            {
                // An empty completion is allowed: the result is then dropped, and a unit that was
                // made is released along with the lambda.
                if (completion)
                    completion(nullptr, std::move(error));
                return;
            }
            if (completion)
                completion(std::make_shared<AVAudioUnit>(std::move(unit)), std::nullopt);
        })
        .detach();
}

// handle_ is read from unit_ after the move, which relies on unit_ being declared before handle_.
// Without a unit, or with withHandle false, it stays null.
AVAudioUnit::AVAudioUnit(std::shared_ptr<AUAudioUnit> unit, bool withHandle)
    : unit_(std::move(unit)), handle_(withHandle && unit_ ? unit_->parameterHandle() : nullptr)
{
}

AudioComponentDescription AVAudioUnit::audioComponentDescription() const
{
    return unit_ ? unit_->componentDescription() : AudioComponentDescription{};
}

std::optional<std::string> AVAudioUnit::name() const
{
    return unit_ ? unit_->audioUnitName() : std::nullopt;
}

std::optional<std::string> AVAudioUnit::manufacturerName() const
{
    return unit_ ? unit_->manufacturerName() : std::nullopt;
}

uint32_t AVAudioUnit::version() const
{
    return unit_ ? unit_->componentVersion() : 0;
}

double AVAudioUnit::latency() const
{
    return unit_ ? unit_->latency() : 0.0;
}

std::shared_ptr<AUAudioUnitBus> AVAudioUnit::inputBus(std::size_t bus) const
{
    // A missing unit and a unit with no bus array both give null. The index is passed straight to
    // the bus array's indexing, so range rules are that array's.
    const auto busses = unit_ ? unit_->inputBusses() : nullptr;
    return busses ? (*busses)[bus] : nullptr;
}

std::shared_ptr<AUAudioUnitBus> AVAudioUnit::outputBus(std::size_t bus) const
{
    const auto busses = unit_ ? unit_->outputBusses() : nullptr;
    return busses ? (*busses)[bus] : nullptr;
}

std::size_t AVAudioUnit::numberOfInputs() const
{
    const auto busses = unit_ ? unit_->inputBusses() : nullptr;
    return busses ? busses->count() : 0;
}

std::size_t AVAudioUnit::numberOfOutputs() const
{
    const auto busses = unit_ ? unit_->outputBusses() : nullptr;
    return busses ? busses->count() : 0;
}

std::optional<AVAudioFormat> AVAudioUnit::inputFormatForBus(std::size_t bus) const
{
    const auto found = inputBus(bus);
    return found ? std::optional<AVAudioFormat>(found->format()) : std::nullopt;
}

std::optional<AVAudioFormat> AVAudioUnit::outputFormatForBus(std::size_t bus) const
{
    const auto found = outputBus(bus);
    return found ? std::optional<AVAudioFormat>(found->format()) : std::nullopt;
}

std::optional<std::string> AVAudioUnit::nameForInputBus(std::size_t bus) const
{
    const auto found = inputBus(bus);
    return found ? found->name() : std::nullopt;
}

std::optional<std::string> AVAudioUnit::nameForOutputBus(std::size_t bus) const
{
    const auto found = outputBus(bus);
    return found ? found->name() : std::nullopt;
}

std::string AVAudioUnit::description() const
{
    // Without a unit this gives "<AVAudioUnit: no unit>".
    return "<AVAudioUnit: " + (unit_ ? unit_->description() : std::string("no unit")) + ">";
}

} // namespace platform
