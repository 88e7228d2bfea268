#pragma once
// The root of a unit's parameters, and the factories that make parameters, groups and trees.
// A tree is a group without identifier or name.
//
// Threads: any thread but the render thread.

#include "platform/audio/AUParameter.h"
#include "platform/audio/AUParameterGroup.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform
{

class AUParameterTree : public AUParameterGroup
{
public:
    explicit AUParameterTree(Children children);

    // A parameter with its fixed attributes; its value starts at 0 clamped into [min, max].
    static std::shared_ptr<AUParameter>
    createParameter(std::string identifier, std::string name, AUParameterAddress address, AUValue min,
                    AUValue max, AudioUnitParameterUnit unit, std::optional<std::string> unitName,
                    AudioUnitParameterOptions flags, std::optional<std::vector<std::string>> valueStrings,
                    std::optional<std::vector<AUParameterAddress>> dependentParameters);
    // A group that becomes the parent of its children. Null children are left out.
    static std::shared_ptr<AUParameterGroup> createGroup(std::string identifier, std::string name,
                                                         Children children);
    // A tree that becomes the parent of its children. Null children are left out.
    static std::shared_ptr<AUParameterTree> createTree(Children children);

    // The first parameter with the address, depth first; null when none has it.
    std::shared_ptr<AUParameter> parameterWithAddress(AUParameterAddress address) const;

    std::string description() const override;
};

} // namespace platform
