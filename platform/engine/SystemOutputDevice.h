#pragma once
// The machine's sound output, as the host plays it, without a sound library in this process. The
// sound goes through a small program of the project's own, YOX_Gate_SoundOutput, that this device
// starts, feeds through shared memory and ends (OutputProcess.h, OutputProtocol.h, OutputRing.h).
// The program plays to JACK whenever a JACK server answers and, only when none does, to ALSA's
// default PCM; asked again at each Play.
//
// Why a process: libjack inside a program cancels its own threads wherever they are, holds a
// process-wide lock through the clean-up of a failed open and writes to the sockets of dead servers
// (SIGPIPE); ALSA's default PCM reaches PulseAudio or PipeWire through plug-ins that load their
// client libraries, with their threads, and whose open waits for as long as their server does not
// answer. In a process of its own, whatever a server or a device does can only hold or end that
// process; this device waits on it only within a bound, then ends and reaps it, and the next Play
// starts another.
//
// JACK: the program is a plain JACK client, opened without starting a server, two output ports
// connected once at activation to the server's playback ports (both to the one port of a server with
// one; with none, one line asks for them to be connected by hand), and kept active while its server
// runs, so that Stop and Play make no call to the server and routing the user makes is kept. When
// its server goes it says so and exits.
// ALSA: the program opens the default PCM at its own rate and period (AlsaOutput.h) and plays until
// Stop, when this device ends it: the next Play asks JACK first again. One that became ready after
// its ask gave up is the next Play's, but is ended once it has waited giveUpAfter() unplayed, so that
// the PCM is not held for nothing.
//
// One program at a time. The first ask (refreshFormat, or a start without one) starts one and waits
// for its answer at most answerWithin() (a quarter of a second by default: the window never waits
// longer). An ask that finds the program still starting after a wait of its own answers "slow" at
// once, without waiting again; the program goes on, and once it is ready the next ask plays on it. A
// program that has not answered within giveUpAfter() is ended. A program that ended is reaped before
// the next ask starts a new one; one that ended before it was ready is named, with its path, in a
// line.
//
// Sound: while playing, a render thread of the device fills the shared ring in the program's
// periods, kQueuedPeriods of them ahead, woken by the program's signal that it took frames and
// never faster than the monotonic clock allows (kClockAllowance over real time, plus the queue and
// kBurstPeriods for a device that fills its buffer at start); it calls the renderer exactly as any
// device does, one period a call. Stop drops what is queued.
//
// Trust: the program is checked, not believed. Its messages are checked (OutputProtocol.h); the
// ring's memfd is sealed at its size; a consumer count the program could not honestly have (behind
// its last, past what was written) ends the program as a misbehaving one, with its line.
//
// The answer of the last ask (answer()) and the text a failed start gives:
//   answered   the program is ready;
//   slow       the program has not answered yet: kStartingSlowText, or what it said it waits on
//              (kJackSlowText, kDeviceSlowText);
//   noDevice   no JACK server and no default PCM (kUnavailableText, "Device unavailable");
//   refused    a live JACK server refused the client (kRefusedText);
//   gone       the JACK server went away (kGoneText);
//   failed     a live server refused the ports or the activation, the default PCM refused to
//              play, or the program could not be started or failed (each its own text).
// A loss while playing (outputLost) says what was lost (lossText): a server or device that went away,
// or the program itself.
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

class SystemOutputDevice : public AudioDevice
{
public:
    enum class Answer
    {
        notAsked,
        answered,
        slow,
        noDevice,
        refused,
        gone,
        failed,
    };

    struct Options
    {
        // The JACK client's name as the server shows it.
        std::string clientName = "YOX_Gate";
        // How long a control call waits for the program's answer.
        std::chrono::milliseconds answerWithin{250};
        // How long a program may take to answer before it is ended.
        std::chrono::milliseconds giveUpAfter{5000};
        // The program; empty: YOX_Gate_SoundOutput in the folder of this process's executable.
        std::string program;
        // Tests: arguments appended to the program's own ("--stop-at=<step>").
        std::vector<std::string> testArguments;
    };

    // Periods queued ahead of the program's consumer.
    static constexpr uint32_t kQueuedPeriods = 2;
    // Periods the render thread may be ahead of the clock beyond the queue (a device filling its
    // buffer at start takes several at once).
    static constexpr uint32_t kBurstPeriods = 4;
    // How much faster than the monotonic clock the program may take frames for a while (a sound
    // card's clock runs a little off ours): 1 %.
    static constexpr double kClockAllowance = 1.01;
    // The program's file name, beside the host's executable.
    static constexpr const char* kProgramName = "YOX_Gate_SoundOutput";

    SystemOutputDevice();
    explicit SystemOutputDevice(Options options);
    ~SystemOutputDevice() override;
    SystemOutputDevice(const SystemOutputDevice&) = delete;
    SystemOutputDevice& operator=(const SystemOutputDevice&) = delete;

    AVAudioFormat format() const override;
    AVAudioFormat refreshFormat() override;
    bool start(AudioDeviceRenderer& renderer, std::string& error) override;
    void stop() override;
    bool outputLost() const override;
    std::string lossText() const override;
    uint32_t largestCall() const override;

    // What the last ask found.
    Answer answer() const;
    std::chrono::milliseconds answerWithin() const { return options_.answerWithin; }
    // Whether the sound goes to JACK (else to ALSA's default PCM): while playing, the program played
    // on, lost since or not; while stopped, the ready program; false before one is.
    bool playsToJack() const;
    // Frames of sound the program took from the ring since the last start.
    int64_t framesRendered() const;
    // Frames the program's consumer has run through, silence included, since it started.
    int64_t framesServed() const;
    // Frames played as silence while sound was due, since the program started.
    int64_t underrunFrames() const;
    // The running program's process id; -1 when none runs.
    pid_t programId() const;
    // Programs started by this device so far.
    int programsStarted() const { return started_.load(); }

    // The texts a failed start gives.
    static constexpr const char* kUnavailableText = "Device unavailable";
    static constexpr const char* kStartingSlowText = "the sound output is slow to start";
    static constexpr const char* kJackSlowText = "the JACK server is slow to answer";
    static constexpr const char* kDeviceSlowText = "the default sound output is slow to answer";
    static constexpr const char* kRefusedText = "the JACK server refused the client";
    static constexpr const char* kGoneText = "the JACK server went away";
    static constexpr const char* kPortsRefusedText = "the JACK server refused the client's ports";
    static constexpr const char* kActivationRefusedText = "the JACK server refused to activate the client";
    static constexpr const char* kDeviceRefusedText = "the default sound output refused to play";
    static constexpr const char* kProgramFailedText = "the sound output program failed";
    // What a loss while playing says (lossText).
    static constexpr const char* kServerLostText = "its sound server went away";
    static constexpr const char* kDeviceLostText = "its sound device went away";
    static constexpr const char* kProgramLostText = "the sound output program ended";
    // The line a server without playback ports gives, after the client's name.
    static constexpr const char* kNoPlaybackPortsLine =
        "SystemOutputDevice: the JACK server has no playback ports: connect the ports of %s by hand.";

private:
    struct Program; // one output program and what it said
    struct Outcome
    {
        Answer answer = Answer::notAsked;
        std::string text;
    };
    void supervise();
    void hear(Program& program);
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
    Outcome last_; // the last ask's
    std::optional<AVAudioFormat> format_;
    std::atomic<int> started_{0};
    int wakeFd_ = -1;
    std::thread supervisor_;
    std::thread render_;
    std::atomic<bool> renderStop_{false};
    int renderWakeFd_ = -1;
};

} // namespace platform
