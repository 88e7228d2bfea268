/*
 * Builds the gate's parameter tree from the kernel's parameter table and ties it to the kernel
 * adapter. The constructor starts with an empty tree, which createParameters replaces with one
 * group holding every table entry at its default. Each default is then sent to the adapter before
 * the observer, provider and string callbacks are installed, so later writes go to the adapter and
 * reads come back from it.
 */
#include "unit/YOX_Gate_Extension_Parameters.h"

#include "kernel/GateParameters.h"

#include <array>
#include <charconv>
#include <string>

namespace
{

constexpr platform::AudioUnitParameterOptions kFlags =
    platform::kAudioUnitParameterFlag_IsReadable | platform::kAudioUnitParameterFlag_IsWritable;

// The shortest text that reads back as the same 32-bit value.
std::string numberText(platform::AUValue value)
{
    // Thirty-two characters leave ample room for the shortest round-trip form of a 32-bit float,
    // such as "-1.1754944e-38" at 14 characters.
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

} // namespace

YOX_Gate_Extension_Parameters::YOX_Gate_Extension_Parameters(
    std::shared_ptr<YOX_Gate_ExtensionDSPKernelAdapter> kernelAdapter)
    : parameterTree_(platform::AUParameterTree::createTree({}))
{
    // Replaces the empty tree from the initializer; the callbacks below must be installed on this
    // new tree.
    createParameters();

    // The parameters' own defaults, before a provider exists that would answer with the kernel's.
    for (const auto& parameter : parameterTree_->allParameters())
        kernelAdapter->setParameter(*parameter, parameter->value());

    parameterTree_->setImplementorValueObserver(
        [kernelAdapter](const platform::AUParameter& parameter, platform::AUValue value)
        { kernelAdapter->setParameter(parameter, value); });
    parameterTree_->setImplementorValueProvider([kernelAdapter](const platform::AUParameter& parameter)
                                                { return kernelAdapter->valueForParameter(parameter); });
    // With no value given, the parameter's current value is formatted.
    parameterTree_->setImplementorStringFromValueCallback(
        [](const platform::AUParameter& parameter, const platform::AUValue* value)
        { return numberText(value != nullptr ? *value : parameter.value()); });
}

void YOX_Gate_Extension_Parameters::createParameters()
{
    platform::AUParameterGroup::Children parameters;
    for (const GateParameterInfo& info : kGateParameters)
    {
        auto parameter = platform::AUParameterTree::createParameter(
            std::string(info.identifier), std::string(info.displayName), info.address, info.minimum,
            info.maximum, static_cast<platform::AudioUnitParameterUnit>(info.unit), std::nullopt, kFlags,
            std::nullopt, std::nullopt);
        // No observer exists yet, so this only sets the parameter's own value; the constructor
        // forwards it to the adapter afterwards.
        parameter->setValue(info.defaultValue);
        parameters.push_back(std::move(parameter));
    }
    groups_.push_back(
        platform::AUParameterTree::createGroup(kGroupIdentifier, kGroupName, std::move(parameters)));
    // groups_ keeps its own handle to the group, apart from the tree.
    parameterTree_ = platform::AUParameterTree::createTree({groups_.begin(), groups_.end()});
}
