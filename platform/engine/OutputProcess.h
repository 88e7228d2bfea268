#pragma once
// One sound-output program (YOX_Gate_SoundOutput) as the host sees it: started, heard, ended. The
// host side of OutputProtocol.h; it links no sound library.
//
// Start: a memfd holding a fresh OutputRing (sealed at its size), an eventfd for consumption and a
// SOCK_SEQPACKET socketpair are made close-on-exec, then the program is started with posix_spawn at its full
// path (never through PATH) with those three on descriptors 3, 4 and 5, standard input and output on
// /dev/null, standard error shared with the host, every other descriptor closed, no signal blocked
// and every signal at its default.
//
// Hearing it: next() reads one message without waiting and checks it (MessageOrder); wait() waits
// for one at most a bound, with poll. What comes back is an Event: waiting, ready, period, ended
// (the program's own last word), broken (a message it could not accept: one line says why, and the
// caller ends the process), channelClosed (the program ended, or closed its end, without a word).
//
// End: end() says quit, waits for the program to exit, then SIGTERM, then SIGKILL, each after the
// bound given, and reaps it; the destructor ends it with a short bound when nobody has. Never
// blocks without a bound: a process that cannot be reaped even after SIGKILL is left (reaped()
// false) rather than waited for.
//
// Threads: one thread at a time per object; pid() and reaped() on any thread; ring() and consumedFd()
// are for the render thread while the object lives.

#include "platform/engine/OutputProtocol.h"
#include "platform/engine/OutputRing.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace platform
{

class OutputProcess
{
public:
    struct Launch
    {
        std::string program;                    // the program's full path
        std::string clientName = "YOX_Gate";    // the JACK client's name
        std::vector<std::string> testArguments; // appended after the fixed ones (tests: "--stop-at=...")
    };

    struct Event
    {
        enum class Kind
        {
            none,          // nothing waits (next) or nothing came in time (wait)
            waiting,       // waitingOn
            ready,         // rate, period, flags
            period,        // period
            ended,         // cause
            broken,        // why: a message refused (one line said so); the caller ends the process
            channelClosed, // the channel closed without an `ended`
        };
        Kind kind = Kind::none;
        output::WaitingOn waitingOn = output::WaitingOn::jackServer;
        uint32_t rate = 0;
        uint32_t period = 0;
        uint32_t flags = 0;
        output::Cause cause = output::Cause::gone;
        std::string why;
    };

    // Starts the program; null, with a line of text in `error`, when it cannot be started.
    static std::unique_ptr<OutputProcess> spawn(const Launch& launch, std::string& error);
    ~OutputProcess();
    OutputProcess(const OutputProcess&) = delete;
    OutputProcess& operator=(const OutputProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Readable when a message (or the channel's end) waits.
    int controlFd() const { return control_; }
    // Readable once the program took frames since the last clearConsumed().
    int consumedFd() const { return consumed_; }
    void clearConsumed() const;
    output::OutputRing& ring() const { return *ring_; }

    // One message or the channel's end, without waiting; Kind::none when nothing waits. After broken
    // or channelClosed, always none.
    Event next();
    // next(), waiting at most `within` for something to arrive.
    Event wait(std::chrono::milliseconds within);
    // Tells the program (ready) to quit; false when it could not be told.
    bool quit();
    // quit(), then SIGTERM and SIGKILL, each after `within`, and reaps. True once reaped.
    bool end(std::chrono::milliseconds within);
    bool reaped() const { return reaped_.load(); }

private:
    OutputProcess() = default;
    // Waits at most `within` for the process to exit, and reaps it.
    bool reap(std::chrono::milliseconds within);
    void closeChannel();

    pid_t pid_ = -1;
    int control_ = -1;
    int consumed_ = -1;
    output::OutputRing* ring_ = nullptr;
    output::MessageOrder order_{output::MessageOrder::From::program};
    std::unique_ptr<output::MessageSender> sender_;
    bool closed_ = false; // broken or channelClosed seen
    bool quitSent_ = false;
    std::atomic<bool> reaped_{false};
};

} // namespace platform
