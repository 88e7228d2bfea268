#include "platform/audio/AVAudioEngine.h"

#include <algorithm>

namespace platform
{

std::shared_ptr<AVAudioEngine> AVAudioEngine::make()
{
    return std::shared_ptr<AVAudioEngine>(new AVAudioEngine());
}

AVAudioEngine::~AVAudioEngine()
{
    for (const auto& node : attached_)
        node->engine_.reset();
}

bool AVAudioEngine::attachNode(const std::shared_ptr<AVAudioNode>& node)
{
    if (!node || !node->engine_.expired())
        return false;
    node->engine_ = weak_from_this();
    attached_.push_back(node);
    return true;
}

bool AVAudioEngine::detachNode(const std::shared_ptr<AVAudioNode>& node)
{
    const auto found = std::find(attached_.begin(), attached_.end(), node);
    if (found == attached_.end())
        return false;
    node->engine_.reset();
    attached_.erase(found);
    return true;
}

} // namespace platform
