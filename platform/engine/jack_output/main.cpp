// YOX_Gate_JackOutput: the host's JACK output program, the only process where libjack runs (see
// OutputProtocol.h for how the host starts it and what they say to each other).
//
//   YOX_Gate_JackOutput <client name> <host pid> [--stop-at=<step>]
//
// It checks its arguments and descriptors, brings its JACK client up (JackOutputClient), says ready,
// then waits on the host's channel and its client's wake eventfd: the period changed (`period`), the
// server went away (`ended{gone}`), quit or the channel's end (deactivate, close, exit 0), a message
// it cannot accept (a line on standard error, the client closed, `ended{hostMessage}`). Every end is _exit:
// libjack's threads may still run, so nothing is torn down after main.
//
// Exit status: 0 after quit or the channel's end; kEnded after an `ended`; kBadSetup for arguments
// or descriptors not as the protocol says; kHostGone when the host has gone.

#include "platform/engine/OutputProtocol.h"
#include "platform/engine/OutputRing.h"
#include "platform/engine/jack_output/JackOutputClient.h"

#include <jack/jack.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace
{

using namespace platform::output;

constexpr int kEnded = 1;
constexpr int kBadSetup = 2;
constexpr int kHostGone = 3;

void say(const std::string& line)
{
    std::fprintf(stderr, "YOX_Gate_JackOutput: %s\n", line.c_str());
    std::fflush(stderr);
}

[[noreturn]] void badSetup(MessageSender& sender, const std::string& why)
{
    sender.send(makeMessage(MessageType::ended, static_cast<uint32_t>(Cause::badSetup)));
    say(why + "; ending.");
    _exit(kBadSetup);
}

[[noreturn]] void ended(MessageSender& sender, Cause cause)
{
    sender.send(makeMessage(MessageType::ended, static_cast<uint32_t>(cause)));
    _exit(kEnded);
}

void sendOrExit(MessageSender& sender, const Message& message)
{
    if (!sender.send(message))
        _exit(kHostGone);
}

bool clientNameUsable(std::string_view name)
{
    if (name.empty() || name.size() >= static_cast<std::size_t>(jack_client_name_size()))
        return false;
    for (const char c : name)
        if (c < 0x20 || c > 0x7e || c == ':')
            return false;
    return true;
}

bool pidNamed(const char* text, pid_t& pid)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value <= 0 || value != static_cast<pid_t>(value))
        return false;
    pid = static_cast<pid_t>(value);
    return true;
}

// The host's end of a SOCK_SEQPACKET socketpair.
bool isControlSocket(int fd)
{
    int type = 0;
    socklen_t size = sizeof type;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_SEQPACKET;
}

// The ring's memfd, mapped shared; null when it is not one this program can use.
OutputRing* mapRing(int fd)
{
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || status.st_size < static_cast<off_t>(sizeof(OutputRing)))
        return nullptr;
    void* const mapped = ::mmap(nullptr, sizeof(OutputRing), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    auto* const ring = static_cast<OutputRing*>(mapped);
    return ring->valid() ? ring : nullptr;
}

bool isWritable(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR);
}

void dropLibjackLine(const char*) {}

} // namespace

int main(int argc, char** argv)
{
    // Before anything can write to a closed channel or outlive the host.
    ::signal(SIGPIPE, SIG_IGN);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    jack_set_error_function(&dropLibjackLine);
    jack_set_info_function(&dropLibjackLine);

    MessageSender sender(kControlFd);
    if (argc < 3 || argc > 4)
        badSetup(sender, "usage: YOX_Gate_JackOutput <client name> <host pid> [--stop-at=<step>]");
    pid_t host = 0;
    if (!pidNamed(argv[2], host))
        badSetup(sender, std::string("the host's pid '") + argv[2] + "' is not a pid");
    // Started by a host that is already gone: the death signal asked for above never comes.
    if (::getppid() != host)
        _exit(kHostGone);
    if (!clientNameUsable(argv[1]))
        badSetup(sender, std::string("the client name '") + argv[1] + "' is not one JACK takes");
    JackOutputClient::Step stopAt = JackOutputClient::Step::none;
    if (argc == 4)
    {
        const std::string_view option = argv[3];
        constexpr std::string_view prefix = "--stop-at=";
        if (option.substr(0, prefix.size()) != prefix ||
            !JackOutputClient::stepNamed(option.substr(prefix.size()), stopAt))
            badSetup(sender, std::string("unknown option '") + argv[3] + "'");
    }
    if (!isControlSocket(kControlFd))
        badSetup(sender, "descriptor 3 is not the host's SOCK_SEQPACKET channel");
    OutputRing* const ring = mapRing(kRingFd);
    if (!ring)
        badSetup(sender, "descriptor 4 does not hold an output ring");
    if (!isWritable(kConsumedFd))
        badSetup(sender, "descriptor 5 is not a writable eventfd");

    // Never destroyed: libjack's threads may use it until _exit.
    auto* const client = new JackOutputClient(*ring, kConsumedFd, stopAt);
    if (!client->made())
        badSetup(sender, "no eventfd could be made");
    Cause cause = Cause::gone;
    if (!client->start(argv[1], cause))
        ended(sender, cause);
    uint32_t period = client->period();
    sendOrExit(sender, makeMessage(MessageType::ready, client->rate(), period, client->flags()));

    MessageOrder order(MessageOrder::From::host);
    for (;;)
    {
        pollfd watched[] = {{kControlFd, POLLIN, 0}, {client->wakeFd(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            say(std::string("poll failed: ") + std::strerror(errno) + "; ending.");
            ended(sender, Cause::gone);
        }
        if (watched[1].revents != 0)
        {
            client->clearWake();
            if (client->lost())
                ended(sender, Cause::gone);
            const uint32_t now = client->period();
            if (now != 0 && now != period)
            {
                period = now;
                sendOrExit(sender, makeMessage(MessageType::period, period));
            }
        }
        if (watched[0].revents == 0)
            continue;
        // One byte more than a message, so that a long one is seen as long (MSG_TRUNC: its size).
        unsigned char packet[sizeof(Message) + 1];
        const ssize_t got = ::recv(kControlFd, packet, sizeof packet, MSG_DONTWAIT | MSG_TRUNC);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A read of nothing is the channel's end once the host has hung up, else an empty packet.
        const bool hungUp = got < 0 || (got == 0 && (watched[0].revents & (POLLHUP | POLLERR)) != 0);
        Message message;
        std::string why;
        if (!hungUp && !order.accept(packet, static_cast<std::size_t>(got), message, why))
        {
            say("the host sent " + why + "; ending.");
            client->close();
            ended(sender, Cause::hostMessage);
        }
        // quit, or the channel's end (or an error on it: the host is as good as gone).
        if (hungUp || message.type == static_cast<uint16_t>(MessageType::quit))
        {
            client->close();
            _exit(0);
        }
    }
}
