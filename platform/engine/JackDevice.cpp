#include "platform/engine/JackDevice.h"

#include <jack/jack.h>
#include <jack/thread.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <new>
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

// The threads libjack makes (jack_set_thread_creator). libjack ends a client's threads by cancelling
// them asynchronously, wherever they are; the thread that receives the server's notifications, once
// its server has gone, is then reporting the loss, and a thread cancelled while it formats that line
// (strerror takes the C library's locale lock) leaves the lock taken: the program can no longer make
// or free a locale, and hangs at its exit. So that thread, which a client's open starts, is made
// here with cancellation disabled: libjack's cancel waits until it has ended by itself, which it does
// once its server has gone (a client whose server lives is never closed: see JackDevice.h). The
// real-time thread, started at activation, stays cancellable: it waits on a semaphore there.
thread_local bool openingClient = false;

struct ThreadStart
{
    void* (*routine)(void*);
    void* argument;
};

void* runUncancellable(void* start)
{
    const ThreadStart run = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    return run.routine(run.argument);
}

int makeJackThread(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                   void* argument)
{
    if (!openingClient)
        return pthread_create(thread, attributes, routine, argument);
    auto* start = new (std::nothrow) ThreadStart{routine, argument};
    if (!start)
        return ENOMEM;
    const int status = pthread_create(thread, attributes, &runUncancellable, start);
    if (status != 0)
        delete start;
    return status;
}

} // namespace

// --- one client ------------------------------------------------------------------------------------

struct JackDevice::Session
{
    jack_client_t* client = nullptr;
    jack_port_t* ports[kChannels] = {};
    double rate = 0.0;
    std::atomic<uint32_t> bufferSize{0};
    std::atomic<AudioDeviceRenderer*> renderer{nullptr};
    std::atomic<int> inside{0};    // process callbacks inside the renderer now
    std::atomic<bool> lost{false}; // libjack's notice that the server went away has run
    std::atomic<int64_t> frames{0};
    std::function<void(const char*)> beforeServerCall; // see JackDevice::Options
    bool active = false;                               // worker thread only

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
    }

    // Worker thread: true once libjack's notice that the server went away has run, waiting for it at
    // most kShutdownNoticeWithin.
    bool awaitShutdownNotice() const
    {
        const auto deadline = std::chrono::steady_clock::now() + kShutdownNoticeWithin;
        while (!lost.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return lost.load();
    }

    // Worker thread. Stops the server calling the client (while its server runs; one that went away
    // calls nothing any more).
    void deactivate()
    {
        if (!client || lost.load() || !active)
            return;
        about("deactivate");
        if (jack_deactivate(client) != 0)
            awaitShutdownNotice(); // refused: the server went away while it was asked
        active = false;
    }

    // A client no longer used: never closed (see the top of this file and JackDevice.h), only kept
    // for the life of the process, with the callbacks' state libjack points at.
    static void retire(std::shared_ptr<Session> session)
    {
        static auto* const retired = new std::vector<std::shared_ptr<Session>>(); // never freed
        static std::mutex retiredMutex;
        std::lock_guard lock(retiredMutex);
        retired->push_back(std::move(session));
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
    // Deactivated on the worker, waited for once: a server that does not answer holds the end for at
    // most answerWithin(). The clients stay open until the process ends.
    std::shared_ptr<Session> playing, kept;
    {
        std::lock_guard lock(mutex_);
        playing = std::move(playing_);
        kept = std::move(kept_);
    }
    if (playing)
    {
        silence(*playing);
        worker_->post(
            [playing]
            {
                playing->deactivate();
                Session::retire(playing);
            });
    }
    if (kept)
        Session::retire(std::move(kept));
    worker_->end(options_.answerWithin);
}

void JackDevice::silence(Session& session)
{
    // Nothing reaches the engine after this; the callback in progress is short (one period).
    session.renderer.store(nullptr);
    while (session.inside.load() != 0)
        std::this_thread::yield();
}

bool JackDevice::deactivateSession(const std::shared_ptr<Session>& session)
{
    return worker_->run([session] { session->deactivate(); }, options_.answerWithin);
}

void JackDevice::ask()
{
    {
        // The client kept from before answers while its server runs: the server's rate and period,
        // read afresh (a server cannot change its rate; a new server means a new client).
        std::lock_guard lock(mutex_);
        if (kept_ && !kept_->lost.load())
        {
            kept_->rate = jack_get_sample_rate(kept_->client);
            kept_->bufferSize.store(jack_get_buffer_size(kept_->client));
            format_ = AVAudioFormat(kept_->rate, kChannels);
            answer_.store(Answer::answered);
            return;
        }
        if (kept_)
            Session::retire(std::move(kept_));
    }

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
            static std::once_flag creator;
            std::call_once(creator, [] { jack_set_thread_creator(&makeJackThread); });
            session->about("open");
            openingClient = true;
            jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
            openingClient = false;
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
                Session::retire(session);
                return;
            }
            *found = Answer::answered;
        },
        options_.answerWithin, [session] { Session::retire(session); }); // opened after the caller gave up

    std::lock_guard lock(mutex_);
    if (!inTime)
    {
        // The open goes on without us; whatever it opens is retired there (it sees nobody waits).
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
    // A start the caller gave up on is undone there when it ends.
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
            session->active = true;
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
        options_.answerWithin, [session] { session->deactivate(); });
    if (!inTime || !failure->empty())
    {
        error = inTime ? *failure : kSilentText;
        silence(*session);
        keepOrRetire(session, inTime && deactivateSession(session));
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
    keepOrRetire(session, deactivateSession(session));
}

void JackDevice::keepOrRetire(const std::shared_ptr<Session>& session, bool deactivated)
{
    // Kept for the next start while its server runs and answered; else retired.
    std::lock_guard lock(mutex_);
    if (deactivated && !session->lost.load() && !kept_)
        kept_ = session;
    else
        Session::retire(session);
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
