// YOX_Gate_SoundOutput: the host's sound-output program, the only process where a sound library runs
// (see OutputProtocol.h for how the host starts it and what they say to each other).
//
//   YOX_Gate_SoundOutput <client name> <host pid> [--stop-at=<step>]
//
// It checks its arguments and descriptors, then asks JACK for a client (JackOutputClient, never
// starting a server). Only when no JACK server answers at all does it open ALSA's default PCM
// (AlsaOutput), whose render thread plays the same ring. Either way it says ready, then waits on the
// host's channel and on what its back end reports: the period changed (`period`), the server or the
// device went away (`ended`), quit or the channel's end (close, exit 0), a message it cannot accept
// (a line on standard error, `ended{hostMessage}`). Every end is _exit: a sound library's threads may
// still run, so nothing is torn down after main.
//
// Exit status: 0 after quit or the channel's end; kEnded after an `ended`; kBadSetup for arguments
// or descriptors not as the protocol says; kHostGone when the host has gone.

#include "platform/engine/OutputProtocol.h"
#include "platform/engine/OutputRing.h"
#include "platform/engine/OutputSignals.h"
#include "platform/engine/sound_output/AlsaOutput.h"
#include "platform/engine/sound_output/JackOutputClient.h"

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
// How often the main thread looks whether ALSA's render thread lost the device.
constexpr int kDeviceLookMs = 50;

void say(const std::string& line)
{
    std::fprintf(stderr, "YOX_Gate_SoundOutput: %s\n", line.c_str());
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

// ALSA's render thread's source: one period a call from the ring, the host told when frames went.
class RingSource : public AlsaOutput::Source
{
public:
    RingSource(OutputRing& ring, int consumedFd) : ring_(ring), consumed_(consumedFd) {}

    void render(uint32_t frames, float* const* channels, uint32_t channelCount) noexcept override
    {
        if (channelCount != OutputRing::kChannels)
            return;
        if (ring_.take(channels, frames) > 0)
            signalEventFd(consumed_);
    }

private:
    OutputRing& ring_;
    const int consumed_;
};

// ALSA's default PCM, opened only when no JACK server answered; never returns when it cannot play.
// Never destroyed: its render thread plays until _exit.
AlsaOutput& openDefaultDevice(MessageSender& sender, OutputRing& ring)
{
    sendOrExit(sender, makeMessage(MessageType::waiting, static_cast<uint32_t>(WaitingOn::defaultDevice)));
    auto* const device = new AlsaOutput();
    auto* const source = new RingSource(ring, kConsumedFd);
    const double rate = device->refreshFormat().sampleRate;
    std::string error;
    if (!device->start(*source, error))
    {
        if (error == AlsaOutput::kUnavailableText)
            ended(sender, Cause::noDevice);
        say("the default sound output refused to play: " + error + ".");
        ended(sender, Cause::deviceRefused);
    }
    const uint32_t period = device->largestCall();
    if (!isRate(static_cast<uint32_t>(rate)) || !isPeriod(period))
    {
        device->stop();
        say("the default sound output plays " + std::to_string(static_cast<uint32_t>(rate)) +
            " Hz in periods of " + std::to_string(period) + " frames, which the host cannot feed.");
        ended(sender, Cause::deviceRefused);
    }
    sendOrExit(sender, makeMessage(MessageType::ready, static_cast<uint32_t>(rate), period, kDefaultDevice));
    return *device;
}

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
        badSetup(sender, "usage: YOX_Gate_SoundOutput <client name> <host pid> [--stop-at=<step>]");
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

    if (stopAt == JackOutputClient::Step::begin)
        ::raise(SIGSTOP);

    // Never destroyed: libjack's threads may use it until _exit.
    auto* const client = new JackOutputClient(*ring, kConsumedFd, stopAt);
    if (!client->made())
        badSetup(sender, "no eventfd could be made");
    sendOrExit(sender, makeMessage(MessageType::waiting, static_cast<uint32_t>(WaitingOn::jackServer)));
    Cause cause = Cause::gone;
    AlsaOutput* device = nullptr;
    uint32_t period = 0;
    if (client->start(argv[1], cause))
    {
        period = client->period();
        sendOrExit(sender, makeMessage(MessageType::ready, client->rate(), period, client->flags()));
    }
    else if (cause == Cause::noDevice)
        device = &openDefaultDevice(sender, *ring);
    else
        ended(sender, cause);

    MessageOrder order(MessageOrder::From::host);
    for (;;)
    {
        pollfd watched[] = {{kControlFd, POLLIN, 0}, {client->wakeFd(), POLLIN, 0}};
        if (::poll(watched, device ? 1 : 2, device ? kDeviceLookMs : -1) < 0)
        {
            if (errno == EINTR)
                continue;
            say(std::string("poll failed: ") + std::strerror(errno) + "; ending.");
            ended(sender, Cause::gone);
        }
        if (device && device->outputLost())
            ended(sender, Cause::deviceLost);
        if (!device && watched[1].revents != 0)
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
        const auto close = [&]
        {
            if (device)
                device->stop();
            else
                client->close();
        };
        if (!hungUp && !order.accept(packet, static_cast<std::size_t>(got), message, why))
        {
            say("the host sent " + why + "; ending.");
            close();
            ended(sender, Cause::hostMessage);
        }
        // quit, or the channel's end (or an error on it: the host is as good as gone).
        if (hungUp || message.type == static_cast<uint16_t>(MessageType::quit))
        {
            close();
            _exit(0);
        }
    }
}
