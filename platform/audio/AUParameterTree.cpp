/*
 * Makes parameters, groups and trees. It drops null children and links each group or tree as the
 * parent of its children once it is in a shared_ptr. Address lookups and the description rebuild
 * the flattened parameter list on every call.
 */
#include "platform/audio/AUParameterTree.h"

#include <algorithm>
#include <utility>

namespace platform
{

namespace
{

AUParameterGroup::Children withoutNulls(AUParameterGroup::Children children)
{
    // Erase-remove drops every null entry and keeps the order of the rest.
    children.erase(std::remove(children.begin(), children.end(), nullptr), children.end());
    return children;
}

} // namespace

// The plain constructor drops nulls but does not adopt the children; createTree does that after
// the tree is shared.
AUParameterTree::AUParameterTree(Children children)
    : AUParameterGroup("", "", withoutNulls(std::move(children)))
{
}

std::shared_ptr<AUParameter>
AUParameterTree::createParameter(std::string identifier, std::string name, AUParameterAddress address,
                                 AUValue min, AUValue max, AudioUnitParameterUnit unit,
                                 std::optional<std::string> unitName, AudioUnitParameterOptions flags,
                                 std::optional<std::vector<std::string>> valueStrings,
                                 std::optional<std::vector<AUParameterAddress>> dependentParameters)
{
    AUParameter::Attributes attributes;
    attributes.identifier = std::move(identifier);
    attributes.displayName = std::move(name);
    attributes.address = address;
    attributes.minValue = min;
    attributes.maxValue = max;
    attributes.unit = unit;
    attributes.unitName = std::move(unitName);
    attributes.flags = flags;
    attributes.valueStrings = std::move(valueStrings);
    attributes.dependentParameters = std::move(dependentParameters);
    return std::make_shared<AUParameter>(std::move(attributes));
}

std::shared_ptr<AUParameterGroup> AUParameterTree::createGroup(std::string identifier, std::string name,
                                                               Children children)
{
    auto group = std::make_shared<AUParameterGroup>(std::move(identifier), std::move(name),
                                                    withoutNulls(std::move(children)));
    // Parenting happens after make_shared, since adoptChildren uses shared_from_this.
    group->adoptChildren();
    return group;
}

std::shared_ptr<AUParameterTree> AUParameterTree::createTree(Children children)
{
    auto tree = std::make_shared<AUParameterTree>(std::move(children));
    tree->adoptChildren();
    return tree;
}

std::shared_ptr<AUParameter> AUParameterTree::parameterWithAddress(AUParameterAddress address) const
{
    // This is a linear scan over a freshly built list. When addresses repeat, the first
    // depth-first match wins; for example, of two parameters at address 5, the one listed earlier
    // is returned.
    for (auto& parameter : allParameters())
    {
        if (parameter->address() == address)
            return parameter;
    }
    return nullptr;
}

std::string AUParameterTree::description() const
{
    return "AUParameterTree(parameters: " + std::to_string(allParameters().size()) + ")";
}

} // namespace platform
