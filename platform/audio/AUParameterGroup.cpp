/*
 * Builds a group over a fixed list of child nodes, links those children back to it once the group
 * is owned by a shared_ptr, and flattens the subtree into a parameter list by depth-first
 * recursion through nested groups.
 */
#include "platform/audio/AUParameterGroup.h"

#include <utility>

namespace platform
{

AUParameterGroup::AUParameterGroup(std::string identifier, std::string displayName, Children children)
    : AUParameterNode(std::move(identifier), std::move(displayName)), children_(std::move(children))
{
}

void AUParameterGroup::adoptChildren()
{
    // shared_from_this needs the group already owned by a shared_ptr, which is why parenting runs
    // after construction and not in the constructor.
    const auto self = shared_from_this();
    for (const auto& child : children_)
    {
        if (child)
            child->setParentNode(self);
    }
}

std::vector<std::shared_ptr<AUParameter>> AUParameterGroup::allParameters() const
{
    std::vector<std::shared_ptr<AUParameter>> parameters;
    collectParameters(parameters);
    return parameters;
}

void AUParameterGroup::collectParameters(std::vector<std::shared_ptr<AUParameter>>& into) const
{
    for (const auto& child : children_)
    {
        if (auto parameter = std::dynamic_pointer_cast<AUParameter>(child))
            into.push_back(std::move(parameter));
        else if (const auto group = std::dynamic_pointer_cast<AUParameterGroup>(child))
            group->collectParameters(into);
    }
}

std::string AUParameterGroup::description() const
{
    return "AUParameterGroup(identifier: \"" + identifier() + "\", name: \"" + displayName() +
           "\", children: " + std::to_string(children_.size()) + ")";
}

} // namespace platform
