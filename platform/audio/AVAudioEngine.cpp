/*
 * Keeps an audio node graph (attached nodes, connections, each source's last carried format) under
 * one mutex and turns it into a render plan. The device's render thread reads that plan through an
 * atomic pointer. Every graph change rebuilds the plan after waiting for any render call still
 * inside the old one. Start and stop are serialized by a separate run mutex, so the device can be
 * asked for its format without the graph lock. A polling thread delivers completions and output
 * loss when the device does not deliver them itself.
 */
#include "platform/audio/AVAudioEngine.h"

#include "platform/audio/AVAudioUnit.h"
#include "platform/audio/AudioRenderPlan.h"
#include "platform/foundation/Console.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace platform
{
namespace
{

// This is how often the completion thread wakes to deliver completions and check for a lost
// output.
constexpr auto kCompletionPollInterval = std::chrono::milliseconds(2);
std::string outputLostLine(const AudioDevice& device)
{
    return "AVAudioEngine: The audio output was lost: " + device.lossText() + ".";
}
// Used for the output node and the graph rate while no device is set.
const AVAudioFormat kFormatWithoutDevice(kRateWithoutDevice, 2);

} // namespace

std::shared_ptr<AVAudioEngine> AVAudioEngine::make()
{
    // The engine must be owned by a shared_ptr, since attachNode and output node creation use
    // weak_from_this.
    return std::shared_ptr<AVAudioEngine>(new AVAudioEngine());
}

AVAudioEngine::AVAudioEngine() = default;

AVAudioEngine::~AVAudioEngine()
{
    // Stopping first joins the completion thread, which captures this. Then the plan pointer is
    // cleared and every node's engine reference is reset, so nodes outliving the engine see none.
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
    // A node still tied to a living engine, this one or another, is refused, so a node is attached
    // at most once.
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
    // Detaching the main mixer or output clears the cached pointer, so the next mainMixerNode or
    // outputNode call makes a new one.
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
    // The graph's rate, with the channel count given, else the source's: what its last connection
    // carried, else what it says.
    AVAudioChannelCount channels = 2;
    if (format)
        channels = format->channelCount();
    else if (const auto last = lastFormats_.find(source.get()); last != lastFormats_.end())
        channels = last->second.channelCount();
    else if (const auto own = source->outputFormatForBus(0); own && own->isValid())
        channels = own->channelCount();
    // For example, with the graph at 48000 Hz and a source last carried as 44100 Hz mono, a
    // connection with no format carries 48000 Hz with 1 channel.
    const AVAudioFormat carried(graphFormatLocked().sampleRate(), channels);

    // A source feeds one destination, so its earlier outgoing connections are dropped first.
    removeConnections(source, false, true);
    std::size_t bus = 0;
    // A mixer takes the bus after the highest one in use (buses 0 and 2 in use give 3). Any other
    // destination has only bus 0, and its old input there is replaced.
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
        // Created lazily at the device's format, or at the format without device when none is set;
        // its rate becomes the engine's sample rate.
        output_ = std::make_shared<AVAudioOutputNode>(device_ ? device_->format() : kFormatWithoutDevice);
        output_->engine_ = weak_from_this();
        attached_.push_back(output_);
        sampleRate_.store(output_->format_.sampleRate(), std::memory_order_relaxed);
    }
    return output_;
}

AVAudioFormat AVAudioEngine::graphFormatLocked() const
{
    if (output_)
        return output_->format_;
    return device_ ? device_->format() : kFormatWithoutDevice;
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
        // The mixer is wired to output bus 0 at the output's format at once, so it is already
        // connected when first returned.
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
    if (device_ && output_)
        followDeviceFormatLocked(device_->format());
}

void AVAudioEngine::followDeviceFormatLocked(const AVAudioFormat& format)
{
    if (!output_)
        return; // made at the device's format when first used
    // Only the rate is rewritten; each connection and last format keeps its channel count. The
    // plan is not rebuilt here.
    output_->format_ = format;
    const double rate = format.sampleRate();
    sampleRate_.store(rate, std::memory_order_relaxed);
    for (auto& connection : connections_)
        connection.format = AVAudioFormat(rate, connection.format.channelCount());
    for (auto& [source, carried] : lastFormats_)
        carried = AVAudioFormat(rate, carried.channelCount());
}

AVAudioFormat AVAudioEngine::refreshOutputFormat()
{
    std::lock_guard run(runMutex_);
    std::shared_ptr<AudioDevice> device;
    {
        std::lock_guard lock(mutex_);
        // While running, or with no device, the current graph format is returned without asking
        // the device.
        if (running_ || !device_)
            return graphFormatLocked();
        device = device_;
    }
    // The device may take a while to answer (a new look at the sound server): no graph lock held.
    const AVAudioFormat format = device->refreshFormat();
    std::lock_guard lock(mutex_);
    // The device may have been replaced while unlocked, and then its answer is ignored; an
    // unchanged format skips the rewrite.
    if (device == device_ && !(output_ && output_->format_ == format))
        followDeviceFormatLocked(format);
    // Marks the format as fresh, so the next start does not ask the device again.
    formatAsked_ = true;
    return graphFormatLocked();
}

