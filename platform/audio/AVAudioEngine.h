#pragma once
// An audio engine: a graph of nodes pulled by an output device.
//
// Graph: nodes are attached (the engine holds them; a node knows its engine weakly) and connected
// source output bus 0 to a destination input bus. connect() first breaks the source's existing
// output connection; a connection to a mixer takes a new input bus of it, to any other node its
// bus 0 (replacing what fed that bus). A connection made without a format carries the source's
// current output format. mainMixerNode() and outputNode() are made (and attached) on first use;
// the main mixer is then connected to the output with the output's format.
//
// Rate: the graph runs at the output device's rate (48 kHz while there is no device). Every
// connection carries that rate, whatever format connect() was given: a given format names only the
// channel count; a connection made without one takes the source's channel count. The main mixer
// and every audio unit are formatted at the graph's rate before they are allocated. Nothing in the
// graph converts rates: sources must deliver the graph's rate (files are converted when read).
//
// Rendering: every graph edit builds an immutable render plan (the nodes the output reaches, their
// buffers, the audio units formatted to their connections and allocated) and publishes it through
// an atomic pointer; the render thread only follows the current plan and never locks or
// allocates. An edit first withdraws the current plan, then waits (without a deadline: see
// RenderWait.h) until the render call in progress has left it, and only then re-formats units and
// frees the old plan. Audio units are fed stereo (or whatever their busses accept) whatever their
// source has: a mono source is copied to both channels, never handed over as a mono buffer list.
//
// Sample time: the engine owns the running sample time the units see. It starts at 0 and runs on
// across plans, stops and starts: it advances by the frames each render call renders through a
// plan (a call that finds no plan, during an edit, renders silence and leaves it).
//
// Start: every start begins clean. Before the device starts, the device is asked again for its
// format (refreshOutputFormat(), unless that was just done for this start) and every attached audio
// unit is reset, so that nothing a unit held when the device last stopped (a look-ahead line, an
// envelope) reaches the new start; the sample time still runs on.
//
// Output: setOutputDevice() chooses where the output goes (a sound card, or an offline device
// that tests render block by block). start() fails with a text when there is no device or the
// device cannot start. Completions of player nodes run on a completion thread of the engine while
// a real-time device plays, or on the offline device's caller after each render. When a running
// device's output goes away, the engine prints one line with what the device says was lost,
// "AVAudioEngine: The audio output was lost: " + AudioDevice::lossText() + "." (for example "its sound
// server went away"), once per start, and runs the output-lost handler once on its completion thread;
// it keeps running until stop().
//
// Threads: control calls from any thread but the render thread (they are serialised inside);
// renderDevice on the device's render thread.

