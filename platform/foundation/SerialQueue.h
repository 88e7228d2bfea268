#pragma once
// A serial dispatch queue: work items run one at a time, in the order queued, on the queue's own
// thread. async() queues and returns; sync() queues and waits until the item has run. The
// destructor runs what is queued, then ends the thread.
//
// Threads: any thread may queue. sync() from the queue's own thread would wait for itself: it is a
// programming error and aborts with a message on the console's standard error.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform
{

class SerialQueue
{
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> work);
    void sync(const std::function<void()>& work);
    // True on the queue's own thread.
    bool isCurrent() const;
    const std::string& label() const { return label_; }

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> items_;
    bool ending_ = false;
    std::thread thread_;
};

} // namespace platform
