#pragma once
// What the host and its sound-output program (YOX_Gate_SoundOutput) say to each other. The program is
// the only place a sound library runs (libjack, or alsa-lib and whatever plug-ins ALSA's default PCM
// loads): a server or device that hangs, dies or misbehaves can take down that small process, never
// the host, which ends it and starts another.
//
// Start: the host starts the program with posix_spawn, never through PATH, as
//   YOX_Gate_SoundOutput <client name> <host pid> [--stop-at=<step>]
// with these descriptors open (everything else closed):
//   kControlFd   one end of a SOCK_SEQPACKET socketpair: one Message a packet, both ways;
//   kRingFd      a memfd holding one OutputRing (OutputRing.h), mapped by both, sealed against
//                shrinking and growing before the program starts;
//   kConsumedFd  an eventfd the program adds 1 to after each period it took frames in.
// `--stop-at=<step>` is for tests only: the program stops itself (SIGSTOP) at that step of its
// bring-up (see JackOutputClient.h), so that a test can take the server away right there and let it
// go on (SIGCONT).
//
// The program asks JACK first (never starting a server); only when no JACK server answers does it
// open ALSA's default PCM. Before each of the two it says what it is about to wait on (`waiting`), so
// that a host that gives up waiting can say what was slow.
//
// Messages: fixed 24-byte records, each side numbering its own from 0. A receiver checks every one
// (size, magic, version, type, sequence, order and the values' ranges, see MessageOrder) and ends the
// conversation on the first it cannot accept: the host ends the program, the program exits. Both
// sides say why in one line.
//
//   program -> host   waiting {on}                  before ready: what it waits on now (WaitingOn)
//                     ready  {rate, period, flags}  first, once it plays (silence until fed)
//                     period {frames}               the server's period changed
//                     ended  {cause}                last: the program exits right after it
//   host -> program   quit   {}                     stop, close and exit (EOF means the same)
//
// Ranges: a rate within kLowestRate..kHighestRate, a period within kSmallestPeriod..kLargestPeriod.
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
constexpr uint16_t kVersion = 2;

// The rates and periods a program may report; anything else is a bad message.
constexpr uint32_t kLowestRate = 8000;
constexpr uint32_t kHighestRate = 768000;
constexpr uint32_t kSmallestPeriod = 16;
constexpr uint32_t kLargestPeriod = 8192;

enum class MessageType : uint16_t
{
    ready = 1,
    period = 2,
    ended = 3,
    waiting = 4,
    quit = 16,
};

// What the program waits on before it is ready (the `waiting` message's first field).
enum class WaitingOn : uint32_t
{
    jackServer = 1,    // a JACK server's answer (the open and everything after it)
    defaultDevice = 2, // ALSA's default PCM (its open and set-up)
};

constexpr bool isWaitingOn(uint32_t value)
{
    return value >= static_cast<uint32_t>(WaitingOn::jackServer) &&
           value <= static_cast<uint32_t>(WaitingOn::defaultDevice);
}

// Why the program ended (the `ended` message's first field).
enum class Cause : uint32_t
{
    noDevice = 1,     // no JACK server answers and ALSA's default PCM cannot be opened
    refused = 2,      // a live server refused the client (asked twice)
    gone = 3,         // the server went away (its notice, a failed call on a server that no longer answers)
    portsRefused = 4, // a live server refused the client's ports
    activationRefused = 5, // a live server refused to activate the client
    hostMessage = 6,       // the host sent a message the program could not accept
    badSetup = 7,          // the program's arguments or descriptors were not as above
    deviceRefused = 8,     // ALSA's default PCM opened but refused to play (the program says why)
    deviceLost = 9,        // ALSA's default PCM failed while playing (a device that disappeared)
};

constexpr bool isCause(uint32_t value)
{
    return value >= static_cast<uint32_t>(Cause::noDevice) &&
           value <= static_cast<uint32_t>(Cause::deviceLost);
}

constexpr bool isRate(uint32_t value)
{
    return value >= kLowestRate && value <= kHighestRate;
}

constexpr bool isPeriod(uint32_t value)
{
    return value >= kSmallestPeriod && value <= kLargestPeriod;
}

// `ready`'s flags.
constexpr uint32_t kNoPlaybackPorts = 1u << 0; // a live server with no physical playback port
constexpr uint32_t kDefaultDevice = 1u << 1;   // playing to ALSA's default PCM, not to a JACK server
constexpr uint32_t kKnownFlags = kNoPlaybackPorts | kDefaultDevice;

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
        if (!inRange(message))
            return refuse(why, "a message with a value out of range");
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
        case MessageType::waiting:
            return from_ == From::program && !ready_;
        case MessageType::ready:
            return from_ == From::program && !ready_;
        case MessageType::period:
            return from_ == From::program && ready_;
        case MessageType::ended:
            return from_ == From::program;
        case MessageType::quit:
            return from_ == From::host;
        }
        return false;
    }

    static bool inRange(const Message& message)
    {
        switch (static_cast<MessageType>(message.type))
        {
        case MessageType::waiting:
            return isWaitingOn(message.first);
        case MessageType::ready:
            return isRate(message.first) && isPeriod(message.second) && (message.third & ~kKnownFlags) == 0;
        case MessageType::period:
            return isPeriod(message.first);
        case MessageType::ended:
            return isCause(message.first);
        case MessageType::quit:
            return true;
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
