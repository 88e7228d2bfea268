#pragma once
// Real sound through a JACK server, without libjack in this process. The JACK client lives in a
// small program of the project's own, YOX_Gate_JackOutput, that this device starts, feeds through
// shared memory and ends (OutputProcess.h, OutputProtocol.h, OutputRing.h).
//
// Why a process: libjack inside a program cancels its own threads wherever they are, holds a
// process-wide lock through the clean-up of a failed open, loses the notice of a server that died
// before the notice was set, and writes to the sockets of dead servers (SIGPIPE). Each of those left
// the sound dead, hung an exit or ended the program. In a process of its own, whatever a server does
// can only end that process; the device then ends and reaps it and the next Play starts another.
//
// The program is a plain JACK client: opened with JackNoStartServer (asking never starts a server),
// two output ports, connected once at activation to the server's playback ports (both to the one
// port of a server with one; with none, one line asks for them to be connected by hand), and kept
// active while its server runs, so that Stop and Play make no call to the server and routing the user
// makes is kept. When its server goes it says so and exits.
//
// One program at a time. The first ask (refreshFormat, or a start without one) starts one and waits
// for its answer at most answerWithin() (a quarter of a second by default: the window never waits
// longer). An ask that finds the program still starting after a wait of its own answers "slow" at
// once, without waiting again; the program it started goes on, and once it is ready the next ask
// plays on it. A program that has not answered within giveUpAfter() is ended. A program that ended
// (its server gone, a refusal, a fault) is reaped, and the next ask starts a new one.
//
// Sound: while playing, a render thread of the device fills the shared ring in the server's periods,
// kQueuedPeriods of them ahead, paced by the program's signal that it took frames; it calls the
// renderer exactly as the other devices do, one period a call. The program's process callback takes a
// period a call and plays silence from an empty ring. Stop drops what is queued.
//
// The answer of the last ask (answer()) and the text a failed start gives:
//   answered   the program is ready;
//   noServer   nothing answers under the server's name ("no JACK server is running"; only then does
//              the system's output play elsewhere, see SystemOutputDevice);
//   slow       the program has not answered yet ("the JACK server is slow to answer");
//   refused    a live server refused the client ("the JACK server refused the client");
//   gone       the server went away ("the JACK server went away");
//   failed     a live server refused the ports or the activation (their own line), or the program
//              could not be started or failed (its own line).
//
// Threads: refreshFormat, start and stop on control threads, one at a time; the other calls on any
// thread. The render thread never allocates, locks or waits but in its poll.

#include "platform/audio/AudioDevice.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform
{

class OutputProcess;

class JackDevice : public AudioDevice
{
public:
    enum class Answer
    {
        notAsked,
        answered,
        noServer,
        slow,
        refused,
        gone,
        failed,
    };

    struct Options
    {
        // The client's name as the server shows it.
        std::string clientName = "YOX_Gate";
        // How long a control call waits for the program's answer.
        std::chrono::milliseconds answerWithin{250};
        // How long a program may take to answer before it is ended.
        std::chrono::milliseconds giveUpAfter{5000};
        // The output program; empty: YOX_Gate_JackOutput in the folder of this process's executable.
        std::string program;
        // Tests: arguments appended to the program's own ("--stop-at=<step>").
        std::vector<std::string> testArguments;
    };

    // Periods queued ahead of the program's process callback.
    static constexpr uint32_t kQueuedPeriods = 2;
    // The program's file name, beside the host's executable.
    static constexpr const char* kProgramName = "YOX_Gate_JackOutput";

    JackDevice();
    explicit JackDevice(Options options);
    ~JackDevice() override;
    JackDevice(const JackDevice&) = delete;
    JackDevice& operator=(const JackDevice&) = delete;

    AVAudioFormat format() const override;
    AVAudioFormat refreshFormat() override;
    bool start(AudioDeviceRenderer& renderer, std::string& error) override;
    void stop() override;
    bool outputLost() const override;
    uint32_t largestCall() const override;

    // What the last ask found.
    Answer answer() const { return answer_.load(); }
    std::chrono::milliseconds answerWithin() const { return options_.answerWithin; }
    // Frames of sound the program's process callback took from the ring since the last start.
    int64_t framesRendered() const;
    // Frames the program's process callback has run through, silence included, since it started.
    int64_t framesServed() const;
    // Frames played as silence while sound was due, since the program started.
    int64_t underrunFrames() const;
    // The running program's process id; -1 when none runs.
    pid_t programId() const;
    // Programs started by this device so far.
    int programsStarted() const { return started_.load(); }

    // The texts a failed start gives.
    static constexpr const char* kNoServerText = "no JACK server is running";
    static constexpr const char* kSlowText = "the JACK server is slow to answer";
    static constexpr const char* kRefusedText = "the JACK server refused the client";
    static constexpr const char* kGoneText = "the JACK server went away";
    static constexpr const char* kPortsRefusedText = "the JACK server refused the client's ports";
    static constexpr const char* kActivationRefusedText = "the JACK server refused to activate the client";
    static constexpr const char* kProgramFailedText = "the JACK output program failed";
    // The line a server without playback ports gives, after the client's name.
    static constexpr const char* kNoPlaybackPortsLine =
        "JackDevice: the JACK server has no playback ports: connect the ports of %s by hand.";

private:
    struct Program; // one output program and what it said
    void supervise();
    void ask();
    void renderLoop(std::shared_ptr<Program> program, AudioDeviceRenderer* renderer);
    void wake() const;

    const Options options_;
    mutable std::mutex mutex_; // guards what follows
    std::condition_variable changed_;
    std::shared_ptr<Program> program_; // the current one, until reaped
    bool wantProgram_ = false;         // an ask wants one started
    bool ending_ = false;
    bool playing_ = false;
    std::shared_ptr<Program> playingOn_;
    std::string failure_;
    std::optional<AVAudioFormat> format_;
    std::atomic<Answer> answer_{Answer::notAsked};
    std::atomic<int> started_{0};
    int wakeFd_ = -1;
    std::thread supervisor_;
    std::thread render_;
    std::atomic<bool> renderStop_{false};
    int renderWakeFd_ = -1;
};

} // namespace platform
