#pragma once
// What the host and its JACK output program (YOX_Gate_JackOutput) say to each other. The program is
// the only place libjack runs: a server that hangs, dies or misbehaves can take down that small
// process, never the host, which ends it and starts another.
//
// Start: the host starts the program with posix_spawn, never through PATH, as
//   YOX_Gate_JackOutput <client name> <host pid> [--stop-at=<step>]
// with these descriptors open (everything else closed):
//   kControlFd   one end of a SOCK_SEQPACKET socketpair: one Message a packet, both ways;
//   kRingFd      a memfd holding one OutputRing (OutputRing.h), mapped by both;
//   kConsumedFd  an eventfd the program adds 1 to after each process callback that took frames.
// `--stop-at=<step>` is for tests only: the program stops itself (SIGSTOP) at that step of its
// bring-up (see JackOutputClient.h), so that a test can take the server away right there and let it
// go on (SIGCONT).
//
// Messages: fixed 24-byte records, each side numbering its own from 0. A receiver checks every one
// (size, magic, version, type, sequence and order, see MessageOrder) and ends the conversation on the
// first it cannot accept: the host ends the program, the program exits. Both sides say why in one line.
//
//   program -> host   ready  {rate, period, flags}  first, once the client is active and connected
//                     period {frames}               the server's period changed
//                     ended  {cause}                last: the program exits right after it
//   host -> program   quit   {}                     deactivate, close and exit (EOF means the same)
//
// Threads: the functions here are pure; each side reads and writes its own end on one thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>

namespace platform::output
{

constexpr int kControlFd = 3;
constexpr int kRingFd = 4;
constexpr int kConsumedFd = 5;

constexpr uint32_t kMagic = 0x4F584F59; // "YOXO" in memory order
constexpr uint16_t kVersion = 1;

enum class MessageType : uint16_t
{
    ready = 1,
    period = 2,
    ended = 3,
    quit = 16,
};

// Why the program ended (the `ended` message's first field).
enum class Cause : uint32_t
{
    noServer = 1,     // nothing answers under the server's name
    refused = 2,      // a live server refused the client (asked twice)
    gone = 3,         // the server went away (its notice, a failed call on a server that no longer answers)
    portsRefused = 4, // a live server refused the client's ports
    activationRefused = 5, // a live server refused to activate the client
    hostMessage = 6,       // the host sent a message the program could not accept
    badSetup = 7,          // the program's arguments or descriptors were not as above
};

constexpr bool isCause(uint32_t value)
{
    return value >= static_cast<uint32_t>(Cause::noServer) && value <= static_cast<uint32_t>(Cause::badSetup);
}

// `ready`'s flags.
constexpr uint32_t kNoPlaybackPorts = 1u << 0; // a live server with no physical playback port

struct Message
{
    uint32_t magic = kMagic;
    uint16_t version = kVersion;
    uint16_t type = 0;
    uint32_t sequence = 0;
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t third = 0;
};
static_assert(sizeof(Message) == 24, "the message layout is part of the protocol");

inline Message makeMessage(MessageType type, uint32_t first = 0, uint32_t second = 0, uint32_t third = 0)
{
    Message message;
    message.type = static_cast<uint16_t>(type);
    message.first = first;
    message.second = second;
    message.third = third;
    return message;
}

// Checks what one side receives, in order: each message well formed, numbered one past the last,
// and allowed where it comes. The first refusal sticks: every later message is refused too.
class MessageOrder
{
public:
    enum class From
    {
        program, // the host checks what the program sends
        host,    // the program checks what the host sends
    };

    explicit MessageOrder(From from) : from_(from) {}

    // `bytes` as received (`size` of them; a packet longer than a message counts as long). True
    // when accepted, and `message` holds it; else `why` says what was wrong, in a few words.
    bool accept(const void* bytes, std::size_t size, Message& message, std::string& why)
    {
        if (!why_.empty())
            return refuse(why, why_);
        if (size != sizeof(Message))
            return refuse(why, size < sizeof(Message) ? "a short message" : "a long message");
        std::memcpy(&message, bytes, sizeof message);
        if (message.magic != kMagic)
            return refuse(why, "a message that is not ours");
        if (message.version != kVersion)
            return refuse(why, "a message of another version");
        if (message.sequence != expected_)
            return refuse(why, "a message out of order");
        if (!allowed(message))
            return refuse(why, "an unknown or misplaced message");
        ++expected_;
        if (message.type == static_cast<uint16_t>(MessageType::ready))
            ready_ = true;
        if (message.type == static_cast<uint16_t>(MessageType::ended) ||
            message.type == static_cast<uint16_t>(MessageType::quit))
            closed_ = true;
        return true;
    }

    bool ready() const { return ready_; }

private:
    bool allowed(const Message& message) const
    {
        if (closed_)
            return false;
        switch (static_cast<MessageType>(message.type))
        {
        case MessageType::ready:
            return from_ == From::program && !ready_ && message.first > 0 && message.second > 0;
        case MessageType::period:
            return from_ == From::program && ready_ && message.first > 0;
        case MessageType::ended:
            return from_ == From::program && isCause(message.first);
        case MessageType::quit:
            return from_ == From::host;
        }
        return false;
    }

    bool refuse(std::string& why, const std::string& text)
    {
        why_ = text;
        why = text;
        return false;
    }

    const From from_;
    uint32_t expected_ = 0;
    bool ready_ = false;
    bool closed_ = false;
    std::string why_;
};

// Numbers and sends one side's messages on a SOCK_SEQPACKET socket (never SIGPIPE). False when the
// packet could not be sent whole (the other side has gone).
class MessageSender
{
public:
    explicit MessageSender(int socket) : socket_(socket) {}

    bool send(Message message)
    {
        message.sequence = next_++;
        const ssize_t sent = ::send(socket_, &message, sizeof message, MSG_NOSIGNAL | MSG_DONTWAIT);
        return sent == static_cast<ssize_t>(sizeof message);
    }

private:
    const int socket_;
    uint32_t next_ = 0;
};

} // namespace platform::output
