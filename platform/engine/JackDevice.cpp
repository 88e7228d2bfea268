#include "platform/engine/JackDevice.h"

#include "platform/engine/JackOpenThreads.h"
#include "platform/foundation/Console.h"

#include <jack/jack.h>
#include <semaphore.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace platform
{
namespace
{

constexpr uint32_t kChannels = 2;
// How long a failed activation waits for libjack's notice that the server went away, to tell that
// cause from a refusal.
constexpr auto kLossNoticeWithin = std::chrono::seconds(1);

} // namespace

// --- one client ------------------------------------------------------------------------------------

struct JackDevice::Session
{
    jack_client_t* client = nullptr;
    jack_port_t* ports[kChannels] = {};
    std::shared_ptr<JackOpenThreads> threads = std::make_shared<JackOpenThreads>(); // its open's
    double rate = 0.0;
    std::atomic<uint32_t> bufferSize{0};
    std::atomic<AudioDeviceRenderer*> renderer{nullptr};
    std::atomic<int> inside{0}; // process callbacks inside the renderer now
    std::atomic<int64_t> frames{0};
    std::atomic<bool> lost{false}; // libjack's notice that the server went away has run
    sem_t lossNotice;
    std::function<void(const char*)> beforeServerCall; // see JackDevice::Options
    bool active = false;                               // worker thread only

    Session() { sem_init(&lossNotice, 0, 0); }
    ~Session() { sem_destroy(&lossNotice); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void about(const char* call) const
    {
        if (beforeServerCall)
            beforeServerCall(call);
    }

    // libjack's real-time thread, once a period.
    static int process(jack_nframes_t frames, void* argument)
    {
        auto& self = *static_cast<Session*>(argument);
        float* channels[kChannels];
        for (uint32_t c = 0; c < kChannels; ++c)
            channels[c] = static_cast<float*>(jack_port_get_buffer(self.ports[c], frames));
        // Entered before the renderer is read: a stop that cleared it and then saw no callback
        // inside is never followed by a render.
        self.inside.fetch_add(1);
        AudioDeviceRenderer* const renderer = self.renderer.load();
        if (renderer && !self.lost.load())
            renderer->renderDevice(frames, channels, kChannels);
        else
            for (float* channel : channels)
                std::fill(channel, channel + frames, 0.0f);
        self.inside.fetch_sub(1);
        self.frames.fetch_add(frames, std::memory_order_relaxed);
        return 0;
    }

    static int bufferSizeChanged(jack_nframes_t frames, void* argument)
    {
        static_cast<Session*>(argument)->bufferSize.store(frames);
        return 0;
    }

    // libjack's thread, once, when the server has gone away (as a signal handler would: sem_post is
    // safe there).
    static void shutdown(jack_status_t, const char*, void* argument)
    {
        auto& self = *static_cast<Session*>(argument);
        self.lost.store(true);
        sem_post(&self.lossNotice);
    }

    // True once libjack's notice that the server went away has run, waiting for it at most `within`.
    bool awaitLoss(std::chrono::milliseconds within)
    {
        if (lost.load())
            return true;
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        const auto nanoseconds = deadline.tv_nsec + std::chrono::nanoseconds(within).count();
        deadline.tv_sec += static_cast<time_t>(nanoseconds / 1000000000);
        deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
        while (sem_clockwait(&lossNotice, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR)
        {
        }
        return lost.load();
    }

    // A client no longer used whose server went away: never closed (see JackDevice.h), kept with the
    // state libjack's callbacks point at for the life of the process.
    static void retire(std::shared_ptr<Session> session)
    {
        static auto* const retired = new std::vector<std::shared_ptr<Session>>(); // never freed
        static std::mutex retiredMutex;
        std::lock_guard lock(retiredMutex);
        retired->push_back(std::move(session));
    }

    // Worker thread, once the device no longer needs the client: deactivated while its server runs,
    // then retired (never closed, see JackDevice.h).
    static void end(std::shared_ptr<Session> session)
    {
        if (session->active && !session->lost.load())
        {
            session->about("deactivate");
            jack_deactivate(session->client);
        }
        retire(std::move(session));
    }
};

// --- bringing a client up --------------------------------------------------------------------------

struct JackDevice::BringUp
{
    // A client opened before whose ports or activation the server refused: brought up again rather
    // than another opened. Then, what the bring-up leaves: the client up when answered, or the one
    // it opened when the server refused its ports or activation, or none.
    std::shared_ptr<Session> session;
    Answer answer = Answer::noServer;
    std::string failure = kNoServerText;

    void fail(Answer why, const char* text)
    {
        answer = why;
        failure = text;
    }
};

namespace
{

// Worker thread: the ports to the server's physical playback ports, as a sound card's output is; a
// line when there are none.
void connectToPlayback(JackDevice::Session& session)
{
    session.about("connect");
    const char** physical = jack_get_ports(session.client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                           JackPortIsPhysical | JackPortIsInput);
    std::size_t count = 0;
    while (physical && physical[count])
        ++count;
    if (count == 0)
    {
        char line[512];
        std::snprintf(line, sizeof line, JackDevice::kNoPlaybackPortsLine,
                      jack_get_client_name(session.client));
        printLine(line);
    }
    for (uint32_t c = 0; c < kChannels && count > 0; ++c)
        jack_connect(session.client, jack_port_name(session.ports[c]),
                     physical[std::min<std::size_t>(c, count - 1)]);
    if (physical)
        jack_free(physical);
}

} // namespace

namespace
{

// Worker thread: opens a client (or takes the unfinished one `found` holds), registers its ports,
// activates and connects it; what it found goes to `found`.
void bringUp(JackDevice::BringUp& found, const JackDevice::Options& options)
{
    using Session = JackDevice::Session;
    JackOpenThreads::prepareLibjack();
    auto session = std::move(found.session);
    if (session && session->lost.load())
        Session::retire(std::move(session));
    if (!session)
    {
        session = std::make_shared<Session>();
        session->beforeServerCall = options.beforeServerCall;
        session->about("open");
        // A server that refused the client is asked once more: one that went away in the middle of
        // the open refuses it too, and answers nothing the second time.
        jack_status_t status{};
        bool refusedBefore = false;
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            const JackOpenThreads::Opening opening(session->threads, session->beforeServerCall);
            session->client = jack_client_open(options.clientName.c_str(), JackNoStartServer, &status);
            if (session->client || !(status & JackServerError))
                break;
            refusedBefore = true;
        }
        if (!session->client)
        {
            if (status & JackServerFailed)
                found.fail(refusedBefore ? JackDevice::Answer::gone : JackDevice::Answer::noServer,
                           refusedBefore ? JackDevice::kGoneText : JackDevice::kNoServerText);
            else if (status & JackServerError)
                found.fail(JackDevice::Answer::refused, JackDevice::kRefusedText);
            else
                found.fail(JackDevice::Answer::gone, JackDevice::kGoneText);
            return;
        }
        jack_set_process_callback(session->client, &Session::process, session.get());
        jack_set_buffer_size_callback(session->client, &Session::bufferSizeChanged, session.get());
        jack_on_info_shutdown(session->client, &Session::shutdown, session.get());
        // The server's first notifications (the ports registered, the graph ordered on activation)
        // reach the thread the open started, which from then on may be cancelled as libjack made it.
        jack_set_port_registration_callback(
            session->client, [](jack_port_id_t, int, void*) { JackOpenThreads::letCancel(); }, nullptr);
        jack_set_graph_order_callback(
            session->client,
            [](void*)
            {
                JackOpenThreads::letCancel();
                return 0;
            },
            nullptr);
        session->rate = jack_get_sample_rate(session->client);
    }
    for (uint32_t c = 0; c < kChannels; ++c)
        if (!session->ports[c])
        {
            const std::string port = "out_" + std::to_string(c + 1);
            session->ports[c] = jack_port_register(session->client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                   JackPortIsOutput, 0);
        }
    session->bufferSize.store(jack_get_buffer_size(session->client));
    const bool ports =
        std::all_of(std::begin(session->ports), std::end(session->ports), [](auto* port) { return port; });
    if (ports)
    {
        session->about("activate");
        session->active = jack_activate(session->client) == 0;
    }
    if (!ports || !session->active)
    {
        // A server that went away refuses the activation before libjack's notice of it has run.
        if (session->awaitLoss(ports ? kLossNoticeWithin : std::chrono::milliseconds(0)))
        {
            found.fail(JackDevice::Answer::gone, JackDevice::kGoneText);
            Session::retire(std::move(session));
            return;
        }
        found.fail(JackDevice::Answer::failed,
                   ports ? JackDevice::kActivationRefusedText : JackDevice::kPortsRefusedText);
        found.session = std::move(session); // brought up again at the next ask
        return;
    }
    connectToPlayback(*session);
    if (session->lost.load())
    {
        found.fail(JackDevice::Answer::gone, JackDevice::kGoneText);
        Session::retire(std::move(session));
        return;
    }
    found.answer = JackDevice::Answer::answered;
    found.failure.clear();
    found.session = std::move(session);
}

} // namespace

// --- the device ------------------------------------------------------------------------------------

JackDevice::JackDevice() : JackDevice(Options{}) {}

JackDevice::JackDevice(Options options) : options_(std::move(options)) {}

JackDevice::~JackDevice()
{
    // The client (or the one a bring-up still running leaves) is deactivated on the worker, after what
    // is queued there; the end waits for that at most answerWithin().
    std::shared_ptr<Session> session, unfinished;
    std::shared_ptr<BringUp> late;
    {
        std::lock_guard lock(mutex_);
        session = std::move(session_);
        unfinished = std::move(unfinished_);
        late = std::move(pendingFound_);
        pending_.reset();
    }
    if (session)
    {
        silence(*session);
        worker_.post([session] { Session::end(session); });
    }
    if (unfinished)
        Session::retire(std::move(unfinished));
    if (late)
        worker_.post(
            [late]
            {
                if (late->session)
                    Session::end(std::move(late->session));
            });
    if (options_.beforeServerCall)
        worker_.post([hook = options_.beforeServerCall] { hook("done"); });
    worker_.end(options_.answerWithin);
}

void JackDevice::silence(Session& session)
{
    // Nothing reaches the engine after this; the callback in progress is short (one period).
    session.renderer.store(nullptr);
    while (session.inside.load() != 0)
        std::this_thread::yield();
}

void JackDevice::ask()
{
    for (int round = 0; round < 2; ++round)
    {
        std::shared_ptr<BoundedWorker::Task> task;
        std::shared_ptr<BringUp> found;
        bool startedHere = false;
        {
            std::lock_guard lock(mutex_);
            if (session_ && !session_->lost.load())
            {
                // The client up answers while its server runs: the server's rate and period.
                session_->bufferSize.store(jack_get_buffer_size(session_->client));
                format_ = AVAudioFormat(session_->rate, kChannels);
                answer_.store(Answer::answered);
                return;
            }
            if (session_)
                Session::retire(std::move(session_));
            startedHere = !pending_;
            if (!pending_)
            {
                pendingFound_ = std::make_shared<BringUp>();
                pendingFound_->session = std::move(unfinished_);
                pending_ =
                    worker_.post([found = pendingFound_, options = options_] { bringUp(*found, options); });
            }
            task = pending_;
            found = pendingFound_;
        }
        const bool finished = task->wait(options_.answerWithin);
        std::lock_guard lock(mutex_);
        if (!finished)
        {
            answer_.store(Answer::slow);
            failure_ = kSlowText;
            return;
        }
        if (pending_ == task)
        {
            pending_.reset();
            pendingFound_.reset();
        }
        answer_.store(found->answer);
        failure_ = found->failure;
        if (found->answer != Answer::answered)
        {
            unfinished_ = std::move(found->session);
            if (startedHere)
                return;
            continue; // a late failure is stale: the server may have come back since
        }
        session_ = std::move(found->session);
        if (!session_->lost.load())
        {
            format_ = AVAudioFormat(session_->rate, kChannels);
            return;
        }
        // Brought up late, and its server went away since: retired, and once more.
    }
}

AVAudioFormat JackDevice::format() const
{
    std::lock_guard lock(mutex_);
    return format_ ? *format_ : AVAudioFormat(kRateWithoutDevice, kChannels);
}

AVAudioFormat JackDevice::refreshFormat()
{
    {
        std::lock_guard lock(mutex_);
        if (playing_)
            return *format_;
    }
    ask();
    return format();
}

uint32_t JackDevice::largestCall() const
{
    std::lock_guard lock(mutex_);
    return session_ ? session_->bufferSize.load() : 0;
}

bool JackDevice::start(AudioDeviceRenderer& renderer, std::string& error)
{
    std::unique_lock lock(mutex_);
    if (playing_)
        return true;
    if (answer_.load() == Answer::notAsked)
    {
        lock.unlock();
        ask();
        lock.lock();
    }
    if (!session_ || session_->lost.load())
    {
        error = session_ ? kGoneText : failure_;
        if (session_)
        {
            // Its server went away since it was asked for: the next ask brings a client up again.
            Session::retire(std::move(session_));
            answer_.store(Answer::gone);
            failure_ = kGoneText;
        }
        return false;
    }
    session_->frames.store(0);
    session_->renderer.store(&renderer);
    lastStarted_ = session_;
    playing_ = true;
    return true;
}

void JackDevice::stop()
{
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(mutex_);
        if (!playing_)
            return;
        playing_ = false;
        session = lastStarted_;
    }
    silence(*session);
}

bool JackDevice::outputLost() const
{
    std::lock_guard lock(mutex_);
    return lastStarted_ && lastStarted_->lost.load();
}

int64_t JackDevice::framesRendered() const
{
    std::lock_guard lock(mutex_);
    return lastStarted_ ? lastStarted_->frames.load(std::memory_order_relaxed) : 0;
}

} // namespace platform
