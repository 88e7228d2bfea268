#pragma once
// One thread that runs calls in the order they were posted, for a caller that must never wait on
// them for long: calls that may block on another process (a sound server that hangs, dies or is
// slow) run there, and the caller waits for each at most a bound it chooses.
//
// A wait that gives up keeps the late answer: the call goes on, writes its outcome where it was told
// to (state it shares with the caller, held by the call), and a later wait on the same Task sees it
// finished. What a late call made and nobody wants any more is undone by a call posted after it:
// calls run one at a time, in order, so the undoing call sees the late one's outcome.
//
// End: end() lets the calls already posted run, then ends the thread, waiting for that at most the
// bound given; a thread still inside a call then goes on alone and ends once the call returns (the
// shared queue outlives the object). Calls posted after end() never run.
//
// Threads: post, wait and end on any thread; the calls run on the worker's own thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform
{

class BoundedWorker
{
public:
    // One posted call, as its caller sees it.
    class Task
    {
    public:
        // Waits until the call has run, at most `within`; true when it has.
        bool wait(std::chrono::milliseconds within);
        // True once the call has run (any thread).
        bool finished() const;

    private:
        friend class BoundedWorker;
        mutable std::mutex mutex_;
        std::condition_variable done_;
        bool finished_ = false;
    };

    BoundedWorker();
    // end() with no wait: a call in progress keeps the thread until it returns.
    ~BoundedWorker();
    BoundedWorker(const BoundedWorker&) = delete;
    BoundedWorker& operator=(const BoundedWorker&) = delete;

    // Queues `call` after those posted before it.
    std::shared_ptr<Task> post(std::function<void()> call);
    // Queues `call` and waits for it at most `within`: true when it ran in time.
    bool run(std::function<void()> call, std::chrono::milliseconds within);
    // Runs what is queued, then ends the thread; waits for that at most `within` (true when it
    // ended in time). Only the first call has an effect.
    bool end(std::chrono::milliseconds within);

private:
    struct Queue
    {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::pair<std::function<void()>, std::shared_ptr<Task>>> calls;
        bool ending = false;
        bool ended = false;

        void run();
    };

    const std::shared_ptr<Queue> queue_;
    std::thread thread_;
};

} // namespace platform
