#include "platform/engine/JackOpenThreads.h"

#include <jack/jack.h>
#include <jack/thread.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>

namespace platform
{
namespace
{

// How long libjack's error function goes on interrupting the threads of a failed open (each ends at
// the first interruption that meets it in a blocking call).
constexpr auto kInterruptWithin = std::chrono::seconds(2);
// Between two interruptions of a thread that was not yet blocked when the last one came.
constexpr auto kInterruptAgainAfter = std::chrono::milliseconds(2);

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

// The open in progress on this thread, for the thread creator and the error function.
thread_local JackOpenThreads::Opening* openInProgress = nullptr;

// Threads started inside an open that are uncancellable still (any thread).
std::atomic<int> heldCount{0};

// A thread started inside an open: marks it ended when it ends, however it ends (libjack's thread
// function ends with pthread_exit).
struct EndMark
{
    std::shared_ptr<JackOpenThreads> threads;
    std::shared_ptr<JackOpenThreads::Entry> entry;
    bool held = false;
    ~EndMark()
    {
        if (held)
            heldCount.fetch_sub(1);
        if (threads)
            threads->ended(*entry);
    }
};
thread_local EndMark endMark;

struct ThreadStart
{
    void* (*routine)(void*);
    void* argument;
    std::shared_ptr<JackOpenThreads> threads;
    std::shared_ptr<JackOpenThreads::Entry> entry;
};

// Not instrumented by AddressSanitizer: libjack ends these threads with pthread_exit, whose unwinding
// passes this frame by without the sanitizer's knowledge, and poison left on it would then be taken
// for an overflow as the thread's stack is torn down.
__attribute__((no_sanitize("address"))) void* runUncancellable(void* start)
{
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    auto* run = static_cast<ThreadStart*>(start);
    const auto routine = run->routine;
    void* const argument = run->argument;
    run->threads->started(*run->entry, static_cast<pid_t>(syscall(SYS_gettid)));
    endMark.threads = std::move(run->threads);
    endMark.entry = std::move(run->entry);
    endMark.held = true;
    heldCount.fetch_add(1);
    delete run;
    return routine(argument);
}

// libjack's thread creator, for every thread it starts in this process: those started inside an
// Opening are uncancellable and tracked; the others (the real-time thread of an activation, other
// clients' threads) are started as libjack would start them.
int makeJackThread(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                   void* argument)
{
    JackOpenThreads::Opening* const open = openInProgress;
    if (!open)
        return pthread_create(thread, attributes, routine, argument);
    if (open->beforeServerCall)
        open->beforeServerCall("open thread");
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

// libjack's error function: the line is dropped. On an opening thread a line means that the open
// has failed and libjack is about to wait for the threads it started: they are interrupted until
// none waits on the server.
void onJackError(const char*)
{
    if (JackOpenThreads::Opening* const open = openInProgress)
        open->threads->interruptUntilEnded(kInterruptWithin);
}

} // namespace

void JackOpenThreads::letCancel()
{
    if (!endMark.held)
        return;
    endMark.held = false;
    heldCount.fetch_sub(1);
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
}

int JackOpenThreads::heldThreads()
{
    return heldCount.load();
}

void JackOpenThreads::prepareLibjack()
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

JackOpenThreads::Opening::Opening(const std::shared_ptr<JackOpenThreads>& threads,
                                  const std::function<void(const char*)>& beforeServerCall)
    : threads(threads), beforeServerCall(beforeServerCall)
{
    openInProgress = this;
}

JackOpenThreads::Opening::~Opening()
{
    openInProgress = nullptr;
}

std::shared_ptr<JackOpenThreads::Entry> JackOpenThreads::add()
{
    auto entry = std::make_shared<Entry>();
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
    return entry;
}

void JackOpenThreads::started(Entry& entry, pid_t thread)
{
    std::lock_guard lock(mutex_);
    entry.thread = thread;
}

void JackOpenThreads::ended(Entry& entry)
{
    {
        std::lock_guard lock(mutex_);
        entry.ended = true;
    }
    changed_.notify_all();
}

bool JackOpenThreads::interruptUntilEnded(std::chrono::steady_clock::duration within)
{
    // A thread cannot end while the mutex is held (ended() takes it), so its id still names it when
    // the signal is sent.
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

} // namespace platform
