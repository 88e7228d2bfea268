// The plug-in as a host meets it: found in a PlugIns folder through its manifest, instantiated
// asynchronously through the component registry, and then used only through the audio-unit
// interface of the platform (this program includes no header of the plug-in).

#include "tests/support/ConsoleCapture.h"
#include "tests/support/EventListBuilder.h"
#include "tests/support/FakeHost.h"
#include "tests/support/GatePlugIn.h"
#include "tests/support/ManualClockScope.h"
#include "tests/support/SignalGenerator.h"
#include "tests/support/StereoBuffer.h"

#include "platform/audio/AVAudioUnit.h"
#include "platform/audio/AVAudioUnitComponentManager.h"
#include "platform/audio/AudioComponentRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace
{

using namespace platform;
namespace fs = std::filesystem;

// The description a host searches for; the test below expects exactly one component to match it.
constexpr AudioComponentDescription kQuery{fourcc("aumf"), fourcc("wmb7"), fourcc("QVRX"), 2, 0};
// Parameter addresses used by the test. The final limiter is on by default, and setting it to 0
// turns it off.
constexpr AUParameterAddress kRatio = 3;
constexpr AUParameterAddress kFinalLimiter = 11;
// The frame count of each render block, used both for the buffer size and for advancing the
// timestamp.
constexpr AUAudioFrameCount kFrames = 512;
constexpr double kRate = 44100.0;

class PlugInHost : public ::testing::Test
{
protected:
    // What a host does: the first component matching, instantiated on the platform's thread.
    std::shared_ptr<AUAudioUnit> instantiate()
    {
        // EXPECT and an explicit return are used instead of ASSERT, because a fatal gtest
        // assertion can only be used in a function returning void.
        const auto found = AVAudioUnitComponentManager::shared().componentsMatchingDescription(kQuery);
        EXPECT_FALSE(found.empty());
        if (found.empty())
            return nullptr;
        // Shared with the callback, which may still come after a wait that timed out.
        struct Outcome
        {
            // Held through a shared pointer captured by the callback, so a callback that arrives
            // after the 60 s wait gave up still writes into live memory.
            std::mutex mutex;
            std::condition_variable done;
            std::shared_ptr<AVAudioUnit> node;
            std::optional<AudioUnitError> failure;
            bool called = false;
        };
        const auto outcome = std::make_shared<Outcome>();
        // The id is captured by value instead of `this`, since the fixture may be gone when a late
        // callback runs.
        const auto testThreadId = testThread;
        AVAudioUnit::instantiate(
            found.front().audioComponentDescription(), 0,
            [outcome, testThreadId](std::shared_ptr<AVAudioUnit> made, std::optional<AudioUnitError> error)
            {
                std::lock_guard lock(outcome->mutex);
                // The callback must come on a thread other than the test's own.
                EXPECT_NE(std::this_thread::get_id(), testThreadId);
                outcome->node = std::move(made);
                outcome->failure = std::move(error);
                outcome->called = true;
                // The outcome is written and waiters are notified under the lock, so the waiter
                // sees `called` and the results together.
                outcome->done.notify_all();
            });
        std::unique_lock lock(outcome->mutex);
        // The predicate covers a spurious wake-up and a callback that finished before the wait
        // began.
        if (!outcome->done.wait_for(lock, std::chrono::seconds(60), [&] { return outcome->called; }))
        {
            ADD_FAILURE() << "the instantiation callback did not come within 60 s";
            return nullptr;
        }
        const auto& failure = outcome->failure;
        const auto& node = outcome->node;
        EXPECT_FALSE(failure) << (failure ? failure->message : "");
        // Null when instantiation gave no node; the failure was already reported above.
        return node ? node->auAudioUnit() : nullptr;
    }

    // Renders `blocks` blocks of the host's loud stereo sine; returns the left channel.
    std::vector<float> render(AUAudioUnit& unit, int blocks, const AURenderEvent* firstBlockEvents = nullptr)
    {
        yoxtest::FakeHost host(yoxtest::SignalGenerator::sine(4410, 441.0, kRate, 4.0f),
                               yoxtest::SignalGenerator::sine(4410, 441.0, kRate, 4.0f, 1.0));
        const auto pull = host.pullBlock();
        const auto block = unit.renderBlock();
        std::vector<float> left;
        for (int i = 0; i < blocks; ++i)
        {
            yoxtest::StereoBuffer out(kFrames);
            // The sample time grows by kFrames per block: block 2 starts at 1024.
            AudioTimeStamp time{double(i) * kFrames};
            AudioUnitRenderActionFlags flags = 0;
            // Events are passed only with the first block; later blocks get none.
            EXPECT_EQ(block(&flags, &time, kFrames, 0, &out.list, i == 0 ? firstBlockEvents : nullptr, pull),
                      noErr);
            left.insert(left.end(), out.left.begin(), out.left.end());
        }
        return left;
    }

    static float peakOf(const std::vector<float>& samples)
    {
        float peak = 0.0f;
        for (const float s : samples)
            peak = std::max(peak, std::fabs(s));
        return peak;
    }

    // Set when the fixture is constructed, that is, on the thread that runs the test.
    std::thread::id testThread = std::this_thread::get_id();
    yoxtest::ManualClockScope clock;
    yoxtest::ConsoleCapture console;
    yoxtest::GatePlugIn bundle; // the registry finds the built bundle in a temporary PlugIns folder
};

TEST_F(PlugInHost, FindsInstantiatesRendersSavesAndRestoresThePlugIn)
{
    const auto found = AVAudioUnitComponentManager::shared().componentsMatchingDescription(kQuery);
    // The temporary PlugIns folder of `bundle` is expected to hold the only match.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "QVRX: YOX Gate Extension");
    EXPECT_EQ(found[0].bundlePath, fs::weakly_canonical(bundle.bundlePath()));

    const auto unit = instantiate();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->componentDescription().componentSubType, fourcc("wmb7"));
    EXPECT_EQ(unit->inputBusses()->count(), 1u);
    EXPECT_EQ(unit->outputBusses()->count(), 1u);
    ASSERT_NE(unit->parameterTree(), nullptr);
    EXPECT_EQ(unit->parameterTree()->allParameters().size(), 12u);
    EXPECT_EQ(unit->MIDIOutputNames(), std::vector<std::string>{"YOX Gate MIDI Out"});
    const auto presets = unit->factoryPresets().value_or(std::vector<std::shared_ptr<AUAudioUnitPreset>>{});
    std::vector<std::string> names;
    for (const auto& preset : presets)
        names.push_back(preset->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Default", "Gentle Expander", "Linked Stereo Bus",
                                               "Low Bleed Key", "Mid-Side", "Tight Drums"}));

    // Allocate at 44.1 kHz; render with the final limiter on (its default) and off.
    ASSERT_TRUE(unit->outputBusses()->objectAtIndexedSubscript(0)->setFormat(AVAudioFormat(kRate, 2)));
    AudioUnitError error;
    ASSERT_TRUE(unit->allocateRenderResources(&error)) << error.message;
    // With the limiter on, the peak stays at or below 1.0 despite the loud input, and the latency
    // is 0.03 s. Without it the peak exceeds 1.5 and the latency is 0.
    EXPECT_LE(peakOf(render(*unit, 8)), 1.0f);
    EXPECT_NEAR(unit->latency(), 0.03, 1e-9);
    unit->parameterTree()->parameterWithAddress(kFinalLimiter)->setValue(0.0f);
    EXPECT_GT(peakOf(render(*unit, 8)), 1.5f);
    EXPECT_EQ(unit->latency(), 0.0);

    // Automation by a render event.
    yoxtest::EventListBuilder events;
    // A parameter event for kRatio, delivered with the first block. After rendering, the tree
    // itself reports 0.25.
    events.parameter(100, kRatio, 0.25f);
    render(*unit, 1, events.head());
    EXPECT_EQ(unit->parameterTree()->parameterWithAddress(kRatio)->value(), 0.25f);

    // Saved state restored into a second instance renders the same.
    unit->parameterTree()->parameterWithAddress(kFinalLimiter)->setValue(1.0f);
    const auto state = unit->fullState();
    ASSERT_TRUE(state);
    const auto second = instantiate();
    ASSERT_NE(second, nullptr);
    // The state is restored before the render resources are allocated, and it carries kRatio =
    // 0.25 with it.
    second->setFullState(state);
    ASSERT_TRUE(second->allocateRenderResources(&error)) << error.message;
    EXPECT_EQ(second->parameterTree()->parameterWithAddress(kRatio)->value(), 0.25f);
    // Both units are reset, so neither carries processing state from earlier renders into the
    // comparison.
    unit->reset();
    second->reset();
    const std::vector<float> first = render(*unit, 8);
    // Equality is exact, sample for sample.
    EXPECT_EQ(render(*second, 8), first);
    EXPECT_LE(peakOf(first), 1.0f);
    clock.drain();
}

} // namespace
