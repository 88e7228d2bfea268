#include "platform/engine/JackDevice.h"

#include <jack/jack.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

namespace platform
{
namespace
{

constexpr uint32_t kChannels = 2;
// How long a failed call waits for libjack's notice that the server went away, to tell that cause.
constexpr auto kShutdownNoticeWithin = std::chrono::seconds(1);

void dropJackLine(const char*) {}

} // namespace

// --- one client ------------------------------------------------------------------------------------

struct JackDevice::Session
{
    jack_client_t* client = nullptr;
    jack_port_t* ports[kChannels] = {};
    double rate = 0.0;
    std::atomic<uint32_t> bufferSize{0};
    std::atomic<AudioDeviceRenderer*> renderer{nullptr};
    std::atomic<int> inside{0}; // process callbacks inside the renderer now
    std::atomic<bool> lost{false};
    std::atomic<bool> shutdownNoticed{false}; // libjack's notice has run to its end
    std::atomic<int64_t> frames{0};
    std::function<void(const char*)> beforeServerCall; // see JackDevice::Options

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

    // libjack's notification (or real-time) thread, once, when the server has gone away.
    static void shutdown(jack_status_t, const char*, void* argument)
    {
        auto& self = *static_cast<Session*>(argument);
        self.lost.store(true);
        self.shutdownNoticed.store(true);
    }

    // Worker thread: true once libjack's notice that the server went away has run, waiting for it at
    // most kShutdownNoticeWithin.
    bool awaitShutdownNotice() const
    {
        const auto deadline = std::chrono::steady_clock::now() + kShutdownNoticeWithin;
        while (!shutdownNoticed.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return shutdownNoticed.load();
    }

    // Worker thread. Closes the client, deactivated first, while its server runs. A client whose
    // server went away (or goes away while it is deactivated) is not closed but kept for the life of
    // the process: closing cancels libjack's threads of it at any instruction, and a thread cancelled
    // while it still reports the loss (formatting an error line takes the C library's locale lock)
    // leaves that lock taken, which hangs the program's exit. Its threads end on their own.
    static void close(const std::shared_ptr<Session>& session)
    {
        if (!session->client)
            return;
        if (!session->lost.load())
        {
            session->about("deactivate");
            if (jack_deactivate(session->client) != 0)
                session->awaitShutdownNotice();
        }
        if (session->lost.load())
        {
            static auto* const kept = new std::vector<std::shared_ptr<Session>>(); // never freed
            static std::mutex keptMutex;
            std::lock_guard lock(keptMutex);
            kept->push_back(session);
            return;
        }
        session->about("close");
        jack_client_close(session->client);
        session->client = nullptr;
    }
};

// --- the thread that talks to the server -------------------------------------------------------------

class JackDevice::Worker
{
public:
    // One call handed to the worker; the caller may stop waiting for it.
    struct Call
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
    };

    Worker() : queue_(std::make_shared<Queue>())
    {
        thread_ = std::thread([queue = queue_] { queue->run(); });
    }

    // Ends the thread once the calls queued have run; waits for that at most `within`, and then lets
    // the thread go on alone (a server that never answers keeps it until the process ends).
    void end(std::chrono::milliseconds within)
    {
        {
            std::lock_guard lock(queue_->mutex);
            queue_->ending = true;
        }
        queue_->wake.notify_one();
        std::unique_lock lock(queue_->mutex);
        const bool ended = queue_->wake.wait_for(lock, within, [&] { return queue_->ended; });
        lock.unlock();
        if (ended)
            thread_.join();
        else
            thread_.detach();
    }

    // Runs `work` on the worker and waits for it at most `within` (true when it ran in time). When
    // the wait gives up, `work` still runs (or goes on) there, and `orphaned` runs after it, on the
    // worker too: what work made for a caller who no longer waits is undone there.
    bool run(std::function<void()> work, std::chrono::milliseconds within,
             std::function<void()> orphaned = {})
    {
        auto call = std::make_shared<Call>();
        post(
            [call, work = std::move(work), orphaned = std::move(orphaned)]
            {
                work();
                std::unique_lock lock(call->mutex);
                if (call->abandoned)
                {
                    lock.unlock();
                    if (orphaned)
                        orphaned();
                    return;
                }
                call->finished = true;
                call->done.notify_all();
            });
        std::unique_lock lock(call->mutex);
        if (call->done.wait_for(lock, within, [&] { return call->finished; }))
            return true;
        call->abandoned = true;
        return false;
    }

    // Runs `work` on the worker; nobody waits.
    void post(std::function<void()> work)
    {
        {
            std::lock_guard lock(queue_->mutex);
            queue_->work.push_back(std::move(work));
        }
        queue_->wake.notify_one();
    }

private:
    struct Queue
    {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> work;
        bool ending = false;
        bool ended = false;

        void run()
        {
            std::unique_lock lock(mutex);
            for (;;)
            {
                wake.wait(lock, [&] { return ending || !work.empty(); });
                if (work.empty())
                    break;
                auto next = std::move(work.front());
                work.pop_front();
                lock.unlock();
                next();
                lock.lock();
            }
            ended = true;
            wake.notify_all();
        }
    };

