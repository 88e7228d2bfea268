#pragma once
// A named group of parameter nodes (parameters and further groups), in the order given. The
// children are fixed at creation; the group becomes their parent, so observers and implementor
// callbacks set on the group reach them.
//
// Threads: any thread but the render thread. Made by AUParameterTree::createGroup.

#include "platform/audio/AUParameter.h"
#include "platform/audio/AUParameterNode.h"

#include <memory>
#include <string>
#include <vector>

namespace platform
{

class AUParameterGroup : public AUParameterNode
{
public:
    using Children = std::vector<std::shared_ptr<AUParameterNode>>;

    AUParameterGroup(std::string identifier, std::string displayName, Children children);

    // The direct children, in the order given.
    const Children& children() const { return children_; }
    // Every parameter below this group, depth first in the children's order (a nested group's
    // parameters where the group stands).
    std::vector<std::shared_ptr<AUParameter>> allParameters() const;

    std::string description() const override;

protected:
    // Creation: makes this group the parent of its children (needs the group in a shared_ptr).
    void adoptChildren();

private:
    void collectParameters(std::vector<std::shared_ptr<AUParameter>>& into) const;

    const Children children_;

    friend class AUParameterTree;
};

} // namespace platform