#include "platform/audio/AVAudioMixerNode.h"
#include "platform/audio/AVAudioNode.h"
#include "platform/audio/AVAudioOutputNode.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/RenderWait.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform
{

class AudioRenderPlan;

// One connection of the graph as the engine holds it.
struct AVAudioConnection
{
    std::shared_ptr<AVAudioNode> source;
    std::shared_ptr<AVAudioNode> destination;
    std::size_t destinationBus = 0;
    AVAudioFormat format;                   // what the connection carries
    std::optional<AVAudioFormat> requested; // the format connect() was given; absent for none
};

class AVAudioEngine : public std::enable_shared_from_this<AVAudioEngine>, private AudioDeviceRenderer
{
public:
    static std::shared_ptr<AVAudioEngine> make();
    ~AVAudioEngine() override;
    AVAudioEngine(const AVAudioEngine&) = delete;
    AVAudioEngine& operator=(const AVAudioEngine&) = delete;

    // Attaches a node that is attached nowhere (true). A null node, or one attached to an engine
    // already (this one included), is left as it is (false).
    bool attachNode(const std::shared_ptr<AVAudioNode>& node);
    // Detaches a node attached here, with every connection to and from it (true); any other node
    // is left as it is (false).
    bool detachNode(const std::shared_ptr<AVAudioNode>& node);
    // In the order they were attached.
    std::vector<std::shared_ptr<AVAudioNode>> attachedNodes() const;

    // See the top of this file. False (nothing changed) when either node is null or not attached
    // here, when source and destination are the same node, or when the format is invalid.
    bool connect(const std::shared_ptr<AVAudioNode>& source, const std::shared_ptr<AVAudioNode>& destination,
                 std::optional<AVAudioFormat> format);
    // Breaks every connection into the node (a mixer loses all its input busses).
    void disconnectNodeInput(const std::shared_ptr<AVAudioNode>& node);
    // Breaks the node's output connection.
    void disconnectNodeOutput(const std::shared_ptr<AVAudioNode>& node);
    // Every connection, in the order made.
    std::vector<AVAudioConnection> connections() const;

    std::shared_ptr<AVAudioMixerNode> mainMixerNode();
    std::shared_ptr<AVAudioOutputNode> outputNode();
    // The graph's rate in Hz: the output node's (so the device's) once the output node is made,
    // 48 kHz before. Any thread; takes no lock.
    double sampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
    // The sample time the next render call hands the units (see the top of this file). Any thread.
    double sampleTime() const { return sampleTime_.load(std::memory_order_relaxed); }

    // Chooses the output device (before mainMixerNode/outputNode are first used, or while stopped).
    void setOutputDevice(std::shared_ptr<AudioDevice> device);
    std::shared_ptr<AudioDevice> outputDevice() const;
    // While stopped: asks the device again for its format (AudioDevice::refreshFormat) and, on a new
    // rate or channel count, runs the graph at it: every connection takes it and the audio units are
    // formatted again at the next edit or start. The next start() takes this answer instead of
    // asking again. Answers the graph's format; does nothing while running or without a device.
    AVAudioFormat refreshOutputFormat();
    // Runs on the completion thread when the running device's output goes away (see the top of this
    // file). Any thread; set it before start.
    void setOutputLostHandler(std::function<void()> handler);
    // True when the device's output went away during the current run (or the last one, once
    // stopped, until the next start). Any thread.
    bool outputLost() const;

    // Formats and allocates the audio units of the graph now rather than at start.
    void prepare();
    // Starts the device (true). False with a description when there is no device or it fails.
    bool start(std::string* error = nullptr);
    // Stops the device; runs the completions left. The graph stays as it is.
    void stop();
    // Stops the device like stop(); the nodes keep their place.
    void pause();
    bool isRunning() const;

private:
    AVAudioEngine();
    void renderDevice(AUAudioFrameCount frames, float* const* channels,
                      uint32_t channelCount) noexcept override;
    void deliverCompletions() override;

    bool isAttached(const std::shared_ptr<AVAudioNode>& node) const;
    void removeConnections(const std::shared_ptr<AVAudioNode>& node, bool inputs, bool outputs);
    std::shared_ptr<AVAudioOutputNode> outputNodeLocked();
    // The output node's format, else the device's, else 48 kHz stereo.
    AVAudioFormat graphFormatLocked() const;
    // Publishes a plan of the current graph; withdraws the old one first and waits until no render
    // call can still be inside it (see the top of this file).
    void rebuildLocked();
    // The graph takes the device's format: the output node's, every connection's rate.
    void followDeviceFormatLocked(const AVAudioFormat& format);
    // Every attached audio unit forgets its render state.
    void resetUnitsLocked();
    void completionLoop(std::shared_ptr<AudioDevice> device);
    // The line, once per start.
    void reportOutputLost(const AudioDevice& device);

    std::mutex runMutex_;      // one start or stop at a time
    mutable std::mutex mutex_; // guards everything below but the atomics; never taken by render
    std::vector<std::shared_ptr<AVAudioNode>> attached_;
    std::vector<AVAudioConnection> connections_;
    std::map<const AVAudioNode*, AVAudioFormat> lastFormats_; // what each source's output carried last
    std::shared_ptr<AVAudioMixerNode> mainMixer_;
    std::shared_ptr<AVAudioOutputNode> output_;
    std::shared_ptr<AudioDevice> device_;
    bool running_ = false;
    bool formatAsked_ = false; // refreshOutputFormat() ran since the last start
    std::function<void()> outputLostHandler_;
    std::atomic<bool> lostReported_{false};

    std::atomic<AudioRenderPlan*> plan_{nullptr};        // the plan the render thread follows
    std::unique_ptr<AudioRenderPlan> ownedPlan_;         // the current plan's storage
    RenderWait renderWait_;                              // brackets every render call
    std::atomic<double> sampleTime_{0.0};                // written by render calls only
    std::atomic<double> sampleRate_{kRateWithoutDevice}; // the graph's rate

    std::atomic<bool> completionsRunning_{false};
    std::thread completionThread_;
};

} // namespace platform
