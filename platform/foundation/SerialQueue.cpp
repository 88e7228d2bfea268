/*
 * Runs queued closures one at a time on a dedicated thread that waits on wake_ for items_ under
 * mutex_. async appends and notifies; sync queues a wrapper that signals a local condition
 * variable and blocks until it has run; the destructor sets ending_ and joins once the queue is
 * empty.
 */
#include "platform/foundation/SerialQueue.h"

#include <cstdio>
#include <cstdlib>

namespace platform
{

// thread_ is the last member, so every field run() reads is built before the thread starts.
SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), thread_([this] { run(); }) {}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
    }
    wake_.notify_all();
}

void SerialQueue::sync(const std::function<void()>& work)
{
    if (isCurrent())
    {
        std::fprintf(stderr, "SerialQueue '%s': sync called from the queue itself\n", label_.c_str());
        std::abort();
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    // Capturing locals by reference holds because this call waits until the wrapper has signalled.
    async(
        [&]
        {
            work();
            std::lock_guard lock(doneMutex);
            done = true;
            doneSignal.notify_all();
        });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == thread_.get_id();
}

void SerialQueue::run()
{
    for (;;)
    {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !items_.empty(); });
            // Returns only when ending_ is set and nothing is left, so the destructor's join waits
            // for all queued items.
            if (items_.empty())
                return;
            work = std::move(items_.front());
            items_.pop_front();
        }
        // Runs outside the lock, so an item may queue more work.
        work();
    }
}

} // namespace platform
