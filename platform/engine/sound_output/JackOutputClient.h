#pragma once
// The JACK client of the sound-output program (YOX_Gate_SoundOutput): a plain libjack client with two output
// ports, out_1 and out_2, connected once to the server's physical playback ports, whose process
// callback plays what the host's OutputRing holds (OutputRing.h, OutputProtocol.h).
//
// Bring-up (start): open (a refusal asked once more), the shutdown notice, the process and period
// callbacks, the ports, activation, the connections. Each failure is reported by its true cause:
// libjack does not tell a server that went away from one that refused (a dead server makes port
// registration and activation fail, jack_get_ports find nothing, and its notice never runs when the
// server died before it was set). So after any failed call, and when no playback port is found, the
// client asks the server something a live one always answers (its own client's UUID): no answer, or
// the notice already run, means `gone`; a live server's refusal is portsRefused, activationRefused
// or, for no playback port, the kNoPlaybackPorts flag. A server that refused the client at open, and
// answers nothing the second time, went away in the middle (`gone`); refused twice is `refused`;
// nothing answering the first time is `noDevice` (no server: the program then asks ALSA).
//
// The test hook: with a stop step given, the program stops itself (SIGSTOP) at that step of the
// bring-up, so that a test can take the server away right there and let it go on (SIGCONT). The
// steps, in order: begin (main's: before the program says anything), open (before the open), opened
// (right after it), notice (before the shutdown notice is set), process (before the process callback
// is set), register, activate, connect.
//
// Threads: start, serverAnswers, lost, period, clearWake and close on the program's main thread.
// libjack's real-time thread runs the process callback (the ring's take, then 1 added to the consumed
// eventfd when it took frames: never allocates, locks or waits); its other threads run the period
// callback and the shutdown notice, which store atomics and write to the wake eventfd (wakeFd) that
// the main thread polls. The period callback then waits, at most a quarter of a second, until the
// host (playing) has queued a period of the new size, so that the first long period is not silent.
// A client whose server went away is never closed.

#include "platform/engine/OutputProtocol.h"
#include "platform/engine/OutputRing.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string_view>

namespace platform::output
{

class JackOutputClient
{
public:
    enum class Step
    {
        none,
        begin,
        open,
        opened,
        notice,
        process,
        registerPorts,
        activate,
        connect,
    };
    // The step named `name` ("begin" ... "connect"); false for any other name.
    static bool stepNamed(std::string_view name, Step& step);

    // `ring` is the mapped OutputRing, `consumedFd` the host's consumption eventfd.
    JackOutputClient(OutputRing& ring, int consumedFd, Step stopAt);
    ~JackOutputClient();
    JackOutputClient(const JackOutputClient&) = delete;
    JackOutputClient& operator=(const JackOutputClient&) = delete;

    // False when the wake eventfd could not be made.
    bool made() const { return wake_ >= 0; }

    // Brings the client up as `name`; false, with the cause, when it could not. A client a live server
    // refused ports or activation to is closed before this returns.
    bool start(const char* name, Cause& cause);

    // After start: the server's rate, its period as of activation, and ready's flags.
    uint32_t rate() const { return rate_; }
    uint32_t flags() const { return flags_; }
    // The server's latest period (the period callback's), 0 before any.
    uint32_t period() const { return period_.load(std::memory_order_acquire); }
    // True once libjack's notice that the server went away has run.
    bool lost() const { return lost_.load(std::memory_order_acquire); }
    // Readable once the period changed or the notice ran; clearWake() empties it.
    int wakeFd() const { return wake_; }
    void clearWake() const;

    // True when the server still answers (the notice has not run, and it tells the client's UUID).
    bool serverAnswers() const;
    // Deactivates and closes the client when its server still answers; leaves a lost one alone.
    void close();

private:
    void stopAt(Step step) const;
    // After a failed call or missing ports: `live` when the server still answers, else gone.
    Cause causeOf(Cause live) const;
    bool fail(Cause live, Cause& cause);

    static int process(jack_nframes_t frames, void* argument);
    static int periodChanged(jack_nframes_t frames, void* argument);
    static void shutdown(jack_status_t code, const char* reason, void* argument);
    void wakeMain() const;

    OutputRing& ring_;
    const int consumed_;
    const Step stopAt_;
    int wake_ = -1;
    jack_client_t* client_ = nullptr;
    jack_port_t* ports_[OutputRing::kChannels] = {};
    bool active_ = false;
    uint32_t rate_ = 0;
    uint32_t flags_ = 0;
    std::atomic<uint32_t> period_{0};
    std::atomic<bool> lost_{false};
};

} // namespace platform::output
