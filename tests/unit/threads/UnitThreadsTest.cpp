// The host's threads meeting on one unit: a render thread renders (gate and limiter, with
// automation events) while a control thread sets parameters, assigns the MIDI output callback,
// saves and restores state, lists and selects factory presets and reads meters. Run under
// ThreadSanitizer as well.

#include "unit/YOX_Gate_Extension_AudioUnit.h"

#include "kernel/GateParameters.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/EventListBuilder.h"
#include "tests/support/FakeHost.h"
#include "tests/support/ManualClockScope.h"
#include "tests/support/SignalGenerator.h"
#include "tests/support/StereoBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace platform;

namespace
{

TEST(UnitThreads, RenderingWhileTheHostAndTheFaceChangeThings)
{
    yoxtest::ManualClockScope clock;
    yoxtest::ConsoleCapture console;
    const auto unit =
        YOX_Gate_Extension_AudioUnit::create(YOX_Gate_Extension_AudioUnit::kComponentDescription, 0);
    // Factory presets are read from the source folder, so the preset list below is not empty.
    unit->setFactoryPresetFolderForTesting(YOX_FACTORY_PRESETS_SOURCE);
    ASSERT_TRUE(unit->allocateRenderResources());
    // The block is taken before any thread starts and is then used only by the render thread.
    const auto block = unit->renderBlock();
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};

    std::thread render(
        [&]
        {
            // The host and its pull block are built inside the render thread, so they belong to
            // it.
            yoxtest::FakeHost host(yoxtest::SignalGenerator::sine(4410, 441.0, 44100.0, 2.0f),
                                   yoxtest::SignalGenerator::noise(4410, 5, 1.0f));
            const auto pull = host.pullBlock();
            yoxtest::EventListBuilder events;
            // Both changes are at sample 0, sent on every seventh block starting with the first.
            events.parameter(0, kGateAttack, 0.2f).parameter(0, kGateFinalLimiter, 1.0f);
            yoxtest::StereoBuffer out(256);
            AudioUnitRenderActionFlags flags = 0;
            // At least 400 blocks, then until the control thread stops. The break at 100000 bounds
            // the loop if stop never comes.
            for (int i = 0; i < 400 || !stop.load(); ++i)
            {
                AudioTimeStamp time{double(i) * 256};
                const AUAudioUnitStatus status =
                    block(&flags, &time, 256, 0, &out.list, i % 7 ? nullptr : events.head(), pull);
                // A block fails on an error status or a non-finite output sample.
                if (status != noErr || !std::isfinite(out.left[17]))
                    failures.fetch_add(1);
                if (i > 100000)
                    break;
            }
        });

    const auto presets = unit->factoryPresets().value_or(std::vector<std::shared_ptr<AUAudioUnitPreset>>{});
    ASSERT_FALSE(presets.empty());
    // Forty rounds of control-thread changes while the render thread runs.
    for (int round = 0; round < 40; ++round)
    {
        // The threshold cycles through 0 to 0.9 in steps of 0.1, and the limiter toggles every
        // round.
        unit->setParameter(kGateThreshold, 0.1f * float(round % 10));
        unit->setParameter(kGateFinalLimiter, round % 2 ? 1.0f : 0.0f);
        unit->setMIDIOutputEventBlock([](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*)
                                      { return noErr; });
        const auto state = unit->fullState();
        // The state is saved and restored at once, in a round trip with rendering under way.
        unit->setFullState(state);
        unit->setCurrentPreset(presets[static_cast<size_t>(round) % presets.size()]);
        (void)unit->presetStateFor(*presets[0], nullptr);
        (void)unit->getDynamicsValue1();
        (void)unit->getPeakValue2();
        (void)unit->latency();
        // The render log is drained from the control thread while rendering goes on.
        unit->drainRenderLog();
    }
    // The render thread ends only after this store, once it has rendered at least 400 blocks.
    stop.store(true);
    render.join();
    EXPECT_EQ(failures.load(), 0);
    unit->drainRenderLog();
    clock.drain();
}

} // namespace
