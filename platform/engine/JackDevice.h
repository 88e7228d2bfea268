#pragma once
// Real sound through a JACK server, on libjack: a client of its own (opened with JackNoStartServer,
// so asking never starts a server) with two output ports. The process callback renders the engine
// straight into the ports' buffers, one call a period.
//
// One client, kept active while its server runs. The first ask (refreshFormat, or a start without
// one) brings a client up: open, register the ports, activate, and connect the ports to the server's
// physical playback ports (both to the one port a server with one has; a server with none plays, and
// one console line says that the ports must be connected by hand). From then on, Stop only takes the
// engine out of the process callback (it writes silence) and Play puts it back: neither talks to the
// server, so routing the user makes is kept across Stop and Play. A new client is opened only after
// libjack's notice that the server went away; one whose ports or activation the server refused is
// brought up again by the next ask rather than another opened.
//
// Calls that talk to the server, all on the device's worker thread (BoundedWorker), one at a time:
// the bring-up (jack_client_open, jack_port_register, jack_activate, jack_get_ports, jack_connect)
// and, when the device ends, jack_deactivate. A control call waits for the bring-up at most
// answerWithin(). A bring-up that takes longer goes on: the ask answers slow, the next ask waits for
// the same bring-up again rather than starting another, and the client it brings up late is the one
// the next start plays on. So the device has at most one client registered on a live server at any
// time. The device's end deactivates its client, or the one a late bring-up leaves (once it has).
//
// Clients are never closed: libjack ends a closed client's threads by cancelling them (see 1 below)
// and a live server's notification thread ends no other way that keeps the server told. A client
// stays registered, deactivated, from the device's end until the process ends; one whose server went
// away stays, idle, until then too.
//
// The answer of the last ask (answer()) and the text a failed start gives:
//   answered   a client is up;
//   noServer   nothing answers under the server's name ("no JACK server is running"; only then does
//              the system's output play elsewhere, see SystemOutputDevice);
//   slow       the bring-up is still running ("the JACK server is slow to answer");
//   refused    the server answered and refused the client, its table full ("the JACK server
//              refused the client");
//   gone       the server went away while the client was brought up ("the JACK server went away");
//   failed     the server refused the ports or the activation (their own line).
//
// libjack behaviours this design leans on (libjack of JACK2 1.9.21, Debian 12; the realtime tests
// pin each one):
//   1. libjack ends a client's threads by cancelling them asynchronously, wherever they are. The
//      thread a client's open starts (it receives the server's notifications) reports a lost server
//      by formatting a line with strerror, which holds the C library's locale lock: cancelled there,
//      it leaves the lock taken and the program hangs at exit. libjack's clean-up of a failed open
//      cancels it so. The threads an open starts are therefore made, through
//      jack_set_thread_creator, with cancellation disabled while the open can fail; the client's
//      first notification on the thread (its ports registered, the graph ordered) enables it again
//      (JackOpenThreads::letCancel), so that none stays uncancellable while it waits on a live
//      server. Closing a client would cancel it too: clients are never closed (above).
//   2. Such a thread ends by itself when a blocking call of it fails: its accept() (waiting for the
//      server to connect back during the open) or its read() (notifications) interrupted by a
//      signal ends it. The device interrupts it (JackOpenThreads) with a signal of its own (SIGRTMIN + 6,
//      with a handler that does nothing, installed without SA_RESTART while nobody else handles that signal)
//      exactly when libjack is about to wait for it: when an open fails (libjack reports the failure through
//      its error function, on the opening thread, before its clean-up joins the thread: a full client table
//      or a server that died inside the open would otherwise hold the open for ever). The other thread a
//      first open starts (libjack's message thread) waits on a lock of libjack's, which libjack releases
//      itself: a thread blocked in a futex wait (as /proc/self/task/<id>/syscall tells) is left alone.
//   3. An open that fails with JackServerFailed found no server. One that fails with
//      JackServerError met a server that refused the client, or one that went away while it was
//      asked: asked once more, a server that refuses again refused (its client table full), and
//      none answering means it went away. Any other failure of an open is a server lost on the way.
//   4. A healthy open reports no error line on the opening thread.
//
// Stop: returns once the process callback in progress has left; from then on the callback writes
// silence and never reaches the engine.
//
// Console: libjack's own error and information lines are dropped; failures reach the caller as text.
//
// Threads: refreshFormat, start and stop on control threads, one at a time; format, answer,
// outputLost, largestCall and framesRendered on any thread. The process callback runs on libjack's
// real-time thread and never allocates, locks or waits.

#include "platform/audio/AudioDevice.h"
#include "platform/engine/BoundedWorker.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform
{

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
        // How long a control call waits for the server.
        std::chrono::milliseconds answerWithin{1000};
        // Tests: called on the thread that is about to talk to the server, just before each call
        // ("open", "open thread" as libjack starts a thread inside the open, "activate",
        // "connect", "deactivate" as the device ends), so that a server can be made to go away or
        // hang right there; and "done" once the ended device's thread has made its last call.
        std::function<void(const char* call)> beforeServerCall;
    };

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
    // Frames the process callback handed the engine since the last start (any thread).
    int64_t framesRendered() const;

    // The texts a failed start gives.
    static constexpr const char* kNoServerText = "no JACK server is running";
    static constexpr const char* kSlowText = "the JACK server is slow to answer";
    static constexpr const char* kRefusedText = "the JACK server refused the client";
    static constexpr const char* kGoneText = "the JACK server went away";
    static constexpr const char* kPortsRefusedText = "the JACK server refused the client's ports";
    static constexpr const char* kActivationRefusedText = "the JACK server refused to activate the client";
    // The line a server without playback ports gives, after the client's name.
    static constexpr const char* kNoPlaybackPortsLine =
        "JackDevice: the JACK server has no playback ports: connect the ports of %s by hand.";

    struct Session; // one client; outlives the device while libjack may still call it
    struct BringUp; // what one bring-up found

private:
    // Waits for a bring-up (starting one when none runs) at most answerWithin(), and takes what it
    // found. Control thread, mutex_ not held.
    void ask();
    // Nothing reaches the engine from the session after this; returns once no callback is inside it.
    static void silence(Session& session);

    const Options options_;
    BoundedWorker worker_;
    mutable std::mutex mutex_;                     // guards what follows
    std::shared_ptr<Session> session_;             // the client brought up, live or lost
    std::shared_ptr<Session> unfinished_;          // opened, its ports or activation refused
    std::shared_ptr<BoundedWorker::Task> pending_; // a bring-up still running
    std::shared_ptr<BringUp> pendingFound_;        // what it finds
    std::shared_ptr<Session> lastStarted_;         // for outputLost() and framesRendered()
    bool playing_ = false;
    std::string failure_; // the text of the last ask that found no client
    std::optional<AVAudioFormat> format_;
    std::atomic<Answer> answer_{Answer::notAsked};
};

} // namespace platform
