#include "platform/engine/JackDevice.h"

#include "platform/foundation/Console.h"

#include <jack/jack.h>
#include <jack/thread.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <new>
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
// How long the device goes on interrupting a thread libjack is about to wait for (it ends at the
// first interruption that meets it in a blocking call; see JackDevice.h).
constexpr auto kInterruptWithin = std::chrono::seconds(2);
// Between two interruptions of a thread that was not yet blocked when the last one came.
constexpr auto kInterruptAgainAfter = std::chrono::milliseconds(2);

// --- libjack's threads that an open starts ----------------------------------------------------------

int interruptSignal()
{
    return SIGRTMIN + 6;
}

void interrupted(int) {}

// Installs the interrupting signal's handler once: a handler that does nothing, without SA_RESTART,
// so that the blocking call it meets fails with EINTR. False when something else handles the signal.
bool interruptionAvailable()
{
    static const bool available = []
    {
        struct sigaction current
        {
        };
        if (sigaction(interruptSignal(), nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            return false;
        struct sigaction action
        {
        };
        action.sa_handler = &interrupted;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        return sigaction(interruptSignal(), &action, nullptr) == 0;
    }();
    return available;
}

// Whether a thread of this process is blocked in a futex wait (a lock or a condition), as the
// kernel tells in /proc/self/task/<id>/syscall (the number of the call it is blocked in).
bool parkedOnLock(pid_t thread)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(thread));
    std::FILE* file = std::fopen(path, "re");
    if (!file)
        return false;
    long call = -1;
    const bool read = std::fscanf(file, "%ld", &call) == 1;
    std::fclose(file);
    return read && call == SYS_futex;
}

// The threads libjack started inside one client's open, each until it has ended.
class OpenThreads
{
public:
    struct Entry
    {
        pid_t thread = 0; // its kernel thread id, once it runs
        bool ended = false;
    };

    std::shared_ptr<Entry> add()
    {
        auto entry = std::make_shared<Entry>();
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
        return entry;
    }

    void started(Entry& entry, pid_t thread)
    {
        std::lock_guard lock(mutex_);
        entry.thread = thread;
    }

    void ended(Entry& entry)
    {
        {
            std::lock_guard lock(mutex_);
            entry.ended = true;
        }
        changed_.notify_all();
    }

    // Interrupts each thread still waiting on the server, again and again until none does, at most
    // `within`; true once none does. A thread parked on a lock of libjack's (its message thread,
    // which libjack ends itself) is left alone. A thread cannot end while the mutex is held (ended()
    // takes it), so its id still names it when the signal is sent.
    bool interruptUntilEnded(std::chrono::steady_clock::duration within)
    {
        const auto deadline = std::chrono::steady_clock::now() + within;
        std::unique_lock lock(mutex_);
        for (;;)
        {
            bool waiting = false;
            for (const auto& entry : entries_)
                if (!entry->ended && !(entry->thread != 0 && parkedOnLock(entry->thread)))
                {
                    waiting = true;
                    if (entry->thread != 0 && interruptionAvailable())
                        syscall(SYS_tgkill, getpid(), entry->thread, interruptSignal());
                }
            if (!waiting)
                return true;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return false;
            changed_.wait_until(lock, std::min(deadline, now + kInterruptAgainAfter));
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

// The open in progress on this thread (the device's worker), for the thread creator and the error
// function.
struct OpenInProgress
{
    std::shared_ptr<OpenThreads> threads;
    const std::function<void(const char*)>* beforeServerCall = nullptr;
};
thread_local OpenInProgress* openInProgress = nullptr;

// A thread started inside an open: marks it ended when it ends, however it ends (libjack's thread
// function ends with pthread_exit).
struct EndMark
{
    std::shared_ptr<OpenThreads> threads;
    std::shared_ptr<OpenThreads::Entry> entry;
    ~EndMark()
    {
        if (threads)
            threads->ended(*entry);
    }
};
thread_local EndMark endMark;

struct ThreadStart
{
    void* (*routine)(void*);
    void* argument;
    std::shared_ptr<OpenThreads> threads;
    std::shared_ptr<OpenThreads::Entry> entry;
};

void* runUncancellable(void* start)
{
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    auto* run = static_cast<ThreadStart*>(start);
    const auto routine = run->routine;
    void* const argument = run->argument;
    run->threads->started(*run->entry, static_cast<pid_t>(syscall(SYS_gettid)));
    endMark.threads = std::move(run->threads);
    endMark.entry = std::move(run->entry);
    delete run;
    return routine(argument);
}

// libjack's thread creator (jack_set_thread_creator), for every thread it starts in this process:
// those started inside the device's open are uncancellable and tracked; the others (the real-time
// thread of an activation, other clients' threads) are started as libjack would start them.
int makeJackThread(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                   void* argument)
{
    OpenInProgress* const open = openInProgress;
    if (!open)
        return pthread_create(thread, attributes, routine, argument);
    if (*open->beforeServerCall)
        (*open->beforeServerCall)("open thread");
    auto* start = new (std::nothrow) ThreadStart{routine, argument, open->threads, nullptr};
    if (!start)
        return ENOMEM;
    try
    {
        start->entry = open->threads->add();
    }
    catch (const std::bad_alloc&)
    {
        delete start;
        return ENOMEM;
    }
    const int status = pthread_create(thread, attributes, &runUncancellable, start);
    if (status != 0)
    {
        open->threads->ended(*start->entry);
        delete start;
    }
    return status;
}

void dropJackLine(const char*) {}

// libjack's error function: the line is dropped. On the opening thread a line means that the open
// has failed and libjack is about to wait for the threads it started: they are interrupted until
// they have ended.
void onJackError(const char*)
{
    if (OpenInProgress* const open = openInProgress)
        open->threads->interruptUntilEnded(kInterruptWithin);
}

// Before each open: libjack's lines go to the functions above (another client of the process may
// have set its own since), and its threads are made by makeJackThread.
void setUpLibjack()
{
    jack_set_error_function(&onJackError);
    jack_set_info_function(&dropJackLine);
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       jack_set_thread_creator(&makeJackThread);
                       interruptionAvailable();
                   });
}

} // namespace

// --- one client ------------------------------------------------------------------------------------

struct JackDevice::Session
{
    jack_client_t* client = nullptr;
    jack_port_t* ports[kChannels] = {};
    std::shared_ptr<OpenThreads> threads = std::make_shared<OpenThreads>();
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
    setUpLibjack();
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
            OpenInProgress open{session->threads, &session->beforeServerCall};
            openInProgress = &open;
            session->client = jack_client_open(options.clientName.c_str(), JackNoStartServer, &status);
            openInProgress = nullptr;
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
