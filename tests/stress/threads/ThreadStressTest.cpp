// Every thread a host brings, at once, on one unit: the render thread renders with automation
// events while a parameter, meter and log-draining thread, a state and preset restore thread, an
// observer thread and a host-callback thread do their work. Runs under ThreadSanitizer (no race,
// no lock order inversion) and the render thread neither allocates nor frees.
#define YOX_COUNT_GLOBAL_NEW
#include "tests/support/AllocationCounter.h"

#include "unit/YOX_Gate_Extension_AudioUnit.h"

#include "kernel/GateParameters.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/EventListBuilder.h"
#include "tests/support/FakeHost.h"
#include "tests/support/GuardedBufferList.h"
#include "tests/support/ManualClockScope.h"
#include "tests/support/SignalGenerator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace platform;

namespace
{

// Five threads share one unit: rendering continues until the other four have finished their
// rounds, and the test then expects no failed block and no allocation or free inside any render
// call.
TEST(ThreadStress, RenderWhileParametersStatePresetsObserversAndCallbacksChange)
{
    // The calling thread becomes the main thread on a manual clock, and console output is
    // captured; both are drained at the end.
    yoxtest::ManualClockScope clock;
    yoxtest::ConsoleCapture console;
    const auto unit =
        YOX_Gate_Extension_AudioUnit::create(YOX_Gate_Extension_AudioUnit::kComponentDescription, 0);
    unit->setFactoryPresetFolderForTesting(YOX_FACTORY_PRESETS_SOURCE);
    const auto presets = unit->factoryPresets().value_or(std::vector<std::shared_ptr<AUAudioUnitPreset>>{});
    // The preset thread picks presets[round % size], so an empty list would leave it nothing to
    // pick.
    ASSERT_FALSE(presets.empty());
    ASSERT_TRUE(unit->allocateRenderResources());
    const auto block = unit->renderBlock();
    const auto tree = unit->parameterTree();
    // Counts the four non-render threads still working; each one decrements it once when it is
    // done.
    std::atomic<int> running{4};
    std::atomic<int> failures{0};
    std::atomic<uint64_t> renderAllocations{0};
    std::atomic<uint64_t> renderFrees{0};
    std::atomic<uint64_t> blocks{0};

    std::thread render(
        [&]
        {
            yoxtest::FakeHost host(yoxtest::SignalGenerator::sine(4410, 441.0, 44100.0, 2.0f),
                                   yoxtest::SignalGenerator::noise(4410, 5, 1.0f));
            const auto pull = host.pullBlock();
            yoxtest::EventListBuilder events;
            // There are 64 events at offsets 0, 4, …, 252, all inside one 256-frame block, cycling
            // through addresses 0 to 11 with values alternating between 0 and 1.
            for (int i = 0; i < 64; ++i)
                events.parameter(i * 4, static_cast<AUParameterAddress>(i % 12), float(i % 2));
            const AURenderEvent* head = events.head();
            yoxtest::GuardedBufferList out(256);
            AudioUnitRenderActionFlags flags = 0;
            // Made before the loop, so the figures read after it cover every block; only work done
            // under an ArmedThreadScope adds to them.
            const yoxtest::ArmedAllocationScope counted;
            // Loops for at least 200 blocks and while any other thread still runs; the break below
            // stops it after about 200000 blocks.
            for (uint64_t i = 0; running.load() > 0 || i < 200; ++i)
            {
                // Odd blocks pass null output buffers and even blocks pass separate ones.
                out.prepare(256, i % 2 ? yoxtest::GuardedBufferList::Output::null
                                       : yoxtest::GuardedBufferList::Output::separate);
                AudioTimeStamp time{double(i) * 256};
                AUAudioUnitStatus status = 0;
                {
                    // Arms only the render call itself, so the checks after it are not counted.
                    const yoxtest::ArmedThreadScope armed;
                    // The event list goes with every fifth block (i = 0, 5, 10, …).
                    status = block(&flags, &time, 256, 0, &out.list, i % 5 ? nullptr : head, pull);
                }
                // A block fails on a non-zero status, an overwritten canary, or a non-finite value
                // at frame 17 of renderedData(0).
                if (status != noErr || !out.canariesIntact() || !std::isfinite(out.renderedData(0)[17]))
                    failures.fetch_add(1);
                blocks.fetch_add(1);
                if (i > 200000)
                    break;
            }
            renderAllocations = counted.allocations();
            renderFrees = counted.frees();
        });

    const int rounds = 60;
    std::thread parametersAndMeters(
        [&]
        {
            for (int round = 0; round < rounds * 10; ++round)
            {
                // There are 600 rounds: address round % 12 is set through the tree to 0, 0.5 or 1,
                // then to 0.25 through the unit's setParameter, so both paths run against the
                // render events.
                const auto address = static_cast<AUParameterAddress>(round % 12);
                tree->parameterWithAddress(address)->setValue(float(round % 3) * 0.5f);
                unit->setParameter(static_cast<int32_t>(address), 0.25f);
                for (const float meter : {unit->getDynamicsValue1(), unit->getDynamicsValue2(),
                                          unit->getPeakValue1(), unit->getPeakValue2()})
                    if (!std::isfinite(meter))
                        failures.fetch_add(1);
                (void)unit->latency();
                // What the main thread's drain timer does: the render thread's lines leave the
                // unit while it keeps rendering.
                if (round % 10 == 0)
                    unit->drainRenderLog();
            }
            running.fetch_sub(1);
        });
    std::thread stateAndPresets(
        [&]
        {
            for (int round = 0; round < rounds; ++round)
            {
                // There are 60 rounds, each restoring the unit's own full state and then selecting
                // the next factory preset in turn.
                const auto state = unit->fullState();
                unit->setFullState(state);
                unit->setCurrentPreset(presets[static_cast<size_t>(round) % presets.size()]);
                (void)unit->presetStateFor(*presets[0], nullptr);
                (void)unit->currentPreset();
            }
            running.fetch_sub(1);
        });
    std::thread observers(
        [&]
        {
            std::atomic<int> seen{0};
            for (int round = 0; round < rounds * 4; ++round)
            {
                // There are 240 rounds, each adding an observer, yielding, then removing it.
                const auto token = tree->tokenByAddingParameterObserver([&seen](AUParameterAddress, AUValue)
                                                                        { seen.fetch_add(1); });
                std::this_thread::yield();
                tree->removeParameterObserver(token);
            }
            running.fetch_sub(1);
        });
    std::thread hostCallbacks(
        [&]
        {
            for (int round = 0; round < rounds * 4; ++round)
            {
                // There are 240 rounds of replacing the MIDI output, musical context and transport
                // state blocks while rendering goes on.
                unit->setMIDIOutputEventBlock([](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*)
                                              { return noErr; });
                unit->setMusicalContextBlock(nullptr);
                unit->setTransportStateBlock([](AUHostTransportStateFlags*, double*, double*, double*)
                                             { return true; });
                (void)unit->MIDIOutputEventBlock();
            }
            running.fetch_sub(1);
        });

    // Render is joined last; it cannot leave its loop before running reaches 0.
    for (std::thread* thread : {&parametersAndMeters, &stateAndPresets, &observers, &hostCallbacks, &render})
        thread->join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(renderAllocations.load(), 0u);
    EXPECT_EQ(renderFrees.load(), 0u);
    std::printf("[ figures  ] %llu blocks rendered beside four other threads\n",
                static_cast<unsigned long long>(blocks.load()));
    // Takes the lines queued after the last drain before the unit, clock and console go.
    unit->drainRenderLog();
    clock.drain();
}

} // namespace
