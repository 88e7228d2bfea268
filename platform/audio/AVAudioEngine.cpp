#include "platform/audio/AVAudioEngine.h"

#include "platform/audio/AudioRenderPlan.h"

#include <algorithm>
#include <chrono>

namespace platform
{
namespace
{

constexpr auto kCompletionPollInterval = std::chrono::milliseconds(2);
// How long a graph edit waits for the render thread to let go of the old plan (one device
// period is enough; a stalled device must not hang the control thread).
constexpr auto kQuiesceTimeout = std::chrono::milliseconds(500);

} // namespace

std::shared_ptr<AVAudioEngine> AVAudioEngine::make()
{
    return std::shared_ptr<AVAudioEngine>(new AVAudioEngine());
}

AVAudioEngine::AVAudioEngine() = default;

AVAudioEngine::~AVAudioEngine()
{
    stop();
    std::lock_guard lock(mutex_);
    plan_.store(nullptr);
    for (const auto& node : attached_)
        node->engine_.reset();
}

bool AVAudioEngine::isAttached(const std::shared_ptr<AVAudioNode>& node) const
{
    return node && std::find(attached_.begin(), attached_.end(), node) != attached_.end();
}

bool AVAudioEngine::attachNode(const std::shared_ptr<AVAudioNode>& node)
{
    std::lock_guard lock(mutex_);
    if (!node || !node->engine_.expired())
        return false;
    node->engine_ = weak_from_this();
    attached_.push_back(node);
    return true;
}

bool AVAudioEngine::detachNode(const std::shared_ptr<AVAudioNode>& node)
{
    std::lock_guard lock(mutex_);
    const auto found = std::find(attached_.begin(), attached_.end(), node);
    if (found == attached_.end())
        return false;
    removeConnections(node, true, true);
    node->engine_.reset();
    attached_.erase(found);
    if (node == mainMixer_)
        mainMixer_.reset();
    if (node == output_)
        output_.reset();
    rebuildLocked();
    return true;
}

std::vector<std::shared_ptr<AVAudioNode>> AVAudioEngine::attachedNodes() const
{
    std::lock_guard lock(mutex_);
    return attached_;
}

void AVAudioEngine::removeConnections(const std::shared_ptr<AVAudioNode>& node, bool inputs, bool outputs)
{
    std::erase_if(
        connections_, [&](const AVAudioConnection& connection)
        { return (inputs && connection.destination == node) || (outputs && connection.source == node); });
}

bool AVAudioEngine::connect(const std::shared_ptr<AVAudioNode>& source,
                            const std::shared_ptr<AVAudioNode>& destination,
                            std::optional<AVAudioFormat> format)
{
    std::lock_guard lock(mutex_);
    if (!isAttached(source) || !isAttached(destination) || source == destination ||
        (format && !format->isValid()))
        return false;
    // The source's current output format: what its last connection carried, else what it says.
    AVAudioFormat carried = AVAudioFormat(48000.0, 2);
    if (format)
        carried = *format;
    else if (const auto last = lastFormats_.find(source.get()); last != lastFormats_.end())
        carried = last->second;
    else if (const auto own = source->outputFormatForBus(0); own && own->isValid())
        carried = *own;

    removeConnections(source, false, true);
    std::size_t bus = 0;
    if (std::dynamic_pointer_cast<AVAudioMixerNode>(destination))
    {
        for (const auto& connection : connections_)
            if (connection.destination == destination)
                bus = std::max(bus, connection.destinationBus + 1);
    }
    else
        std::erase_if(connections_, [&](const AVAudioConnection& connection)
                      { return connection.destination == destination && connection.destinationBus == 0; });
    connections_.push_back(AVAudioConnection{source, destination, bus, carried, format});
    lastFormats_.insert_or_assign(source.get(), carried);
    rebuildLocked();
    return true;
}

void AVAudioEngine::disconnectNodeInput(const std::shared_ptr<AVAudioNode>& node)
{
    std::lock_guard lock(mutex_);
    removeConnections(node, true, false);
    rebuildLocked();
}

void AVAudioEngine::disconnectNodeOutput(const std::shared_ptr<AVAudioNode>& node)
{
    std::lock_guard lock(mutex_);
    removeConnections(node, false, true);
    rebuildLocked();
}

std::vector<AVAudioConnection> AVAudioEngine::connections() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

std::shared_ptr<AVAudioOutputNode> AVAudioEngine::outputNodeLocked()
{
    if (!output_)
    {
        output_ =
            std::make_shared<AVAudioOutputNode>(device_ ? device_->format() : AVAudioFormat(48000.0, 2));
        output_->engine_ = weak_from_this();
        attached_.push_back(output_);
    }
    return output_;
}

std::shared_ptr<AVAudioOutputNode> AVAudioEngine::outputNode()
{
    std::lock_guard lock(mutex_);
    return outputNodeLocked();
}

std::shared_ptr<AVAudioMixerNode> AVAudioEngine::mainMixerNode()
{
    std::lock_guard lock(mutex_);
    if (!mainMixer_)
    {
        const auto output = outputNodeLocked();
        mainMixer_ = std::make_shared<AVAudioMixerNode>();
        mainMixer_->engine_ = weak_from_this();
        attached_.push_back(mainMixer_);
        connections_.push_back(AVAudioConnection{mainMixer_, output, 0, output->format_, output->format_});
        lastFormats_.insert_or_assign(mainMixer_.get(), output->format_);
        rebuildLocked();
    }
    return mainMixer_;
}

void AVAudioEngine::setOutputDevice(std::shared_ptr<AudioDevice> device)
{
    std::lock_guard lock(mutex_);
    device_ = std::move(device);
    if (output_ && device_)
        output_->format_ = device_->format();
}

std::shared_ptr<AudioDevice> AVAudioEngine::outputDevice() const
{
    std::lock_guard lock(mutex_);
    return device_;
}

void AVAudioEngine::rebuildLocked()
{
    AudioRenderPlan* const old = plan_.load();
    plan_.store(nullptr);
    // The render thread follows the old plan until its current call ends; the units in it may be
    // re-formatted only after that.
    const auto deadline = std::chrono::steady_clock::now() + kQuiesceTimeout;
    while (old && inUse_.load() == old && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    auto plan = AudioRenderPlan::build(connections_, output_);
    plan_.store(plan.get());
    plans_.push_back(std::move(plan));
    retireUnusedPlans();
}

void AVAudioEngine::retireUnusedPlans()
{
    AudioRenderPlan* const current = plan_.load();
    AudioRenderPlan* const used = inUse_.load();
    std::erase_if(plans_, [&](const std::unique_ptr<AudioRenderPlan>& plan)
                  { return plan.get() != current && plan.get() != used; });
}

void AVAudioEngine::prepare()
{
    std::lock_guard lock(mutex_);
    rebuildLocked();
}

bool AVAudioEngine::start(std::string* error)
{
    std::lock_guard run(runMutex_);
    std::shared_ptr<AudioDevice> device;
    {
        std::lock_guard lock(mutex_);
        if (running_)
            return true;
        device = device_;
        if (!device)
        {
            if (error)
                *error = "No output device.";
            return false;
        }
        rebuildLocked();
    }
    std::string text;
    if (!device->start(*this, text))
    {
        if (error)
            *error = text;
        return false;
    }
    std::lock_guard lock(mutex_);
    running_ = true;
    if (!device->deliversCompletions())
    {
        completionsRunning_.store(true);
        completionThread_ = std::thread([this] { completionLoop(); });
    }
    return true;
}

void AVAudioEngine::stop()
{
    std::lock_guard run(runMutex_);
    std::shared_ptr<AudioDevice> device;
    {
        std::lock_guard lock(mutex_);
        if (!running_)
            return;
        running_ = false;
        device = device_;
    }
    device->stop();
    completionsRunning_.store(false);
    if (completionThread_.joinable())
        completionThread_.join();
    deliverCompletions();
}

void AVAudioEngine::pause()
{
    stop();
}

bool AVAudioEngine::isRunning() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

void AVAudioEngine::completionLoop()
{
    while (completionsRunning_.load())
    {
        deliverCompletions();
        std::this_thread::sleep_for(kCompletionPollInterval);
    }
}

void AVAudioEngine::deliverCompletions()
{
    std::vector<std::shared_ptr<AVAudioNode>> nodes;
    {
        std::lock_guard lock(mutex_);
        nodes = attached_;
        retireUnusedPlans();
    }
    for (const auto& node : nodes)
        node->deliverCompletions();
}

void AVAudioEngine::renderDevice(AUAudioFrameCount frames, float* const* channels,
                                 uint32_t channelCount) noexcept
{
    AudioRenderPlan* plan = nullptr;
    do
    {
        plan = plan_.load();
        inUse_.store(plan);
    } while (plan_.load() != plan);
    if (plan)
        plan->render(frames, channels, channelCount);
    else
        for (uint32_t c = 0; c < channelCount; ++c)
            std::fill(channels[c], channels[c] + frames, 0.0f);
    inUse_.store(nullptr);
}

} // namespace platform
