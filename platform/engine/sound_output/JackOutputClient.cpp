#include "platform/engine/sound_output/JackOutputClient.h"

#include "platform/engine/OutputSignals.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace platform::output
{
namespace
{

struct NamedStep
{
    std::string_view name;
    JackOutputClient::Step step;
};

constexpr NamedStep kSteps[] = {
    {"begin", JackOutputClient::Step::begin},       {"open", JackOutputClient::Step::open},
    {"opened", JackOutputClient::Step::opened},     {"notice", JackOutputClient::Step::notice},
    {"process", JackOutputClient::Step::process},   {"register", JackOutputClient::Step::registerPorts},
    {"activate", JackOutputClient::Step::activate}, {"connect", JackOutputClient::Step::connect},
};

// How long the period callback waits for the host to queue a period of the new size.
constexpr auto kNewPeriodWithin = std::chrono::milliseconds(250);

} // namespace

bool JackOutputClient::stepNamed(std::string_view name, Step& step)
{
    for (const NamedStep& named : kSteps)
        if (named.name == name)
        {
            step = named.step;
            return true;
        }
    return false;
}

JackOutputClient::JackOutputClient(OutputRing& ring, int consumedFd, Step stopAt)
    : ring_(ring), consumed_(consumedFd), stopAt_(stopAt), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

JackOutputClient::~JackOutputClient()
{
    if (wake_ >= 0)
        ::close(wake_);
}

void JackOutputClient::stopAt(Step step) const
{
    if (stopAt_ == step)
        ::raise(SIGSTOP);
}

bool JackOutputClient::start(const char* name, Cause& cause)
{
    stopAt(Step::open);
    // A server that refused the client is asked once more: one that went away in the middle of the
    // open refuses it too, and answers nothing the second time.
    jack_status_t status{};
    bool refusedBefore = false;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        client_ = jack_client_open(name, JackNoStartServer, &status);
        if (client_ || !(status & JackServerError))
            break;
        refusedBefore = true;
    }
    if (!client_)
    {
        if (status & JackServerFailed)
            cause = refusedBefore ? Cause::gone : Cause::noDevice;
        else if (status & JackServerError)
            cause = Cause::refused;
        else
            cause = Cause::gone;
        return false;
    }
    stopAt(Step::opened);

    // The notice first: from here on a server that goes away is told, whatever the next calls say.
    stopAt(Step::notice);
    jack_on_info_shutdown(client_, &JackOutputClient::shutdown, this);
    stopAt(Step::process);
    rate_ = jack_get_sample_rate(client_);
    period_.store(jack_get_buffer_size(client_), std::memory_order_release);
    if (jack_set_process_callback(client_, &JackOutputClient::process, this) != 0 ||
        jack_set_buffer_size_callback(client_, &JackOutputClient::periodChanged, this) != 0)
        return fail(Cause::gone, cause);

    stopAt(Step::registerPorts);
    for (uint32_t c = 0; c < OutputRing::kChannels; ++c)
    {
        const char* const portName = c == 0 ? "out_1" : "out_2";
        ports_[c] = jack_port_register(client_, portName, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!ports_[c])
            return fail(Cause::portsRefused, cause);
    }

    stopAt(Step::activate);
    if (jack_activate(client_) != 0)
        return fail(Cause::activationRefused, cause);
    active_ = true;

    // Once, as a sound card's output is: out_1 to the first playback port, out_2 to the second, both
    // to the one port of a server with one.
    stopAt(Step::connect);
    const char** playback =
        jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    std::size_t count = 0;
    while (playback && playback[count])
        ++count;
    bool trusted = true;
    for (uint32_t c = 0; c < OutputRing::kChannels && count > 0 && trusted; ++c)
    {
        const int connected =
            jack_connect(client_, jack_port_name(ports_[c]), playback[std::min<std::size_t>(c, count - 1)]);
        // A live server's refusal of one connection leaves the port unconnected, as a user may.
        trusted = connected == 0 || connected == EEXIST || serverAnswers();
    }
    if (playback)
        jack_free(playback);
    if (!trusted || (count == 0 && !serverAnswers()) || lost())
    {
        cause = Cause::gone;
        return false;
    }
    if (count == 0)
        flags_ |= kNoPlaybackPorts;
    return true;
}

bool JackOutputClient::serverAnswers() const
{
    if (lost())
        return false;
    char* const uuid = jack_get_uuid_for_client_name(client_, jack_get_client_name(client_));
    if (!uuid)
        return false;
    jack_free(uuid);
    return !lost();
}

Cause JackOutputClient::causeOf(Cause live) const
{
    return serverAnswers() ? live : Cause::gone;
}

bool JackOutputClient::fail(Cause live, Cause& cause)
{
    cause = causeOf(live);
    if (cause != Cause::gone)
        close();
    return false;
}

void JackOutputClient::close()
{
    if (!client_ || lost())
        return;
    if (active_ && jack_deactivate(client_) != 0 && !serverAnswers())
        return;
    active_ = false;
    jack_client_close(client_);
    client_ = nullptr;
}

void JackOutputClient::clearWake() const
{
    clearEventFd(wake_);
}

void JackOutputClient::wakeMain() const
{
    signalEventFd(wake_);
}

int JackOutputClient::process(jack_nframes_t frames, void* argument)
{
    auto& self = *static_cast<JackOutputClient*>(argument);
    float* channels[OutputRing::kChannels];
    for (uint32_t c = 0; c < OutputRing::kChannels; ++c)
        channels[c] = static_cast<float*>(jack_port_get_buffer(self.ports_[c], frames));
    if (self.ring_.take(channels, frames) > 0)
        signalEventFd(self.consumed_);
    return 0;
}

int JackOutputClient::periodChanged(jack_nframes_t frames, void* argument)
{
    auto& self = *static_cast<JackOutputClient*>(argument);
    self.period_.store(frames, std::memory_order_release);
    self.wakeMain();
    // While the host plays, the first period of the new size should find a whole period queued: the
    // main thread tells the host, whose render thread queues in the new size. Bounded: a host that
    // does not keep up costs a click, never the server's patience.
    const auto deadline = std::chrono::steady_clock::now() + kNewPeriodWithin;
    while (self.ring_.producing.load(std::memory_order_acquire) != 0 && self.ring_.queued() < frames &&
           !self.lost() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

void JackOutputClient::shutdown(jack_status_t, const char*, void* argument)
{
    auto& self = *static_cast<JackOutputClient*>(argument);
    self.lost_.store(true, std::memory_order_release);
    self.wakeMain();
}

} // namespace platform::output
