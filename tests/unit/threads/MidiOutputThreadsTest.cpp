// A host thread assigns the MIDI output callback over and over while the render thread renders
// without a pull, MIDI thru on: the render block sends every event through the callback it
// captured when it was made and reads nothing the host thread writes. Run under ThreadSanitizer as
// well.

#include "unit/YOX_Gate_Extension_AudioUnit.h"

#include "tests/support/ConsoleCapture.h"
#include "tests/support/EventListBuilder.h"
#include "tests/support/KernelTestAccess.h"
#include "tests/support/ManualClockScope.h"
#include "tests/support/StereoBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace platform;

namespace
{

AUMIDIOutputEventBlock counting(std::atomic<int>& count)
{
    return AUMIDIOutputEventBlock(
        [&count](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*)
        {
            count.fetch_add(1, std::memory_order_relaxed);
            return noErr;
        });
}

TEST(MidiOutputThreads, AssigningTheCallbackWhileRenderingWithoutAPull)
{
    constexpr int kAssignments = 400;
    constexpr int kLeastBlocks = 400;
    constexpr AUAudioFrameCount kFrames = 256;

    yoxtest::ManualClockScope clock;
    yoxtest::ConsoleCapture console;
    const auto unit =
        YOX_Gate_Extension_AudioUnit::create(YOX_Gate_Extension_AudioUnit::kComponentDescription, 0);
    std::atomic<int> captured{0};
    std::atomic<int> assignedLater{0};
    unit->setMIDIOutputEventBlock(counting(captured));
    ASSERT_TRUE(unit->allocateRenderResources());
    const auto block = unit->renderBlock();
    KernelTestAccess::setMidiThru(unit->adapter()->kernel(), true);

    std::atomic<bool> hostDone{false};
    std::thread host(
        [&]
        {
            for (int i = 0; i < kAssignments; ++i)
                unit->setMIDIOutputEventBlock(i % 2 ? counting(assignedLater) : AUMIDIOutputEventBlock());
            hostDone.store(true);
        });

    int blocks = 0;
    int failures = 0;
    yoxtest::StereoBuffer out(kFrames);
    // Bounded: the host thread's few hundred assignments end long before this many blocks.
    for (; blocks < kLeastBlocks || (!hostDone.load() && blocks < 1000000); ++blocks)
    {
        yoxtest::EventListBuilder events;
        const AudioTimeStamp time{double(blocks) * kFrames};
        events.midi(static_cast<AUEventSampleTime>(time.mSampleTime) + 3, 0x90, 60, 100);
        AudioUnitRenderActionFlags flags = 0;
        if (block(&flags, &time, kFrames, 0, &out.list, events.head(), AURenderPullInputBlock()) != noErr)
            ++failures;
    }
    host.join();

    EXPECT_TRUE(hostDone.load());
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(captured.load(), blocks);
    EXPECT_EQ(assignedLater.load(), 0);
    clock.drain();
}

} // namespace
