// Threads meeting on the kernel's shared values: a render thread, a thread setting parameters and
// bypass, and a thread reading meters and parameters, all at once. Run under ThreadSanitizer.
#include "kernel/GateParameters.h"
#include "kernel/YOX_Gate_ExtensionDSPKernelAdapter.h"
#include "tests/support/EventListBuilder.h"
#include "tests/support/FakeHost.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/KernelTestAccess.h"
#include "tests/support/SignalGenerator.h"
#include "tests/support/StereoBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

using namespace platform;
using yoxtest::EventListBuilder;
using yoxtest::FakeHost;
using yoxtest::SignalGenerator;
using yoxtest::StereoBuffer;

TEST(KernelThreads, RenderingWhileParametersChangeAndMetersAreReadIsRaceFree)
{
    auto adapter = yoxtest::makeAdapter();
    auto host = yoxtest::makeHost();
    const AURenderPullInputBlock pull = host->pullBlock();
    EventListBuilder events;
    // One gain event and one bypass event ride on every block, so parameter writes from the render
    // side race with the control thread's writes too.
    events.parameter(100, kGateGain, 0.6f).parameter(200, kGateBypass, 0.0f);
    const AURenderEvent* head = events.head();

    constexpr int kBlocks = 600;
    // The render thread clears rendering after its last block, and both other threads loop on it,
    // so they stop when rendering stops.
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
                // Odd blocks render into a list that sets only its buffer count, and even blocks
                // into real buffers, alternating between the two output paths.
                AudioBufferList* list = block % 2 ? &inPlace : &output.list;
                // Failures go into an atomic that is checked only after the join.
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
                // Addresses cycle through every parameter. kGateMode gets 0 to 3, and every other
                // address gets 0.0 to 0.9 in tenths.
                const auto address = static_cast<AUParameterAddress>(i) % kGateParameterCount;
                const float value =
                    address == kGateMode ? static_cast<float>(i % 4) : static_cast<float>(i % 10) / 10.0f;
                // Each value goes through both setParameter and setParameterEx, bypass turns on
                // every 97th pass, and this thread also drains the render log.
                adapter->setParameter(AUParameter(address), value);
                adapter->setParameterEx(address, value);
                adapter->setBypass(i % 97 == 0);
                adapter->kernel().renderLog().drain();
            }
        });
    std::thread meters(
        [&]
        {
            float sum = 0.0f;
            while (rendering)
            {
                // For as long as rendering runs, this thread keeps reading both meters' dynamics
                // and peaks and two parameters through both getters.
                sum += adapter->getDynamicsValue1() + adapter->getDynamicsValue2();
                sum += adapter->getPeakValue1() + adapter->getPeakValue2();
                sum += adapter->valueForParameter(AUParameter(kGateRatio)) +
                       adapter->getParameterEx(kGateFinalLimiter);
            }
            // Using sum in an expectation keeps the reads from being dropped, and the check fails
            // on a NaN read or a negative total.
            EXPECT_TRUE(sum >= 0.0f);
        });
    render.join();
    parameters.join();
    meters.join();
    EXPECT_EQ(failures.load(), 0);
}

namespace
{

// How many of the values that the kernel's blocks run with differ from those that a fresh
// derivation from the kernel's slots gives.
int mismatchesWithTheSlots(YOX_Gate_ExtensionDSPKernelAdapter& adapter)
{
    YOX_Gate_Extension_DSPKernel& kernel = adapter.kernel();
    const auto slot = [&](GateParameterAddress address)
    { return adapter.getParameterEx(static_cast<int32_t>(address)); };
    int mismatches = 0;
    const auto expectSame = [&mismatches](float running, float derived, const char* what)
    {
        if (running != derived)
        {
            ++mismatches;
            ADD_FAILURE() << what << ": runs " << running << ", the slots give " << derived;
        }
    };
    // A fresh Gate1 given the slot values through the same setters derives the settings a block
    // should run with. The running gates must match it exactly, since != leaves no tolerance.
    Gate1 fresh;
    fresh.setAttack(slot(kGateAttack));
    fresh.setRelease(slot(kGateRelease));
    fresh.setThreshold(slot(kGateThreshold));
    fresh.setRatio(slot(kGateRatio));
    fresh.setTrim(slot(kGateGain));
    for (const Gate1& running : KernelTestAccess::gate(kernel).gatePair())
    {
        expectSame(running.settings().attack, fresh.settings().attack, "attack");
        expectSame(running.settings().release, fresh.settings().release, "release");
        expectSame(running.settings().threshold, fresh.settings().threshold, "threshold");
        expectSame(running.settings().ratio, fresh.settings().ratio, "ratio");
        expectSame(running.settings().trim, fresh.settings().trim, "gain");
        // Mix and audition are compared with the raw slot values.
        expectSame(running.getMixSetting(), slot(kGateMix), "mix");
        expectSame(running.getInvertSetting(), slot(kGateAudition), "audition");
    }
    // A fresh band split built from the two edge slots derives cf, cq and booster for both
    // channels and both edges.
    BandSplitFilter3 band;
    band.setCutoff1(slot(kGateInputFilterHP));
    band.setCutoff2(slot(kGateInputFilterLP));
    for (int c = 0; c < 2; ++c)
    {
        for (const auto edge : {&BandSplitFilter3::getLowPass, &BandSplitFilter3::getHighPass})
        {
            // The member-function pointer picks the same low- or high-pass filter from the
            // kernel's key filter and from the fresh band.
            const SVFilter4Pole1& running = (KernelTestAccess::keyFilter(kernel).*edge)(c);
            const SVFilter4Pole1& derived = (band.*edge)(c);
            expectSame(running.getCf(), derived.getCf(), "key filter cf");
            expectSame(running.getCq(), derived.getCq(), "key filter cq");
            expectSame(running.getBooster(), derived.getBooster(), "key filter booster");
        }
    }
    return mismatches;
}

} // namespace

