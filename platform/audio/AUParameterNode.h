#pragma once
// A node of a parameter tree: a parameter, a group or the tree itself. Every node has an
// identifier and a display name, may hold the unit's implementor callbacks and any number of
// observers added with tokens.
//
// Callbacks: a parameter uses the implementor callbacks of the nearest node that holds them,
// itself first, then its group, up to the tree. Observers added to a node hear about every
// parameter below it (and, on a parameter, about that parameter).
//
// Threads: everything here may be called from any thread except the render thread (the lists are
// guarded by mutexes). Observers run on the thread that set the value. Once
// removeParameterObserver returns, that observer is not running on another thread and never runs
// again; an observer may remove itself (or others) while it runs.

#include "platform/audio/AUParameterTypes.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform
{

class AUParameterNode : public std::enable_shared_from_this<AUParameterNode>
{
public:
    virtual ~AUParameterNode();
    AUParameterNode(const AUParameterNode&) = delete;
    AUParameterNode& operator=(const AUParameterNode&) = delete;

    // Fixed at creation.
    const std::string& identifier() const { return identifier_; }
    const std::string& displayName() const { return displayName_; }

    // The group this node was put in; null for a tree or a node in no group.
    std::shared_ptr<AUParameterNode> parentNode() const;

    // The callbacks set on this node itself (absent when none).
    void setImplementorValueObserver(AUImplementorValueObserver observer);
    AUImplementorValueObserver implementorValueObserver() const;
    void setImplementorValueProvider(AUImplementorValueProvider provider);
    AUImplementorValueProvider implementorValueProvider() const;
    void setImplementorStringFromValueCallback(AUImplementorStringFromValueCallback callback);
    AUImplementorStringFromValueCallback implementorStringFromValueCallback() const;
    void setImplementorValueFromStringCallback(AUImplementorValueFromStringCallback callback);
    AUImplementorValueFromStringCallback implementorValueFromStringCallback() const;

    // Adds an observer; the token removes it again. An absent observer gets the token 0 and is
    // not added.
    AUParameterObserverToken tokenByAddingParameterObserver(AUParameterObserver observer);
    // Removes the observer of the token; tokens of other nodes, 0 and removed ones are ignored.
    void removeParameterObserver(AUParameterObserverToken token);

    // A one-line text for logs and diagnostics.
    virtual std::string description() const;

protected:
    AUParameterNode(std::string identifier, std::string displayName);

    // Makes `parent` the group this node answers to (group creation).
    void setParentNode(const std::shared_ptr<AUParameterNode>& parent);

    // The callback of this node or the nearest ancestor holding one.
    AUImplementorValueObserver resolvedValueObserver() const;
    AUImplementorValueProvider resolvedValueProvider() const;
    AUImplementorStringFromValueCallback resolvedStringFromValue() const;
    AUImplementorValueFromStringCallback resolvedValueFromString() const;

    // Tells the observers of this node and its ancestors, except the originator's.
    void notifyObserversUpward(AUParameterAddress address, AUValue value,
                               AUParameterObserverToken originator) const;

    friend class AUParameterGroup;

private:
    struct ObserverEntry;

    void notifyObservers(AUParameterAddress address, AUValue value,
                         AUParameterObserverToken originator) const;
    template <class Callback> Callback resolve(Callback AUParameterNode::*member) const;

    const std::string identifier_;
    const std::string displayName_;

    mutable std::mutex mutex_; // guards everything below
    std::weak_ptr<AUParameterNode> parent_;
    AUImplementorValueObserver valueObserver_;
    AUImplementorValueProvider valueProvider_;
    AUImplementorStringFromValueCallback stringFromValue_;
    AUImplementorValueFromStringCallback valueFromString_;
    std::vector<std::shared_ptr<ObserverEntry>> observers_;
};

} // namespace platform
