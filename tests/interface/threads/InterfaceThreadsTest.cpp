// The plug-in's interface on its main thread while the host renders and automates: the meter
// timer ticks, the parameter observer brings automation to the face through the main queue, knobs
// are dragged and the window is redrawn from the face's cached layers, while a render thread
// renders with parameter events and a host thread sets parameters through the tree. Also run
// under ThreadSanitizer.

#include "tests/interface/ControllerFixture.h"

#include "tests/support/EventListBuilder.h"
#include "tests/support/FakeHost.h"
#include "tests/support/SignalGenerator.h"
#include "tests/support/StereoBuffer.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{

using namespace platform;
using platform::ui::Point;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRounds = 60;
#else
constexpr int kRounds = 400;
#endif

class InterfaceThreads : public yoxtest::ControllerFixture
{
};

TEST_F(InterfaceThreads, TheFaceKeepsUpWithRenderingAndAutomationOnOtherThreads)
{
    const auto unit = makeUnit();
    show();
    AudioUnitError error;
    ASSERT_TRUE(unit->allocateRenderResources(&error)) << error.message;
    lines();
    const auto tree = unit->parameterTree();
    const AUInternalRenderBlock block = unit->renderBlock();
    yoxtest::FakeHost host(yoxtest::SignalGenerator::noise(48000, 5, 1.5f),
                           yoxtest::SignalGenerator::noise(48000, 6, 1.5f));
    const AURenderPullInputBlock pull = host.pullBlock();

    std::atomic<bool> rendering{true};
    std::atomic<int> failures{0};
    std::atomic<uint64_t> blocks{0};
    std::thread renderer(
        [&]
        {
            // Automation of the six knobs and the key filter inside the blocks (never the bypass:
            // the meter tick stops while the unit is bypassed).
            yoxtest::EventListBuilder events;
            for (int i = 0; i < 32; ++i)
                events.parameter(i * 8, static_cast<AUParameterAddress>(i % 6), float(i % 5) * 0.25f);
            yoxtest::StereoBuffer out(256);
            AudioUnitRenderActionFlags flags = 0;
            for (uint64_t i = 0; rendering.load() || i < 100; ++i)
            {
                AudioTimeStamp time{double(i) * 256};
                const AUAudioUnitStatus status =
                    block(&flags, &time, 256, 0, &out.list, i % 7 ? nullptr : events.head(), pull);
                if (status != noErr || !std::isfinite(out.left[255]) || !std::isfinite(out.right[3]))
                    failures.fetch_add(1);
                blocks.fetch_add(1);
            }
        });
    std::thread automation(
        [&]
        {
            for (int round = 0; round < kRounds * 4; ++round)
                tree->parameterWithAddress(static_cast<AUParameterAddress>(round % 6))
                    ->setValue(float(round % 9) / 8.0f);
        });

    // The main thread: meter ticks, observer deliveries, drags and redraws.
    const Point knobs[] = {{84, 93}, {182, 93}, {329, 94}, {429, 94}, {84, 202}, {429, 207}};
    for (int round = 0; round < kRounds; ++round)
    {
        clock.advanceBy(0.04);
        const Point start = onFace(knobs[round % 6]);
        const double rise = round % 2 ? 20.0 : -20.0;
        touch->down(start);
        touch->drag(start, {start.x, start.y - rise}, 2);
        touch->up({start.x, start.y - rise});
        clock.drain();
        render();
        console.clear();
    }
    automation.join();
    rendering.store(false);
    renderer.join();
    EXPECT_EQ(failures.load(), 0);

    // The last word is the host's: one more value for each knob from another thread reaches the
    // face through the main queue, and the next tick shows the unit's meters.
    std::thread last(
        [&]
        {
            for (AUParameterAddress address = 0; address < 6; ++address)
                tree->parameterWithAddress(address)->setValue(0.125f * float(address + 1));
        });
    last.join();
    clock.advanceBy(0.04);
    clock.drain();
    render();
    const auto& face = controller->mainView->baseClass();
    const double shown[] = {face.valueAttack, face.valueRelease, face.valueThreshold,
                            face.valueRatio,  face.valueGain,    face.valueMix};
    for (AUParameterAddress address = 0; address < 6; ++address)
    {
        EXPECT_EQ(shown[address], double(tree->parameterWithAddress(address)->value())) << address;
        EXPECT_EQ(shown[address], 0.125 * double(address + 1)) << address;
    }
    const auto& display = controller->displayView->baseClass();
    EXPECT_EQ(display.value1, double(unit->getDynamicsValue1()));
    EXPECT_EQ(display.value2, double(unit->getDynamicsValue2()));
    EXPECT_EQ(display.value3, double(unit->getPeakValue1()));
    EXPECT_EQ(display.value4, double(unit->getPeakValue2()));
    std::printf("[ figures  ] %llu blocks rendered beside %d interface rounds\n",
                static_cast<unsigned long long>(blocks.load()), kRounds);
    unit->deallocateRenderResources();
    lines();
}

} // namespace
