/*
 * Holds each node's implementor callbacks, parent link and token observers under one mutex.
 * Callback lookups walk from a node up through its parents. Value notifications go to a snapshot
 * of each node's observers, then its parent's, up to the root. Observer entries carry their own
 * recursive call mutex and a removed flag, so removal and notification coordinate without holding
 * the node mutex during a call.
 */
#include "platform/audio/AUParameterNode.h"

#include <atomic>
#include <utility>

namespace platform
{

namespace
{

// Tokens are unique across all nodes, so a token given to the wrong node removes nothing there.
std::atomic<AUParameterObserverToken> nextToken{1};

} // namespace

// One added observer. Calls run under its own (recursive) mutex, so removal can wait for a call
// running on another thread while an observer may still remove itself.
struct AUParameterNode::ObserverEntry
{
    AUParameterObserverToken token;
    AUParameterObserver observer;
    std::recursive_mutex callMutex;
    // Set once, under callMutex, by removal; notification checks it under the same lock, so an
    // entry in a snapshot taken before the erase is skipped afterwards.
    bool removed = false; // guarded by callMutex
};

AUParameterNode::AUParameterNode(std::string identifier, std::string displayName)
    : identifier_(std::move(identifier)), displayName_(std::move(displayName))
{
}

AUParameterNode::~AUParameterNode() = default;

std::shared_ptr<AUParameterNode> AUParameterNode::parentNode() const
{
    std::lock_guard lock(mutex_);
    return parent_.lock();
}

void AUParameterNode::setParentNode(const std::shared_ptr<AUParameterNode>& parent)
{
    std::lock_guard lock(mutex_);
    parent_ = parent;
}

void AUParameterNode::setImplementorValueObserver(AUImplementorValueObserver observer)
{
    std::lock_guard lock(mutex_);
    valueObserver_ = std::move(observer);
}

AUImplementorValueObserver AUParameterNode::implementorValueObserver() const
{
    std::lock_guard lock(mutex_);
    return valueObserver_;
}

void AUParameterNode::setImplementorValueProvider(AUImplementorValueProvider provider)
{
    std::lock_guard lock(mutex_);
    valueProvider_ = std::move(provider);
}

AUImplementorValueProvider AUParameterNode::implementorValueProvider() const
{
    std::lock_guard lock(mutex_);
    return valueProvider_;
}

void AUParameterNode::setImplementorStringFromValueCallback(AUImplementorStringFromValueCallback callback)
{
    std::lock_guard lock(mutex_);
    stringFromValue_ = std::move(callback);
}

AUImplementorStringFromValueCallback AUParameterNode::implementorStringFromValueCallback() const
{
    std::lock_guard lock(mutex_);
    return stringFromValue_;
}

void AUParameterNode::setImplementorValueFromStringCallback(AUImplementorValueFromStringCallback callback)
{
    std::lock_guard lock(mutex_);
    valueFromString_ = std::move(callback);
}

AUImplementorValueFromStringCallback AUParameterNode::implementorValueFromStringCallback() const
{
    std::lock_guard lock(mutex_);
    return valueFromString_;
}

// Walks from this node to the root and returns a copy of the first non-empty callback. Each node's
// mutex is held only while that node is read. Example: a parameter with no provider, in a group
// that has one, gets the group's provider.
template <class Callback> Callback AUParameterNode::resolve(Callback AUParameterNode::*member) const
{
    const AUParameterNode* node = this;
    std::shared_ptr<AUParameterNode> holder; // keeps the ancestor being read alive
    while (node)
    {
        std::shared_ptr<AUParameterNode> parent;
        {
            std::lock_guard lock(node->mutex_);
            if (node->*member)
                return node->*member;
            parent = node->parent_.lock();
        }
        // Moving the parent into holder keeps it alive after the lock ends and releases the
        // previous ancestor only once the next is held; an expired parent ends the walk with an
        // empty callback.
        holder = std::move(parent);
        node = holder.get();
    }
    return {};
}

AUImplementorValueObserver AUParameterNode::resolvedValueObserver() const
{
    return resolve(&AUParameterNode::valueObserver_);
}

AUImplementorValueProvider AUParameterNode::resolvedValueProvider() const
{
    return resolve(&AUParameterNode::valueProvider_);
}

AUImplementorStringFromValueCallback AUParameterNode::resolvedStringFromValue() const
{
    return resolve(&AUParameterNode::stringFromValue_);
}

AUImplementorValueFromStringCallback AUParameterNode::resolvedValueFromString() const
{
    return resolve(&AUParameterNode::valueFromString_);
}

AUParameterObserverToken AUParameterNode::tokenByAddingParameterObserver(AUParameterObserver observer)
{
    // An empty observer returns the none token without drawing from the counter.
    if (!observer)
        return kAUParameterObserverTokenNone;
    auto entry = std::make_shared<ObserverEntry>();
    // The atomic increment gives each call a distinct token across threads; relaxed order is
    // enough because only uniqueness matters.
    entry->token = nextToken.fetch_add(1, std::memory_order_relaxed);
    entry->observer = std::move(observer);
    std::lock_guard lock(mutex_);
    observers_.push_back(entry);
    return entry->token;
}

void AUParameterNode::removeParameterObserver(AUParameterObserverToken token)
{
    std::shared_ptr<ObserverEntry> entry;
    {
        std::lock_guard lock(mutex_);
        for (auto it = observers_.begin(); it != observers_.end(); ++it)
        {
            if ((*it)->token == token)
            {
                // The entry leaves the list under the node mutex, so later snapshots never contain
                // it; the loop stops at the first match.
                entry = std::move(*it);
                observers_.erase(it);
                break;
            }
        }
    }
    if (!entry)
        return;
    // Waits for a call running on another thread; re-entry from the observer itself is allowed.
    std::lock_guard callLock(entry->callMutex);
    entry->removed = true;
}

void AUParameterNode::notifyObservers(AUParameterAddress address, AUValue value,
                                      AUParameterObserverToken originator) const
{
    std::vector<std::shared_ptr<ObserverEntry>> snapshot;
    {
        std::lock_guard lock(mutex_);
        // Copying the list lets observers run without the node mutex, so they may add or remove
        // observers here; the shared_ptrs keep removed entries alive until the loop ends.
        snapshot = observers_;
    }
    for (const auto& entry : snapshot)
    {
        // Tokens are unique across nodes, so this skips only the originator's own entry, on
        // whichever node it sits.
        if (entry->token == originator)
            continue;
        std::lock_guard callLock(entry->callMutex);
        if (!entry->removed)
            entry->observer(address, value);
    }
}

void AUParameterNode::notifyObserversUpward(AUParameterAddress address, AUValue value,
                                            AUParameterObserverToken originator) const
{
    notifyObservers(address, value, originator);
    // Each parent is fetched under that node's mutex, so nearer ancestors are told before farther
    // ones.
    std::shared_ptr<AUParameterNode> node = parentNode();
    while (node)
    {
        node->notifyObservers(address, value, originator);
        node = node->parentNode();
    }
}

std::string AUParameterNode::description() const
{
    return "AUParameterNode(identifier: \"" + identifier_ + "\", name: \"" + displayName_ + "\")";
}

} // namespace platform
