/*
 * Implements the worker. The object and its thread share one Queue through a shared_ptr, so a
 * detached thread still has its queue after the object is destroyed. post appends a call with its
 * Task under the queue mutex. The thread's loop pops calls in order, runs each outside the lock,
 * then marks its Task finished. end sets ending, waits for the loop to report ended, and then
 * joins the thread or detaches it.
 */
#include "platform/engine/BoundedWorker.h"

namespace platform
{

bool BoundedWorker::Task::wait(std::chrono::milliseconds within)
{
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, within, [&] { return finished_; });
}

bool BoundedWorker::Task::finished() const
{
    std::lock_guard lock(mutex_);
    return finished_;
}

void BoundedWorker::Queue::run()
{
    std::unique_lock lock(mutex);
    for (;;)
    {
        // Leaves only once ending is set and the queue is empty, so calls posted before end()
        // still run.
        wake.wait(lock, [&] { return ending || !calls.empty(); });
        if (calls.empty())
            break;
        auto [call, task] = std::move(calls.front());
        calls.pop_front();
        lock.unlock();
        call();
        call = nullptr; // what the call holds goes before its waiter hears of it
        {
            std::lock_guard taskLock(task->mutex_);
            task->finished_ = true;
        }
        task->done_.notify_all();
        lock.lock();
    }
    // Set under the lock and announced on the same wake variable that end() waits on.
    ended = true;
    wake.notify_all();
}

BoundedWorker::BoundedWorker() : queue_(std::make_shared<Queue>())
{
    thread_ = std::thread([queue = queue_] { queue->run(); });
}

BoundedWorker::~BoundedWorker()
{
    end(std::chrono::milliseconds(0));
}

std::shared_ptr<BoundedWorker::Task> BoundedWorker::post(std::function<void()> call)
{
    auto task = std::make_shared<Task>();
    {
        std::lock_guard lock(queue_->mutex);
        if (queue_->ending)
            return task; // never runs
        queue_->calls.emplace_back(std::move(call), task);
    }
    queue_->wake.notify_all(); // the worker, never only an end() waiting on the same signal
    return task;
}

bool BoundedWorker::run(std::function<void()> call, std::chrono::milliseconds within)
{
    return post(std::move(call))->wait(within);
}

bool BoundedWorker::end(std::chrono::milliseconds within)
{
    if (!thread_.joinable())
        return true;
    std::unique_lock lock(queue_->mutex);
    queue_->ending = true;
    queue_->wake.notify_all();
    const bool ended = queue_->wake.wait_for(lock, within, [&] { return queue_->ended; });
    lock.unlock();
    if (ended)
        thread_.join();
    else
        thread_.detach();
    return ended;
}

} // namespace platform
