#include "platform/audio/AUParameterTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace platform;

namespace
{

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
                    const auto address = static_cast<AUParameterAddress>((i + setter) % 4);
                    tree->parameterWithAddress(address)->setValue(static_cast<float>(i % 100) / 100.0f);
                }
            });
    threads.emplace_back(
        [&]
        {
            float sum = 0.0f;
            while (!stop.load())
                for (const auto& p : tree->allParameters())
                    sum += p->value();
            EXPECT_GE(sum, 0.0f);
        });
    threads.emplace_back(
        [&]
        {
            for (int round = 0; round < 300; ++round)
            {
                auto removed = std::make_shared<std::atomic<bool>>(false);
                const auto token = tree->tokenByAddingParameterObserver(
                    [removed, &lateCalls](AUParameterAddress, AUValue)
                    {
                        if (removed->load())
                            lateCalls.fetch_add(1);
                    });
                std::this_thread::yield();
                tree->removeParameterObserver(token);
                removed->store(true);
            }
            stop.store(true);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(lateCalls.load(), 0);
}
