// Real-time proof for the plug-in's render callback: the gate and the final limiter, error paths
// and their queued lines included, allocate nothing.
#define YOX_COUNT_GLOBAL_NEW
#include "tests/support/AllocationCounter.h"

#include "unit/YOX_Gate_Extension_AudioUnit.h"

#include "kernel/GateParameters.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/EventListBuilder.h"
#include "tests/support/FakeHost.h"
#include "tests/support/ManualClockScope.h"
#include "tests/support/SignalGenerator.h"
#include "tests/support/StereoBuffer.h"

#include <gtest/gtest.h>

using namespace platform;

namespace
{

constexpr AUAudioFrameCount kFrames = 512;

TEST(UnitRealtime, RenderingAllocatesNothingOnAnyPath)
{
    yoxtest::ManualClockScope clock;
    yoxtest::ConsoleCapture console;
    const auto unit =
        YOX_Gate_Extension_AudioUnit::create(YOX_Gate_Extension_AudioUnit::kComponentDescription, 0);
    // Render resources are allocated before the render block is taken, so the block can render
    // straight away.
    ASSERT_TRUE(unit->allocateRenderResources());
    yoxtest::FakeHost host(yoxtest::SignalGenerator::sine(4410, 441.0, 44100.0, 4.0f),
                           yoxtest::SignalGenerator::noise(4410, 3, 2.0f));
    const auto pull = host.pullBlock();
    const auto block = unit->renderBlock();
    yoxtest::EventListBuilder events;
    // A parameter change at sample 100 and a note-on at sample 200. They are passed only on block
    // 3.
    events.parameter(100, kGateRatio, 0.25f).midi(200, 0x90, 60, 100);
    // 5000 frames, so the oversized call below has room in the buffer.
    yoxtest::StereoBuffer out(5000);
    AudioUnitRenderActionFlags flags = 0;
    const auto limiter = unit->parameterTree()->parameterWithAddress(kGateFinalLimiter);

    {
        // The counter sees what the plug-in's code and the platform library allocate: building the
        // saved state makes new dictionaries.
        const yoxtest::AllocationScope control;
        // This control scope shows the counter works. A zero count in the loop below then means
        // that nothing was allocated.
        EXPECT_TRUE(unit->fullState());
        EXPECT_GT(control.allocations(), 0u) << "the counter counts nothing";
    }
    for (const float limiterOn : {1.0f, 0.0f})
    {
        // The value is set outside the counting scope, so only rendering is counted.
        limiter->setValue(limiterOn);
        const yoxtest::AllocationScope scope;
        for (int i = 0; i < 16; ++i)
        {
            AudioTimeStamp time{double(i) * kFrames};
            ASSERT_EQ(block(&flags, &time, kFrames, 0, &out.list, i == 3 ? events.head() : nullptr, pull),
                      noErr);
        }
        AudioTimeStamp time{};
        // More frames than the unit will render in one call.
        EXPECT_EQ(block(&flags, &time, 5000, 0, &out.list, nullptr, pull),
                  kAudioUnitErr_TooManyFramesToProcess);
        // Bus 1 has no connection.
        EXPECT_EQ(block(&flags, &time, kFrames, 1, &out.list, nullptr, pull), kAudioUnitErr_NoConnection);
        host.status = -1;
        // The host's pull failure passes through as the block's status.
        EXPECT_EQ(block(&flags, &time, kFrames, 0, &out.list, nullptr, pull), -1);
        host.status = noErr;
        EXPECT_EQ(scope.allocations(), 0u) << "limiter " << limiterOn;
    }
    unit->drainRenderLog();
    clock.drain();
    // The error line is queued during rendering and printed only once the render log and the
    // manual clock are drained.
    EXPECT_NE(console.text().find("AUExtension::ERROR: We have a problem with the kernel! -10874\n"),
              std::string::npos);
}

} // namespace
