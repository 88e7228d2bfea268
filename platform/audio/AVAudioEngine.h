#pragma once
// An audio engine, as far as nodes are attached to and detached from it. It holds its attached
// nodes; a node knows its engine weakly. Made with make(); control thread only.

#include "platform/audio/AVAudioNode.h"

#include <memory>
#include <vector>

namespace platform
{

class AVAudioEngine : public std::enable_shared_from_this<AVAudioEngine>
{
public:
    static std::shared_ptr<AVAudioEngine> make();
    ~AVAudioEngine();
    AVAudioEngine(const AVAudioEngine&) = delete;
    AVAudioEngine& operator=(const AVAudioEngine&) = delete;

    // Attaches a node that is attached nowhere (true). A null node, or one attached to an engine
    // already (this one included), is left as it is (false).
    bool attachNode(const std::shared_ptr<AVAudioNode>& node);
    // Detaches a node attached here (true); any other node is left as it is (false).
    bool detachNode(const std::shared_ptr<AVAudioNode>& node);
    // In the order they were attached.
    const std::vector<std::shared_ptr<AVAudioNode>>& attachedNodes() const { return attached_; }

private:
    AVAudioEngine() = default;
    std::vector<std::shared_ptr<AVAudioNode>> attached_;
};

} // namespace platform
