#pragma once
// The threads libjack starts inside a JACK client's open, as the JACK output (JackDevice) needs them
// handled; see JackDevice.h for why (the libjack behaviours it leans on, 1 and 2).
//
// Made uncancellable: every thread libjack starts while an Opening of this thread lives (libjack's
// thread creator, jack_set_thread_creator, installed by prepareLibjack()), so that libjack's clean-up
// of a failed open never cancels one while it formats a line with strerror. Only while the open can
// fail: the client's first notification on the thread (letCancel(), called from the client's
// callbacks) makes it cancellable again, as libjack made it, so that none stays uncancellable while
// it waits on a live server. Tracked: each until it has ended, however it ends.
//
// Interrupted: interruptUntilEnded() sends each tracked thread that is still waiting on the server
// a signal of its own (SIGRTMIN + 6, with a handler that does nothing, installed without SA_RESTART
// while nobody else handles that signal), again and again until none waits; its blocking accept()
// or read() then fails and the thread ends by itself. A thread parked on a lock of libjack's (a futex
// wait, as /proc/self/task/<id>/syscall tells: libjack's message thread) is left alone. libjack's
// error function, installed by prepareLibjack(), does that on the opening thread: libjack reports a
// failed open there before its clean-up waits for the threads it started.
//
// Console: libjack's error and information lines are dropped.
//
// Threads: an Opening on the thread that calls jack_client_open; interruptUntilEnded on any thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/types.h>

namespace platform
{

class JackOpenThreads
{
public:
    // Before each open: libjack's lines go to the functions of this file (another client of the
    // process may have set its own since), and its threads are made by the creator of this file.
    static void prepareLibjack();

    // While it lives, the threads libjack starts on this thread's open are this object's;
    // beforeServerCall (may be empty) hears "open thread" as each is started.
    class Opening
    {
    public:
        Opening(const std::shared_ptr<JackOpenThreads>& threads,
                const std::function<void(const char*)>& beforeServerCall);
        ~Opening();
        Opening(const Opening&) = delete;
        Opening& operator=(const Opening&) = delete;

        const std::shared_ptr<JackOpenThreads> threads;
        const std::function<void(const char*)>& beforeServerCall;
    };

    // On a thread started inside an open, still uncancellable: cancellable again. Elsewhere nothing.
    static void letCancel();
    // Threads started inside an open that are uncancellable still (any thread).
    static int heldThreads();

    // Interrupts each thread still waiting on the server until none does, at most `within`; true once
    // none does.
    bool interruptUntilEnded(std::chrono::steady_clock::duration within);

    struct Entry
    {
        pid_t thread = 0; // its kernel thread id, once it runs
        bool ended = false;
    };
    std::shared_ptr<Entry> add();
    void started(Entry& entry, pid_t thread);
    void ended(Entry& entry);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

} // namespace platform