void AVAudioEngine::setOutputLostHandler(std::function<void()> handler)
{
    std::lock_guard lock(mutex_);
    outputLostHandler_ = std::move(handler);
}

bool AVAudioEngine::outputLost() const
{
    std::lock_guard lock(mutex_);
    return device_ && device_->outputLost();
}

void AVAudioEngine::resetUnitsLocked()
{
    for (const auto& node : attached_)
        if (const auto* unitNode = dynamic_cast<const AVAudioUnit*>(node.get()))
            if (const auto unit = unitNode->auAudioUnit())
                unit->reset();
}

std::shared_ptr<AudioDevice> AVAudioEngine::outputDevice() const
{
    std::lock_guard lock(mutex_);
    return device_;
}

void AVAudioEngine::rebuildLocked()
{
    // New render calls find no plan (and render silence) from here on; the call in progress may
    // still be inside the old plan's units and buffers, so nothing is re-formatted or freed before
    // it has left, however long that takes.
    plan_.store(nullptr);
    renderWait_.waitForCallInProgress("AVAudioEngine");
    auto plan = AudioRenderPlan::build(connections_, output_, graphFormatLocked().sampleRate());
    plan_.store(plan.get());
    ownedPlan_ = std::move(plan); // the old plan: no render call can reach it any more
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
    bool asked = false;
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
        // The exchange both reads and clears the flag, so one refresh spares one start only.
        asked = std::exchange(formatAsked_, false);
    }
    const std::optional<AVAudioFormat> format =
        asked ? std::nullopt : std::optional<AVAudioFormat>(device->refreshFormat());
    {
        std::lock_guard lock(mutex_);
        if (format && !(output_ && output_->format_ == *format))
            followDeviceFormatLocked(*format);
        // Units formatted and allocated for the graph as it is, then cleared: nothing renders yet.
        rebuildLocked();
        resetUnitsLocked();
    }
    std::string text;
    // Cleared before the device starts, so a loss during this run is reported once.
    lostReported_.store(false);
    if (!device->start(*this, text))
    {
        if (error)
            *error = text;
        return false;
    }
    std::lock_guard lock(mutex_);
    running_ = true;
    // Devices that deliver completions themselves need no polling thread.
    if (!device->deliversCompletions())
    {
        completionsRunning_.store(true);
        // The thread holds its own device reference; stop joins it.
        completionThread_ = std::thread([this, device] { completionLoop(device); });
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
    // The device is stopped outside the graph lock. Then the polling thread is joined, and a last
    // delivery picks up leftover completions.
    device->stop();
    completionsRunning_.store(false);
    if (completionThread_.joinable())
        completionThread_.join();
    deliverCompletions();
    // The exchange prints the loss line once per run, whichever of the polling thread or stop sees
    // it first; this path does not call the lost handler.
    if (device->outputLost() && !lostReported_.exchange(true))
        printLine(outputLostLine(*device));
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

void AVAudioEngine::completionLoop(std::shared_ptr<AudioDevice> device)
{
    while (completionsRunning_.load())
    {
        deliverCompletions();
        if (device->outputLost() && !lostReported_.exchange(true))
            reportOutputLost(*device);
        std::this_thread::sleep_for(kCompletionPollInterval);
    }
}

void AVAudioEngine::reportOutputLost(const AudioDevice& device)
{
    printLine(outputLostLine(device));
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        // The handler is copied under the lock and run outside it, so the graph mutex is not held
        // during the call.
        handler = outputLostHandler_;
    }
    if (handler)
        handler();
}

void AVAudioEngine::deliverCompletions()
{
    std::vector<std::shared_ptr<AVAudioNode>> nodes;
    {
        std::lock_guard lock(mutex_);
        // The nodes are copied, so each node's completions run without the graph mutex.
        nodes = attached_;
    }
    for (const auto& node : nodes)
        node->deliverCompletions();
}

void AVAudioEngine::renderDevice(AUAudioFrameCount frames, float* const* channels,
                                 uint32_t channelCount) noexcept
{
    // Ties this call to renderWait_, the object rebuildLocked waits on before replacing the plan.
    const RenderCall call(renderWait_);
    AudioRenderPlan* const plan = plan_.load();
    if (!plan)
    {
        // With no plan, every channel is zero-filled and the sample time does not advance.
        for (uint32_t c = 0; c < channelCount; ++c)
            std::fill(channels[c], channels[c] + frames, 0.0f);
        return;
    }
    const double time = sampleTime_.load(std::memory_order_relaxed);
    plan->render(frames, channels, channelCount, time);
    // Sample time counts only frames rendered with a plan; for example, 512-frame calls from time
    // 0 give 512, then 1024.
    sampleTime_.store(time + frames, std::memory_order_relaxed);
}

} // namespace platform
