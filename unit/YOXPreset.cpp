/*
 * Bridges the live parameter tree, or a dictionary, to the patch, and forwards each parameter
 * entry read to the receiver the caller gave.
 */
#include "unit/YOXPreset.h"

#include "platform/audio/AUParameterGroup.h"
#include "platform/foundation/Console.h"

#include <memory>

void YOXPreset::foundParameter(YOXPresetDelegate* receiver, int64_t group, const std::string& identifier,
                               uint64_t address, float value)
{
    if (receiver != nullptr)
        receiver->onFoundParameter(group, identifier, address, value);
}

void YOXPreset::makeFrom(const platform::AUParameterGroup* node)
{
    if (node == nullptr)
    {
        platform::printLine("PresetPatch: The parameter group has no children.");
        return;
    }
    for (const auto& child : node->children())
    {
        const auto* childGroup = dynamic_cast<const platform::AUParameterGroup*>(child.get());
        if (childGroup == nullptr)
            continue;
        auto group = std::make_unique<PresetGroup>();
        group->identifier = childGroup->identifier();
        for (const auto& parameter : childGroup->allParameters())
        {
            PresetParam param;
            param.address = parameter->address();
            param.identifier = parameter->identifier();
            param.value = parameter->value();
            group->params.push_back(std::move(param));
        }
        // The group is appended before recursing, so groups come out depth-first in tree order: A
        // holding B, then C, gives A, B, C.
        patch.groups.push_back(std::move(group));
        // Nested groups are appended as separate flat groups, not inside their parent's entries.
        makeFrom(childGroup);
    }
}

void YOXPreset::makeFrom(const std::optional<platform::PlistValue::Dictionary>& state,
                         YOXPresetDelegate* receiver)
{
    // Reading empties the patch's groups first, so groups added by an earlier makeFrom(node) are
    // replaced.
    if (state)
        patch.fromDictionary(*state, receiver);
}
