// A sound-output program that misbehaves on purpose, started by SystemOutputDevice in place of
// YOX_Gate_SoundOutput. It speaks the protocol through the same headers, on the same descriptors, and
// is told how to behave by its fourth argument:
//   --fake=plays           ready at 48 kHz with a 256-frame period, then takes a period of the ring
//                          every 256/48000 s as a process callback would, until quit or EOF
//   --fake=silent          never says anything, never reads (until killed)
//   --fake=dies-at-start   exits at once without a word
//   --fake=dies-playing    as plays, then exits without a word after 100 periods
//   --fake=ends-gone       as plays, then says ended{gone} and exits after 100 periods
//   --fake=never-consumes  ready, then never takes a frame
//   --fake=late            ready after 1.5 s, then as plays
//   --fake=ignores-quit    as plays, but ignores quit, EOF and SIGTERM
//   --fake=short | --fake=long | --fake=out-of-order | --fake=unknown | --fake=not-ours
//                          sends one such message first, then behaves as plays
//   --fake=period-change   as plays, and after 20 periods says the period is now 512
//   --fake=waits-on-jack | --fake=waits-on-device
//                          says it waits on a JACK server (or on the default PCM), then nothing more
//   --fake=default-device  as plays, but ready as a program playing ALSA's default PCM
//   --fake=device-lost     as default-device, then says ended{deviceLost} after 100 periods
//   --fake=truncates-ring  tries to shrink the ring's memfd to nothing, then as plays
//   --fake=count-ahead     ready, then claims to have read far past what was written
//   --fake=count-back      as plays, then moves its count back by four periods after 20 periods
//   --fake=greedy          ready, then takes everything queued, as fast as it can
//   --fake=rate-1 | --fake=period-0 | --fake=period-100000
//                          ready with that rate or period (the rest as plays)
// Every mode writes "fake:<pid>:<mode>" to standard error once it has started, so that a test can
// see which fake ran.

#include "platform/engine/OutputProtocol.h"
#include "platform/engine/OutputRing.h"
#include "platform/engine/OutputSignals.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

using namespace platform::output;

namespace
{

bool heardQuit(MessageSender&)
{
    pollfd control{kControlFd, POLLIN, 0};
    if (::poll(&control, 1, 0) <= 0)
        return false;
    Message message;
    const ssize_t size = ::recv(kControlFd, &message, sizeof message, MSG_DONTWAIT);
    return size <= 0 || message.type == static_cast<uint16_t>(MessageType::quit);
}

// Takes a period from the ring every period's time, `periods` times (forever when negative), or
// until the host says quit (unless told to ignore it).
void play(OutputRing& ring, MessageSender& sender, uint32_t period, int periods, bool ignoreQuit,
          bool changePeriod, bool countBack = false)
{
    static float left[8192], right[8192];
    float* channels[2] = {left, right};
    const auto each = std::chrono::microseconds(1000000LL * period / 48000);
    auto next = std::chrono::steady_clock::now();
    for (int done = 0; periods < 0 || done < periods; ++done)
    {
        if (!ignoreQuit && heardQuit(sender))
            return;
        if (changePeriod && done == 20)
        {
            period = 512;
            sender.send(makeMessage(MessageType::period, period));
        }
        ring.take(channels, period);
        if (countBack && done == 20)
            ring.read.store(ring.read.load() - 4 * period);
        signalEventFd(kConsumedFd);
        next += each;
        std::this_thread::sleep_until(next);
    }
}

} // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    const std::string mode = argc > 3 ? std::string(argv[3]).substr(std::strlen("--fake=")) : "plays";
    std::fprintf(stderr, "fake:%d:%s\n", static_cast<int>(::getpid()), mode.c_str());
    void* mapped = ::mmap(nullptr, sizeof(OutputRing), PROT_READ | PROT_WRITE, MAP_SHARED, kRingFd, 0);
    if (mapped == MAP_FAILED)
        return 2;
    auto& ring = *static_cast<OutputRing*>(mapped);
    MessageSender sender(kControlFd);
    const uint32_t rate = mode == "rate-1" ? 1 : 48000;
    const uint32_t firstPeriod = mode == "period-0" ? 0 : mode == "period-100000" ? 100000 : 256;
    const uint32_t flags = mode == "default-device" || mode == "device-lost" ? kDefaultDevice : 0;
    const auto ready = [&] { sender.send(makeMessage(MessageType::ready, rate, firstPeriod, flags)); };

    if (mode == "waits-on-jack" || mode == "waits-on-device")
    {
        const WaitingOn on = mode == "waits-on-jack" ? WaitingOn::jackServer : WaitingOn::defaultDevice;
        sender.send(makeMessage(MessageType::waiting, static_cast<uint32_t>(on)));
        for (;;)
            ::pause();
    }
    if (mode == "truncates-ring")
    {
        const bool shrunk = ::ftruncate(kRingFd, 0) == 0;
        std::fprintf(stderr, "fake:%d:the ring was %s\n", static_cast<int>(::getpid()),
                     shrunk ? "shrunk" : "not shrunk");
    }
    if (mode == "count-ahead" || mode == "greedy")
    {
        ready();
        for (;;)
        {
            if (heardQuit(sender))
                ::_exit(0);
            if (mode == "count-ahead")
                ring.read.store(ring.written.load() + 100000);
            else
                ring.read.store(ring.written.load());
            signalEventFd(kConsumedFd);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    if (mode == "silent")
        for (;;)
            ::pause();
    if (mode == "dies-at-start")
        ::_exit(1);
    if (mode == "never-consumes")
    {
        ready();
        for (;;)
            if (heardQuit(sender))
                ::_exit(0);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (mode == "late")
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (mode == "ignores-quit")
        signal(SIGTERM, SIG_IGN);

    Message odd = makeMessage(MessageType::ready, 48000, 256, 0);
    if (mode == "short")
        ::send(kControlFd, &odd, sizeof odd - 4, MSG_NOSIGNAL);
    else if (mode == "long")
    {
        unsigned char bytes[sizeof odd + 8] = {};
        std::memcpy(bytes, &odd, sizeof odd);
        ::send(kControlFd, bytes, sizeof bytes, MSG_NOSIGNAL);
    }
    else if (mode == "out-of-order")
    {
        odd.sequence = 7;
        ::send(kControlFd, &odd, sizeof odd, MSG_NOSIGNAL);
    }
    else if (mode == "unknown")
    {
        odd.type = 99;
        ::send(kControlFd, &odd, sizeof odd, MSG_NOSIGNAL);
    }
    else if (mode == "not-ours")
    {
        odd.magic = 0x12345678;
        ::send(kControlFd, &odd, sizeof odd, MSG_NOSIGNAL);
    }
    if (mode == "short" || mode == "long" || mode == "out-of-order" || mode == "unknown" ||
        mode == "not-ours")
    {
        // What follows would be well formed; the host must not take it.
        ready();
        play(ring, sender, 256, -1, false, false);
        ::_exit(0);
    }

    ready();
    if (mode == "dies-playing")
    {
        play(ring, sender, 256, 100, false, false);
        ::_exit(1);
    }
    if (mode == "ends-gone" || mode == "device-lost")
    {
        play(ring, sender, 256, 100, false, false);
        const Cause cause = mode == "ends-gone" ? Cause::gone : Cause::deviceLost;
        sender.send(makeMessage(MessageType::ended, static_cast<uint32_t>(cause)));
        ::_exit(0);
    }
    play(ring, sender, 256, -1, mode == "ignores-quit", mode == "period-change", mode == "count-back");
    if (mode == "ignores-quit")
        for (;;)
            ::pause();
    ::_exit(0);
}
