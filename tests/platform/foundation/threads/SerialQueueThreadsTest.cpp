// The serial queue: items from many threads run one at a time in the order each thread queued
// them; sync returns after its item ran; the destructor runs out what is queued.

#include "platform/foundation/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

using platform::SerialQueue;

TEST(SerialQueue, ItemsFromManyThreadsRunOneAtATimeInEachThreadsOrder)
{
    constexpr int kThreads = 4, kItems = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> running{0};
    bool overlapped = false; // written only on the queue
    {
        SerialQueue queue("test.serial");
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(
                [&, t]
                {
                    for (int i = 0; i < kItems; ++i)
                    {
                        auto item = [&, t, i]
                        {
                            overlapped = overlapped || running.fetch_add(1) != 0;
                            EXPECT_TRUE(queue.isCurrent());
                            seen[t].push_back(i);
                            running.fetch_sub(1);
                        };
                        if (i % 50 == 0)
                            queue.sync(item);
                        else
                            queue.async(item);
                    }
                });
        for (auto& thread : threads)
            thread.join();
        EXPECT_FALSE(queue.isCurrent());
    } // the destructor runs what is still queued
    EXPECT_FALSE(overlapped);
    for (const auto& items : seen)
    {
        ASSERT_EQ(items.size(), static_cast<std::size_t>(kItems));
        for (int i = 0; i < kItems; ++i)
            ASSERT_EQ(items[static_cast<std::size_t>(i)], i);
    }
}

TEST(SerialQueue, SyncReturnsOnlyAfterItsItemAndEveryEarlierItemRan)
{
    SerialQueue queue("test.sync");
    std::atomic<int> done{0};
    for (int i = 0; i < 100; ++i)
        queue.async([&] { done.fetch_add(1); });
    int seenInSync = -1;
    queue.sync([&] { seenInSync = done.load(); });
    EXPECT_EQ(seenInSync, 100);
    EXPECT_EQ(queue.label(), "test.sync");
}

TEST(SerialQueueDeathTest, SyncFromTheQueueItselfIsAProgrammingError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SerialQueue queue("test.self");
            queue.sync([&] { queue.sync([] {}); });
        },
        "sync called from the queue itself");
}

} // namespace