    std::shared_ptr<Queue> queue_;
    std::thread thread_;
};

// --- the device ------------------------------------------------------------------------------------

JackDevice::JackDevice() : JackDevice(Options{}) {}

JackDevice::JackDevice(Options options) : options_(std::move(options)), worker_(std::make_shared<Worker>()) {}

JackDevice::~JackDevice()
{
    // Both sessions closed on the worker, waited for once: a server that does not answer holds the
    // end for at most answerWithin().
    std::shared_ptr<Session> playing, kept;
    {
        std::lock_guard lock(mutex_);
        playing = std::move(playing_);
        kept = std::move(kept_);
    }
    if (playing)
    {
        silence(*playing);
        worker_->post([playing] { Session::close(playing); });
    }
    if (kept)
        worker_->post([kept] { Session::close(kept); });
    worker_->end(options_.answerWithin);
}

void JackDevice::silence(Session& session)
{
    // Nothing reaches the engine after this; the callback in progress is short (one period).
    session.renderer.store(nullptr);
    while (session.inside.load() != 0)
        std::this_thread::yield();
}

void JackDevice::closeSession(std::shared_ptr<Session> session)
{
    worker_->run([session] { Session::close(session); }, options_.answerWithin);
}

void JackDevice::ask()
{
    std::shared_ptr<Session> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::move(kept_);
    }
    if (previous)
        closeSession(std::move(previous));

    auto session = std::make_shared<Session>();
    session->beforeServerCall = options_.beforeServerCall;
    auto found = std::make_shared<Answer>(Answer::noServer);
    const std::string name = options_.clientName;
    const bool inTime = worker_->run(
        [session, found, name]
        {
            jack_set_error_function(&dropJackLine);
            jack_set_info_function(&dropJackLine);
            jack_status_t status{};
            session->about("open");
            jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
            if (!client)
                return;
            session->client = client;
            jack_set_process_callback(client, &Session::process, session.get());
            jack_set_buffer_size_callback(client, &Session::bufferSizeChanged, session.get());
            jack_on_info_shutdown(client, &Session::shutdown, session.get());
            for (uint32_t c = 0; c < kChannels; ++c)
            {
                const std::string port = "out_" + std::to_string(c + 1);
                session->ports[c] =
                    jack_port_register(client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            }
            session->rate = jack_get_sample_rate(client);
            session->bufferSize.store(jack_get_buffer_size(client));
            const bool usable = std::all_of(std::begin(session->ports), std::end(session->ports),
                                            [](jack_port_t* port) { return port != nullptr; }) &&
                                session->rate > 0.0 && !session->lost.load();
            if (!usable)
            {
                // The server went away while the client opened (nothing answers there now), or it
                // answers but cannot take two ports.
                *found = session->lost.load() ? Answer::noServer : Answer::silent;
                Session::close(session);
                return;
            }
            *found = Answer::answered;
        },
        options_.answerWithin, [session] { Session::close(session); }); // opened after the caller gave up

    std::lock_guard lock(mutex_);
    if (!inTime)
    {
        // The open goes on without us; whatever it opens is closed there (it sees nobody waits).
        answer_.store(Answer::silent);
        return;
    }
    answer_.store(*found);
    if (*found == Answer::answered)
    {
        kept_ = session;
        format_ = AVAudioFormat(session->rate, kChannels);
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
    const auto& session = playing_ ? playing_ : kept_;
    return session ? session->bufferSize.load() : 0;
}

bool JackDevice::start(AudioDeviceRenderer& renderer, std::string& error)
{
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(mutex_);
        if (playing_)
            return true;
        session = std::move(kept_);
        last_.reset();
    }
    if (!session)
    {
        ask();
        std::lock_guard lock(mutex_);
        session = std::move(kept_);
    }
    if (!session)
    {
        error = answer_.load() == Answer::silent ? kSilentText : kNoServerText;
        return false;
    }
    session->frames.store(0);
    session->renderer.store(&renderer);
    auto failure = std::make_shared<std::string>();
    // A start the caller gave up on is closed by the close it queues behind it.
    const bool inTime = worker_->run(
        [session, failure]
        {
            session->about("activate");
            if (jack_activate(session->client) != 0)
            {
                // A server that went away refuses the activation before libjack's notice of it has
                // run: the failure says which, once the notice had its moment.
                *failure =
                    session->awaitShutdownNotice() ? kGoneText : "the JACK client could not be activated";
                return;
            }
            // As a sound card's output: the first physical playback ports, one a channel.
            if (const char** physical = jack_get_ports(session->client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                                       JackPortIsPhysical | JackPortIsInput))
            {
                for (uint32_t c = 0; c < kChannels && physical[c]; ++c)
                    jack_connect(session->client, jack_port_name(session->ports[c]), physical[c]);
                jack_free(physical);
            }
            if (session->lost.load())
                *failure = kGoneText;
        },
        options_.answerWithin);
    if (!inTime || !failure->empty())
    {
        error = inTime ? *failure : kSilentText;
        silence(*session);
        closeSession(session);
        std::lock_guard lock(mutex_);
        last_ = session;
        return false;
    }
    std::lock_guard lock(mutex_);
    playing_ = session;
    last_ = session;
    return true;
}

void JackDevice::stop()
{
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(mutex_);
        session = std::move(playing_);
    }
    if (!session)
        return;
    silence(*session);
    closeSession(std::move(session));
}

bool JackDevice::outputLost() const
{
    std::lock_guard lock(mutex_);
    return last_ && last_->lost.load();
}

int64_t JackDevice::framesRendered() const
{
    std::lock_guard lock(mutex_);
    return last_ ? last_->frames.load(std::memory_order_relaxed) : 0;
}

} // namespace platform
