/*
 * Runs two setters, one reader and one thread that adds and removes observers, all on the same
 * four-parameter tree at once. The tree's implementor observer and provider are backed by one
 * atomic per address, so every setValue lands in the kernel array and every value() reads from it.
 * The setters write only multiples of 1/100, and the reader counts any value outside that set. The
 * third thread checks that no observer is called after its removal returned, then raises stop,
 * which ends the other loops.
 */
#include "platform/audio/AUParameterTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace platform;

namespace
{

// Builds one group of count parameters with addresses 0 to count-1 and range 0 to 1. The addresses
// index the kernel array, so count must not exceed its size.
std::shared_ptr<AUParameterTree> treeOf(int count)
{
    AUParameterGroup::Children parameters;
    for (int address = 0; address < count; ++address)
        parameters.push_back(AUParameterTree::createParameter(
            "p" + std::to_string(address), "P", static_cast<AUParameterAddress>(address), 0.0f, 1.0f,
            AudioUnitParameterUnit::generic, std::nullopt,
            kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable, std::nullopt,
            std::nullopt));
    return AUParameterTree::createTree({AUParameterTree::createGroup("g", "G", parameters)});
}

} // namespace

// Setters, readers and observers coming and going on several threads at once: no data race, and a
// removed observer never runs after its removal returned.
TEST(AUParameterTreeThreads, ObserversAreAddedRemovedAndCalledFromSeveralThreadsSafely)
{
    const auto tree = treeOf(4);
    // One slot per address, read and written with relaxed order because only each value itself is
    // checked, not its order against other memory.
    std::atomic<float> kernel[4] = {};
    tree->setImplementorValueObserver([&](const AUParameter& p, AUValue v)
                                      { kernel[p.address()].store(v, std::memory_order_relaxed); });
    tree->setImplementorValueProvider([&](const AUParameter& p)
                                      { return kernel[p.address()].load(std::memory_order_relaxed); });

    std::atomic<bool> stop{false};
    std::atomic<int> lateCalls{0};
    std::vector<std::thread> threads;
    for (int setter = 0; setter < 2; ++setter)
        threads.emplace_back(
            [&, setter]
            {
                for (int i = 0; !stop.load(); ++i)
                {
                    // Setter 1 runs one address ahead of setter 0. At i = 0 they write addresses 0
                    // and 1, so the two cover all four addresses out of step.
                    const auto address = static_cast<AUParameterAddress>((i + setter) % 4);
                    // i % 100 / 100 gives 0.00 to 0.99, the same expression the reader compares
                    // against, so an exact float match is expected.
                    tree->parameterWithAddress(address)->setValue(static_cast<float>(i % 100) / 100.0f);
                }
            });
    // The reader sees only values a setter wrote (k / 100) or the initial 0: never a torn or
    // foreign one.
    std::atomic<int> reads{0};
    std::atomic<int> foreignReads{0};
    threads.emplace_back(
        [&]
        {
            // A do-while reads at least one full pass even if stop is already set, so reads ends
            // above zero.
            do
            {
                for (const auto& p : tree->allParameters())
                {
                    const float value = p->value();
                    bool written = false;
                    for (int k = 0; k < 100 && !written; ++k)
                        written = value == static_cast<float>(k) / 100.0f;
                    if (!written)
                        foreignReads.fetch_add(1);
                    reads.fetch_add(1);
                }
            } while (!stop.load());
        });
    threads.emplace_back(
        [&]
        {
            for (int round = 0; round < 300; ++round)
            {
                // The flag is held by a shared_ptr captured by value, so a late call can still
                // read it after this round's local is gone.
                auto removed = std::make_shared<std::atomic<bool>>(false);
                const auto token = tree->tokenByAddingParameterObserver(
                    [removed, &lateCalls](AUParameterAddress, AUValue)
                    {
                        if (removed->load())
                            lateCalls.fetch_add(1);
                    });
                std::this_thread::yield();
                tree->removeParameterObserver(token);
                // Set only after removeParameterObserver returned, so any call that sees it true
                // ran after the removal finished.
                removed->store(true);
            }
            // This is the only place stop is set, after all 300 rounds, and it ends the setters
            // and the reader.
            stop.store(true);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(lateCalls.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(foreignReads.load(), 0) << "of " << reads.load() << " reads";
}
