// Threads meeting on the kernel's shared values: a render thread, a thread setting parameters and
// bypass, and a thread reading meters and parameters, all at once. Run under ThreadSanitizer.
#include "kernel/GateParameters.h"
#include "kernel/YOX_Gate_ExtensionDSPKernelAdapter.h"
#include "tests/support/EventListBuilder.h"
#include "tests/support/FakeHost.h"
#include "tests/support/SignalGenerator.h"
#include "tests/support/StereoBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace platform;
using yoxtest::EventListBuilder;
using yoxtest::FakeHost;
using yoxtest::SignalGenerator;
using yoxtest::StereoBuffer;

TEST(KernelThreads, RenderingWhileParametersChangeAndMetersAreReadIsRaceFree)
{
    auto adapter = YOX_Gate_ExtensionDSPKernelAdapter::create();
    adapter->kernel().parameterLog.setSink([](std::string_view) {});
    for (std::size_t address = 0; address < kGateParameterCount; ++address)
        adapter->setParameter(AUParameter(address), kGateParameterDefaults[address]);
    adapter->allocateRenderResources();

    std::vector<float> left(48000), right(48000);
    SignalGenerator::decayingBursts(left, 900.0, 48000.0, 1500, 0.005, 0.9f);
    SignalGenerator::decayingBursts(right, 200.0, 48000.0, 1100, 0.008, 0.6f);
    FakeHost host(left, right);
    const AURenderPullInputBlock pull = host.pullBlock();
    EventListBuilder events;
    events.parameter(100, kGateGain, 0.6f).parameter(200, kGateBypass, 0.0f);
    const AURenderEvent* head = events.head();

    constexpr int kBlocks = 600;
    std::atomic<bool> rendering{true};
    std::atomic<int> failures{0};

    std::thread render(
        [&]
        {
            StereoBuffer output(512);
            for (int block = 0; block < kBlocks; ++block)
            {
                AudioUnitRenderActionFlags flags = 0;
                AudioBufferList inPlace;
                inPlace.mNumberBuffers = 2;
                AudioBufferList* list = block % 2 ? &inPlace : &output.list;
                if (adapter->render(&flags, AudioTimeStamp{block * 512.0}, 512, 0, list, head, pull) != noErr)
                    failures.fetch_add(1);
            }
            rendering = false;
        });
    std::thread parameters(
        [&]
        {
            for (int i = 0; rendering; ++i)
            {
                const auto address = static_cast<AUParameterAddress>(i) % kGateParameterCount;
                const float value =
                    address == kGateMode ? static_cast<float>(i % 4) : static_cast<float>(i % 10) / 10.0f;
                adapter->setParameter(AUParameter(address), value);
                adapter->setParameterEx(address, value);
                adapter->setBypass(i % 97 == 0);
                adapter->drainParameterLog();
            }
        });
    std::thread meters(
        [&]
        {
            float sum = 0.0f;
            while (rendering)
            {
                sum += adapter->getDynamicsValue1() + adapter->getDynamicsValue2();
                sum += adapter->getPeakValue1() + adapter->getPeakValue2();
                sum += adapter->valueForParameter(AUParameter(kGateRatio)) +
                       adapter->getParameterEx(kGateFinalLimiter);
            }
            EXPECT_TRUE(sum >= 0.0f);
        });
    render.join();
    parameters.join();
    meters.join();
    EXPECT_EQ(failures.load(), 0);
}