TEST(KernelThreads, AfterTwoWritersOnTheSameAddressesTheBlocksRunWhatTheSlotsHold)
{
    auto adapter = yoxtest::makeAdapter(false);
    adapter->setParameter(AUParameter(kGateInputFilterHP), 0.2f);
    adapter->allocateRenderResources();
    auto host = yoxtest::makeHost();
    const AURenderPullInputBlock pull = host->pullBlock();

    // Every address that drives a block. The key band's lower edges stay below its upper ones,
    // so that the band does not depend on the order in which its edges arrive.
    const GateParameterAddress hammered[] = {kGateAttack,   kGateRelease,       kGateThreshold,
                                             kGateRatio,    kGateGain,          kGateMix,
                                             kGateAudition, kGateInputFilterHP, kGateInputFilterLP};
    // unit steps through tenths by address and index, plus the writer's offset: 0.05 for the
    // render thread's events and 0 for the control thread's writes. A value from one writer
    // therefore never equals one from the other. The high-pass edge lands in 0.05..0.335 and the
    // low-pass in 0.55..0.93; for example, unit 0.4 gives a high-pass edge of 0.05 + 0.12 = 0.17.
    const auto valueFor = [](GateParameterAddress address, int i, float offset)
    {
        const float unit = static_cast<float>((i * 7 + static_cast<int>(address)) % 10) / 10.0f + offset;
        if (address == kGateInputFilterHP)
            return 0.05f + unit * 0.3f;
        if (address == kGateInputFilterLP)
            return 0.55f + unit * 0.4f;
        return unit;
    };

    // Rounds that start both writers together, so that their last writes meet; after each, one
    // render call without events, and what runs is compared with the slots.
    constexpr int kRounds = 150;
    constexpr int kWritesPerRound = 4;
    constexpr AUAudioFrameCount kFrames = 16;
    // The barrier has two parties, render and control. Each round both pass it twice: once to
    // start writing together and once when both are done.
    std::barrier sync(2);
    std::atomic<int> mismatches{0};
    std::thread render(
        [&]
        {
            StereoBuffer output(kFrames);
            AudioUnitRenderActionFlags flags = 0;
            for (int round = 0; round < kRounds; ++round)
            {
                sync.arrive_and_wait();
                // Four blocks each carry one event per hammered address at frame 0. Meanwhile the
                // control thread makes four passes of setParameter over the same addresses.
                for (int block = 0; block < kWritesPerRound; ++block)
                {
                    EventListBuilder events;
                    for (const GateParameterAddress address : hammered)
                        events.parameter(0, address, valueFor(address, round + block, 0.05f));
                    adapter->render(&flags, AudioTimeStamp{0}, kFrames, 0, &output.list, events.head(), pull);
                }
                sync.arrive_and_wait();
                // After the second barrier the control thread has finished writing. One render
                // without events must then bring the blocks to what the slots hold, whichever
                // writer was last.
                adapter->render(&flags, AudioTimeStamp{0}, kFrames, 0, &output.list, nullptr, pull);
                // The comparison runs on the render thread between its own render calls, so it
                // never reads the gates and filters during a block.
                mismatches += mismatchesWithTheSlots(*adapter);
            }
        });
    std::thread control(
        [&]
        {
            for (int round = 0; round < kRounds; ++round)
            {
                sync.arrive_and_wait();
                for (int i = 0; i < kWritesPerRound; ++i)
                {
                    for (const GateParameterAddress address : hammered)
                        adapter->setParameter(AUParameter(address), valueFor(address, round * 3 + i, 0.0f));
                }
                sync.arrive_and_wait();
                // The control thread drains the render log after each round, while the render
                // thread does its check render.
                adapter->kernel().renderLog().drain();
            }
        });
    render.join();
    control.join();
    EXPECT_EQ(mismatches.load(), 0);
}
