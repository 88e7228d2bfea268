#pragma once
// The host's demonstration-loop player: plays one of the 80 loops from the application's
// resources ("1.m4a" ... "80.m4a") through the plug-in node and the main mixer to the output,
// pass after pass, until stopped. It rewires player node -> plug-in -> main mixer whenever the file
// or the plug-in changes, drives the audio session around start and stop, counts passes and
// reports to its delegate, and gives the plug-in a MIDI output block that prints each event.
//
// Threads: toggle/start/stop/load from the main thread; connect/disconnect/finalize from any
// thread but the state queue (the plug-in manager calls connect on the instantiation thread).
// Start, stop, the graph edits of connect and load, and the loop re-scheduling all run on one
// serial state queue, so a plug-in arriving while play is pressed never edits the graph at the
// same time. Delegate calls: see AUEnginePlayerDelegate.
//
// Loop: at start two passes of the file are queued on the player node and each completed pass
// queues one more, so a pass's first frame follows the last frame of the one before in the same
// render call. A loop shorter than the longest render call the engine makes of a node (4096
// frames) is queued as as many passes at once as reach that length, so that the passes waiting
// behind the playing one always cover the next call; those passes are counted together (one
// report, one line; a 1-frame loop at 48 kHz prints about 12 lines a second, not 48 000). A stop,
// or a load while playing, drops the queued passes; their completions (and any late one of an
// earlier start or file, told apart by the generation) schedule and count nothing, so the count
// holds only passes that played to their end.
//
// Rate: the file is read converted to the graph's rate (the output device's), which each start asks
// the device for again before it draws the file.
//
// Output lost: when the device's output goes away while playing (its sound server quit), the
// player stops as stop() does, on the state queue, and reports "not playing"; the next start asks
// the device afresh.
//
// Failures print a line and skip the step (no error values); a failed engine start leaves the
// player "not playing" and reports nothing as started.
//
// Lifetime: made with make(); the closures it hands out hold it weakly. Destroying it stops the
// engine and runs out the state queue first.

#include "AUEnginePlayerDelegate.h"

#include "platform/audio/AVAudioEngine.h"
#include "platform/audio/AVAudioUnit.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioRenderPlan.h"
#include "platform/engine/AVAudioFile.h"
#include "platform/engine/AVAudioPlayerNode.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/Url.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class AUEnginePlayer : public std::enable_shared_from_this<AUEnginePlayer>
{
public:
    struct Options
    {
        // Where the sound goes; PortAudio's default output when absent.
        std::shared_ptr<platform::AudioDevice> device;
        // The file number drawn on each start, 1 to 80; a uniform random draw when absent.
        std::function<int()> drawFileNumber;
        // Whose Resources/ folder holds the loops; the running program's when absent.
        std::optional<platform::Bundle> bundle;
    };

    // Attaches the player node to a new engine; nothing else happens until connect.
    static std::shared_ptr<AUEnginePlayer> make(Options options = {});
    ~AUEnginePlayer();
    AUEnginePlayer(const AUEnginePlayer&) = delete;
    AUEnginePlayer& operator=(const AUEnginePlayer&) = delete;

    // Held weakly: the delegate (the main screen) owns what owns the player.
    std::shared_ptr<AUEnginePlayerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<AUEnginePlayerDelegate> delegate);
    std::shared_ptr<platform::AVAudioUnit> activeAVAudioUnit() const;
    bool isPlaying() const { return isPlaying_.load(); }
    int64_t loopCount() const { return loopCount_.load(); }
    std::shared_ptr<const platform::AVAudioFile> file() const;
    std::optional<platform::Url> fileURL() const;

    // Wires the plug-in node in (none: takes the current one out). The completion runs once, on
    // the caller's thread, after the graph is rewired.
    void connect(std::shared_ptr<platform::AVAudioUnit> avAudioUnit, std::function<void()> completion = {});
    void disconnect();
    void finalize();
    // Opens the file and rewires the graph for it; none changes nothing.
    void load(std::optional<platform::Url> url);
    void start();
    void stop();
    // Starts when stopped, stops when playing; answers isPlaying afterwards.
    bool toggle();

    // The block handed to plug-ins that report MIDI output names. Any thread; copies at most
    // three bytes and posts the printing to the main queue.
    platform::AUMIDIOutputEventBlock midiOutBlock() const { return midiOutBlock_; }

    // Frames: a loop shorter than this is scheduled as as many passes at once as reach it (see the
    // top); the longest render call the engine makes of a node.
    static constexpr int64_t kShortestScheduledPass = platform::AudioRenderPlan::kMaximumFrames;

    // Tests and diagnostics.
    const std::shared_ptr<platform::AVAudioEngine>& engine() const { return engine_; }
    const std::shared_ptr<platform::AVAudioPlayerNode>& playerNode() const { return player_; }
    // Waits until what the state queue holds now has run.
    void drainStateQueue();

private:
    // Passes queued at start: the next pass always waits behind the playing one, so the node joins
    // them within one render call; each completed pass queues one more.
    static constexpr int kPassesQueued = 2;

    explicit AUEnginePlayer(Options options);

    void randomizeFile();
    void setSessionActive(bool active);
    bool startPlayingInternal();
    void stopPlayingInternal();
    // State queue: the engine reported that its output went away.
    void stopAfterOutputLost();
    // The stop's line and report, on the main queue.
    void postStopped();
    // Queues `count` scheduled passes of the file on the player node (each as many passes of a
    // short loop as reach kShortestScheduledPass), tagged with the start or load they belong to.
    void scheduleEffectLoop(uint64_t generation, int count);
    void passCompleted(uint64_t generation, uint32_t passes);
    void countLoop(uint64_t generation, uint32_t passes);
    void resetAudioLoop();
    void postToMain(std::function<void(AUEnginePlayer&)> work);

    const platform::AUMIDIOutputEventBlock midiOutBlock_;
    Options options_;
    mutable std::mutex mutex_; // guards delegate, plug-in, file and URL (read on several threads)
    std::weak_ptr<AUEnginePlayerDelegate> delegate_;
    const std::shared_ptr<platform::AVAudioEngine> engine_;
    std::shared_ptr<platform::AVAudioUnit> activeAVAudioUnit_;
    std::atomic<bool> isPlaying_{false};
    std::atomic<int64_t> loopCount_{0};
    // Which start or load the scheduled passes belong to: written on the state queue, read there
    // and, for the count, on the main thread.
    std::atomic<uint64_t> generation_{0};
    const std::shared_ptr<platform::AVAudioPlayerNode> player_;
    std::shared_ptr<const platform::AVAudioFile> file_;
    std::optional<platform::Url> fileURL_;
    platform::SerialQueue stateChangeQueue_{"AUEnginePlayer.stateChangeQueue"};
};
