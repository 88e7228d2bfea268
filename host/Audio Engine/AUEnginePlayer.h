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
// Loop: the file is scheduled on the player node in groups of whole passes played back to back.
// At start (the device just asked) two groups are queued, and each completed group queues one more, so
// a pass's first frame follows the last frame of the one before in the same render call. A group
// lasts at least the longest render call: the device's largest call (its period, as it answers
// when the group is scheduled), and never less than the longest call the engine makes of a node
// (4096 frames). A loop shorter than that is grouped as as many passes as reach it (a 4097-frame
// loop under an 8192-frame period: two passes). So what is queued always covers the call in
// progress and the next whole call, at any period and any loop length, while the state queue
// schedules the next group. A group's passes are counted together (one report, one line; a
// 1-frame loop at 48 kHz and a 4096-frame largest call prints about 12 lines a second, not
// 48 000). A stop, or a load while playing, drops the queued groups; their completions (and any
// late one of an earlier start or file, told apart by the generation) schedule and count nothing,
// so the count holds only passes that played to their end.
//
// Rate: the file is read converted to the graph's rate (the output device's), which each start asks
// the device for again before it draws the file. No samples read for one rate ever play at another:
// a start that goes on with the file already open (the one drawn could not be read: damaged,
// missing, or past a bound at the new rate) reads that file again from its URL at the graph's rate
// when it was read at another; when that fails too (with the open error's line) the file is
// dropped, and the start plays silence with the "no file" line, as with no file ever. A load reads
// at the graph's rate, and the rate changes only while stopped, so the groups a load or a
// completed group schedules are always at the rate that plays.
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
        // Where the sound goes; the system's output (SystemOutputDevice) when absent.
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

    // Frames: the shortest a scheduled group ever is, whatever the device (see the top); the
    // longest render call the engine makes of a node.
    static constexpr int64_t kShortestScheduledPass = platform::AudioRenderPlan::kMaximumFrames;

    // Tests and diagnostics.
    const std::shared_ptr<platform::AVAudioEngine>& engine() const { return engine_; }
    const std::shared_ptr<platform::AVAudioPlayerNode>& playerNode() const { return player_; }
    // Waits until what the state queue holds now has run.
    void drainStateQueue();

private:
    // Groups queued at start: the next group always waits behind the playing one, so the node joins
    // them within one render call; each completed group queues one more.
    static constexpr int kGroupsQueued = 2;

    explicit AUEnginePlayer(Options options);

    void randomizeFile();
    void setSessionActive(bool active);
    bool startPlayingInternal();
    void stopPlayingInternal();
    // State queue: the engine reported that its output went away.
    void stopAfterOutputLost();
    // The stop's line and report, on the main queue.
    void postStopped();
    // The graph's rate in Hz: the output device's as last asked.
    double graphRate();
    // Reads the file at the graph's rate; null, with the error's line, when it cannot.
    std::shared_ptr<const platform::AVAudioFile> openAtGraphRate(const platform::Url& url);
    // The open file, read again at the graph's rate first when it was read at another (see Rate at
    // the top); null, the file dropped, when that fails. State queue.
    std::shared_ptr<const platform::AVAudioFile> fileAtGraphRate();
    // Frames a scheduled group lasts at least: the device's largest call as it answers now, and
    // never less than kShortestScheduledPass.
    int64_t shortestScheduledGroup() const;
    // Queues `count` groups of the file on the player node (each as many passes as reach
    // shortestScheduledGroup()), tagged with the start or load they belong to.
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
