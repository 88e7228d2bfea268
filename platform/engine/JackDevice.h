#pragma once
// Real sound through a JACK server, on libjack: a client of its own (opened with JackNoStartServer,
// so asking never starts a server) with two output ports, connected when it starts to the server's
// first physical playback ports. The process callback renders the engine straight into the ports'
// buffers, one call a period.
//
// Asking (refreshFormat): opens the client, or takes the one kept from the last stop while its
// server runs, and keeps it for the start that follows; the format is stereo at the server's rate
// (jack_get_sample_rate), and largestCall() its period (jack_get_buffer_size, followed while the
// client lives). What the last ask found is answer(): a server that answered, none at all (nothing
// listens under its name), or one that did not answer within answerWithin() (a server that hangs,
// or is stopped with SIGSTOP).
//
// Bounded waits: every call that talks to the server (open, activate, connect, deactivate) runs on a
// thread of the device's own, and the control call waits for it at most answerWithin(). A call the
// server leaves unanswered keeps that thread until it answers (the calls behind it wait their turn,
// each bounded the same way). So a server that hangs holds a start, a stop or the device's end for
// at most that long: the start fails with "the JACK server does not answer", the stop returns.
//
// Clients are never closed. libjack ends a client's threads by cancelling them wherever they are,
// and its notification thread, once the server has gone, is reporting the loss: cancelled while it
// formats that line it leaves the C library's locale lock taken, and the program hangs at its exit.
// (libjack does that itself when a server goes away while a client opens: the thread is therefore
// made uncancellable, through jack_set_thread_creator, and libjack waits for it to end by itself.)
// So a stopped client is deactivated and kept for the next start while its server runs; a client
// whose server went away, or one the device no longer needs, stays open, idle, until the process
// ends (libjack may clean up a dead server's clients itself when the next client opens).
//
// A server that goes away (killed, or stopped in order): libjack's shutdown notice marks the output
// lost (outputLost() answers true, nothing renders). A start whose server goes away fails with "the
// JACK server went away".
//
// Stop: returns once the process callback in progress has left; from then on a late callback (a
// server that answers again after a stop gave up waiting) writes silence and never reaches the
// engine. The deactivation is waited for within the bound above.
//
// Console: libjack's own error and information lines are dropped; failures reach the caller as text.
//
// Threads: refreshFormat, start and stop on control threads, one at a time; format, answer,
// outputLost, largestCall and framesRendered on any thread. The process callback runs on libjack's
// real-time thread and never allocates, locks or waits.

#include "platform/audio/AudioDevice.h"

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
        answered, // a server answered the client's open
        noServer, // nothing answers under the server's name
        silent,   // a server is there but did not answer within answerWithin()
    };

    struct Options
    {
        // The client's name as the server shows it.
        std::string clientName = "YOX_Gate";
        // How long a control call waits for the server.
        std::chrono::milliseconds answerWithin{1000};
        // Tests: called on the device's thread just before each call that talks to the server
        // ("open", "activate", "deactivate", "close"), so that a server can be made to go away
        // right there.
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

    // What the last refreshFormat() (or start) found.
    Answer answer() const { return answer_.load(); }
    std::chrono::milliseconds answerWithin() const { return options_.answerWithin; }
    // Frames the process callback handed the engine since the last start (any thread).
    int64_t framesRendered() const;

    // The texts a failed start gives.
    static constexpr const char* kNoServerText = "no JACK server is running";
    static constexpr const char* kSilentText = "the JACK server does not answer";
    static constexpr const char* kGoneText = "the JACK server went away";

    struct Session; // one client; outlives the device while libjack may still call it
    class Worker;   // the thread that talks to the server

private:
    // Opens a client for the next start (closing a kept one first) and notes the answer.
    void ask();
    // Deactivates a session on the worker; waits for that at most answerWithin() (true in time).
    bool deactivateSession(const std::shared_ptr<Session>& session);
    // After a stop or a failed start: kept for the next start when deactivated and its server runs,
    // else retired.
    void keepOrRetire(const std::shared_ptr<Session>& session, bool deactivated);
    // Stops the session's callbacks reaching the engine; returns once none is inside it.
    static void silence(Session& session);

    const Options options_;
    const std::shared_ptr<Worker> worker_;
    mutable std::mutex mutex_;         // guards the sessions and the format
    std::shared_ptr<Session> kept_;    // opened by the last ask, not started yet
    std::shared_ptr<Session> playing_; // started, not stopped yet
    std::shared_ptr<Session> last_;    // the last started one, for outputLost() after a stop
    std::optional<AVAudioFormat> format_;
    std::atomic<Answer> answer_{Answer::notAsked};
};

} // namespace platform
