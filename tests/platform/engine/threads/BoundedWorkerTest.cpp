// The bounded worker: calls run in order on a thread of their own; a wait that gives up leaves the
// call running and its outcome for a later wait; a call posted after a late one sees what it made;
// the end waits a bounded time and frees what the calls held once they have run.

#include "platform/engine/BoundedWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using namespace platform;
using namespace std::chrono_literals;

// A call held until the test lets it go.
class Gate
{
public:
    void open() { promise_.set_value(); }
    void pass() const { future_.wait(); }

private:
    std::promise<void> promise_;
    std::shared_future<void> future_ = promise_.get_future().share();
};

TEST(BoundedWorker, RunsCallsInOrderOnOneThreadOfItsOwn)
{
    BoundedWorker worker;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 5; ++i)
        worker.post(
            [&, i]
            {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    ASSERT_TRUE(worker.run([] {}, 60s));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (const auto id : threads)
    {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(BoundedWorker, AWaitThatGivesUpKeepsTheLateAnswerForTheNextWait)
{
    BoundedWorker worker;
    Gate gate;
    auto answer = std::make_shared<int>(0);
    const auto task = worker.post(
        [&gate, answer]
        {
            gate.pass();
            *answer = 42;
        });
    EXPECT_FALSE(task->wait(0ms));
    EXPECT_FALSE(task->finished());
    gate.open();
    ASSERT_TRUE(task->wait(60s));
    EXPECT_EQ(*answer, 42);
}

TEST(BoundedWorker, ACallPostedAfterALateOneSeesWhatItMade)
{
    BoundedWorker worker;
    Gate gate;
    auto made = std::make_shared<int>(0);
    auto undone = std::make_shared<int>(0);
    EXPECT_FALSE(worker.run(
        [&gate, made]
        {
            gate.pass();
            *made = 7;
        },
        0ms));
    const auto undo = worker.post([made, undone] { *undone = *made; });
    gate.open();
    ASSERT_TRUE(undo->wait(60s));
    EXPECT_EQ(*undone, 7);
}

TEST(BoundedWorker, EndGivesUpOnAHeldCallWhichThenFinishesRunsWhatWasQueuedAndLetsGoOfWhatItHeld)
{
    Gate gate;
    std::weak_ptr<int> held;
    std::shared_ptr<BoundedWorker::Task> task, queued;
    {
        BoundedWorker worker;
        auto state = std::make_shared<int>(1);
        held = state;
        task = worker.post([&gate, state] { gate.pass(); });
        state.reset();
        queued = worker.post([] {});
        EXPECT_FALSE(worker.end(0ms));
        const auto afterEnd = worker.post([] { ADD_FAILURE() << "a call posted after the end ran"; });
        EXPECT_FALSE(afterEnd->wait(0ms));
    }
    EXPECT_FALSE(held.expired()) << "the held call still holds its state";
    gate.open();
    ASSERT_TRUE(task->wait(60s));
    EXPECT_TRUE(held.expired()) << "a call's state is freed once it has run";
    EXPECT_TRUE(queued->wait(60s)) << "a call queued before the end runs after the held one";
}

TEST(BoundedWorker, EndRunsWhatIsQueuedAndReturnsOnceTheThreadHasEnded)
{
    std::atomic<int> ran{0};
    BoundedWorker worker;
    for (int i = 0; i < 3; ++i)
        worker.post([&] { ran.fetch_add(1); });
    EXPECT_TRUE(worker.end(60s));
    EXPECT_EQ(ran.load(), 3);
    EXPECT_TRUE(worker.end(0ms)) << "a second end has nothing to do";
}

} // namespace
