// The plug-in's audio unit as an object: construction, the answers it gives hosts, and the
// operations its own interface calls.

#include "UnitFixture.h"

#include "kernel/GateParameters.h"
#include "tests/support/FakeHost.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/SignalGenerator.h"
#include "tests/support/StereoBuffer.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace
{

using yoxtest::UnitFixture;

using yoxtest::kernelLine;

// The first address past the parameter table.
constexpr int32_t kPastTheTable = static_cast<int32_t>(kGateParameterCount);

// The caller's LoadInProcess option is dropped: the unit reports 0 options.
TEST(AudioUnitConstruction, LogsItsCodesAndInitialisesTheBaseWithoutTheCallersOptions)
{
    // With the manual clock, queued lines appear only on drain(); lines printed directly appear at
    // once, so the two groups can be told apart.
    yoxtest::ManualClockScope clock;
    yoxtest::ConsoleCapture console;
    const auto unit =
        YOX_Gate_Extension_AudioUnit::create(YOX_Gate_Extension_AudioUnit::kComponentDescription,
                                             platform::kAudioComponentInstantiation_LoadInProcess);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->instantiationOptions(), 0u);
    EXPECT_EQ(unit->componentDescription(), YOX_Gate_Extension_AudioUnit::kComponentDescription);

    // Direct lines first: the twelve defaults reaching the kernel, then the limiter's.
    std::string direct;
    // One kernel line for each parameter's default, in address order.
    for (unsigned address = 0; address < kGateParameterCount; ++address)
        direct += kernelLine(address, kGateParameterDefaults[address]);
    direct += "System Peak Limiter AudioUnit created and initialized.\n";
    EXPECT_EQ(console.text(), direct);
    // Releases the queued lines, which come after every direct one.
    clock.drain();
    EXPECT_EQ(console.text(), direct + "AUExtension::init()\nQVRX : wmb7\n");
}

TEST(AudioUnitConstruction, AFailingBaseInitialisationGivesNoUnitButItsError)
{
    yoxtest::ManualClockScope clock;
    yoxtest::ConsoleCapture console;
    platform::AudioUnitError error;
    // The manufacturer matches but the subtype is 0; base initialisation refuses it, so create
    // returns null and fills in the error.
    const auto unit = YOX_Gate_Extension_AudioUnit::create(
        {platform::fourcc("aumf"), 0, platform::fourcc("QVRX"), 0, 0}, 0, &error);
    EXPECT_EQ(unit, nullptr);
    EXPECT_NE(error.code, platform::noErr);
}

class AudioUnitObject : public UnitFixture
{
};

// Each call to lines() here drops what was printed earlier, so the next check sees only what one
// setParameter printed.
TEST_F(AudioUnitObject, SetParameterWritesTheTreeOnlyOnChangeAndTheKernelAlways)
{
    struct Case
    {
        int32_t address;
        bool sameValue;
        int treeNotifications;
        int kernelLines;
    };
    // An equal value at address 3 notifies no tree observer yet still prints one kernel line; a
    // new value notifies once and prints two. Addresses outside the table (past it or -1) do
    // nothing.
    const Case cases[] = {
        {3, true, 0, 1},  {3, false, 1, 2},  {kPastTheTable, true, 0, 0}, {kPastTheTable, false, 0, 0},
        {-1, true, 0, 0}, {-1, false, 0, 0},
    };
    int notifications = 0;
    // Counts tree notifications for the whole loop; removed once the cases are done.
    const auto token = unit->parameterTree()->tokenByAddingParameterObserver(
        [&notifications](platform::AUParameterAddress, platform::AUValue) { ++notifications; });
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "address " << c.address << (c.sameValue ? " same" : " new"));
        notifications = 0;
        lines();
        // For an address outside the table getParameter gives 0, so the new value there is 0.125.
        const float value =
            c.sameValue ? unit->getParameter(c.address) : unit->getParameter(c.address) + 0.125f;
        unit->setParameter(c.address, value);
        EXPECT_EQ(notifications, c.treeNotifications);
        const std::string printed = lines();
        EXPECT_EQ(count(printed, "unit received parameter"), c.kernelLines) << printed;
        if (c.kernelLines > 0)
        {
            // The kernel slot is checked only where the kernel was reached.
            EXPECT_EQ(slot(c.address), value);
        }
    }
    unit->parameterTree()->removeParameterObserver(token);
    EXPECT_EQ(unit->getParameter(kPastTheTable), 0.0f);
    EXPECT_EQ(unit->getParameter(-1), 0.0f);
}

TEST_F(AudioUnitObject, SetParameterKeepsValuesInTheParametersRange)
{
    // Mode 5 is clamped to 3 in both the kernel slot and the tree; attack -2 goes to 0.
    unit->setParameter(kGateMode, 5.0f);
    EXPECT_EQ(slot(kGateMode), 3.0f);
    EXPECT_EQ(unit->parameterTree()->parameterWithAddress(kGateMode)->value(), 3.0f);
    unit->setParameter(kGateAttack, -2.0f);
    EXPECT_EQ(slot(kGateAttack), 0.0f);
    lines();
    // Neither NaN nor infinity reaches the kernel: the ratio slot reads 0.5 afterwards and nothing
    // is printed.
    unit->setParameter(kGateRatio, std::numeric_limits<float>::quiet_NaN());
    unit->setParameter(kGateRatio, std::numeric_limits<float>::infinity());
    EXPECT_EQ(slot(kGateRatio), 0.5f);
    EXPECT_EQ(lines(), "");
}

TEST_F(AudioUnitObject, GetParameterReadsTheKernelSlot)
{
    // setParameterEx writes the kernel without going through the tree; getParameter reads that
    // slot back.
    unit->adapter()->setParameterEx(kGateBypass, 1.0f);
    EXPECT_EQ(unit->getParameter(kGateBypass), 1.0f);
    unit->adapter()->setParameterEx(kPastTheTable, 0.75f);
    EXPECT_EQ(unit->getParameter(kPastTheTable), 0.0f)
        << "the kernel has the slot, the tree has no parameter there";
}

// The host's bypass flag is set on the unit, the adapter and the wrapped unit, but the gate's
// bypass parameter slot stays 0; one log line is printed per set.
TEST_F(AudioUnitObject, BypassReachesTheKernelsHostFlagAndTheWrappedUnit)
{
    unit->setShouldBypassEffect(true);
    EXPECT_TRUE(unit->shouldBypassEffect());
    EXPECT_TRUE(unit->adapter()->shouldBypassEffect());
    EXPECT_TRUE(unit->wrapped()->shouldBypassEffect());
    EXPECT_EQ(slot(kGateBypass), 0.0f);
    EXPECT_EQ(lines(), "AUExtension::shouldBypassEffect (did set)\n");
    unit->setShouldBypassEffect(false);
    EXPECT_FALSE(unit->adapter()->shouldBypassEffect());
    EXPECT_FALSE(unit->wrapped()->shouldBypassEffect());
}

TEST_F(AudioUnitObject, TheFrameLimitIsStoredAsAssignedAndTheKernelKeepsItsOwn)
{
    // The unit stores 8192 as given; the adapter keeps 4096.
    unit->setMaximumFramesToRender(8192);
    EXPECT_EQ(unit->maximumFramesToRender(), 8192u);
    EXPECT_EQ(unit->adapter()->maximumFramesToRender(), 4096u);
    EXPECT_EQ(lines(), "AUExtension::maximumFramesToRender (set): 8192\n");
}

TEST_F(AudioUnitObject, HostsSeeTheWrappedUnitsBussesAndFixedAnswers)
{
    // The bus arrays are the wrapped unit's, and each read prints one line, again on every
    // repeated call.
    EXPECT_EQ(unit->inputBusses(), unit->wrapped()->inputBusses());
    EXPECT_EQ(unit->outputBusses(), unit->wrapped()->outputBusses());
    EXPECT_EQ(lines(), "AUExtension::inputBusses: 1\nAUExtension::outputBusses: 1\n");
    unit->inputBusses();
    unit->inputBusses();
    EXPECT_EQ(lines(), "AUExtension::inputBusses: 1\nAUExtension::inputBusses: 1\n");

    EXPECT_TRUE(unit->isMusicDeviceOrEffect());
    EXPECT_EQ(unit->virtualMIDICableCount(), 1);
    EXPECT_EQ(unit->MIDIOutputNames(), std::vector<std::string>{"YOX Gate MIDI Out"});
    EXPECT_TRUE(unit->canPerformInput());
    EXPECT_TRUE(unit->canPerformOutput());
    EXPECT_TRUE(unit->canProcessInPlace());
    EXPECT_EQ(unit->channelCapabilities(), (std::vector<platform::NSInteger>{2, 2}));
    // Asking for four overview parameters, or for two view configurations, gets an empty list.
    EXPECT_TRUE(unit->parametersForOverviewWithCount(4).empty());
    EXPECT_TRUE(unit->supportedViewConfigurations({{100, 100, true}, {0, 0, false}}).empty());
    EXPECT_FALSE(unit->supportsUserPresets());
    EXPECT_EQ(lines(), "AUExtension::isMusicDeviceOrEffect: true\n"
                       "AUExtension::virtualMIDICableCount: 1\n"
                       "AUExtension::midiOutputNames: [\"YOX Gate MIDI Out\"]\n"
                       "AUExtension::canPerformInput: true\n"
                       "AUExtension::canPerformOutput: true\n"
                       "AUExtension::canProcessInPlace() true\n"
                       "AUExtension::channelCapabilities() 2:2\n"
                       "AUExtension::parametersForOverview()\n"
                       "AUExtension::supportedViewConfigurations()\n"
                       "AUExtension::supportsUserPresets: false\n");

    // The channel map is dropped silently: reading it back gives an empty map and nothing is
    // printed.
    unit->setChannelMap(std::vector<platform::NSInteger>{1, 0});
    EXPECT_FALSE(unit->channelMap());
    EXPECT_EQ(lines(), "");
}

TEST_F(AudioUnitObject, TheTreeCannotBeReplaced)
{
    const auto tree = unit->parameterTree();
    // The replacement is refused: the original tree stays and a warning line is printed.
    unit->setParameterTree(platform::AUParameterTree::createTree({}));
    EXPECT_EQ(unit->parameterTree(), tree);
    EXPECT_EQ(lines(), "AUExtension::parameterTree (set) !!!\n");
}

TEST_F(AudioUnitObject, TheMIDIOutputCallbackIsKeptAndLogged)
{
    // Starts empty; a set keeps the same callable and nullptr clears it. Each of the three gets
    // and two sets prints one line, five in all.
    EXPECT_FALSE(unit->MIDIOutputEventBlock());
    platform::AUMIDIOutputEventBlock block = [](platform::AUEventSampleTime, uint8_t, platform::NSInteger,
                                                const uint8_t*) { return platform::noErr; };
    unit->setMIDIOutputEventBlock(block);
    EXPECT_TRUE(unit->MIDIOutputEventBlock().sharesCallableWith(block));
    unit->setMIDIOutputEventBlock(nullptr);
    EXPECT_FALSE(unit->MIDIOutputEventBlock());
    EXPECT_EQ(lines(), "AUExtension::midiOutputEventBlock (get) \n"
                       "AUExtension::midiOutputEventBlock (set) \n"
                       "AUExtension::midiOutputEventBlock (get) \n"
                       "AUExtension::midiOutputEventBlock (set) \n"
                       "AUExtension::midiOutputEventBlock (get) \n");
}

TEST_F(AudioUnitObject, RestoredEntriesSetTheTreeByAddress)
{
    // Only the address and value count; the first two arguments are ignored, so 0.25 lands in the
    // ratio slot.
    unit->onFoundParameter(7, "anything", kGateRatio, 0.25f);
    EXPECT_EQ(slot(kGateRatio), 0.25f);
    // An address past the table changes nothing; threshold 7 is clamped to 1 by the tree on its
    // way to the kernel.
    unit->onFoundParameter(0, "kGateRatio", kGateParameterCount, 0.75f);
    unit->onFoundParameter(0, "kGateRatio", kGateThreshold, 7.0f);
    EXPECT_EQ(slot(kGateRatio), 0.25f);
    EXPECT_EQ(slot(kGateThreshold), 1.0f) << "clamped by the tree";
}

TEST_F(AudioUnitObject, DumpParametersIndentsEachNestingLevelByOneBlank)
{
    // The root group prints at depth 0 and each parameter one blank deeper; a null tree prints
    // nothing at depth 3.
    unit->dumpParameters("tree", unit->parameterTree().get(), 0);
    unit->dumpParameters("none", nullptr, 3);
    std::string expected = "YOX Gate Global\n";
    for (const GateParameterInfo& info : kGateParameters)
        expected += " " + std::string(info.displayName) + "\n";
    EXPECT_EQ(lines(), expected);
}

TEST_F(AudioUnitObject, MetersComeFromTheKernel)
{
    // The rate defaults to 44100, and reading it prints the outputBusses line.
    EXPECT_EQ(unit->getSamplerate(), 44100.0);
    EXPECT_EQ(lines(), "AUExtension::outputBusses: 1\n");

    // A loud left channel and a near-silent right one move the four meters apart.
    ASSERT_TRUE(unit->allocateRenderResources());
    // Left at amplitude 0.9, right at 0.001, both 441 Hz at 44100 Hz.
    yoxtest::FakeHost host(yoxtest::SignalGenerator::sine(4410, 441.0, 44100.0, 0.9f),
                           yoxtest::SignalGenerator::sine(4410, 441.0, 44100.0, 0.001f));
    const auto pull = host.pullBlock();
    const auto block = unit->renderBlock();
    yoxtest::StereoBuffer out(512);
    // Forty renders of 512 frames, each timestamp 512 frames after the last.
    for (int i = 0; i < 40; ++i)
    {
        platform::AudioTimeStamp time{double(i) * 512};
        platform::AudioUnitRenderActionFlags flags = 0;
        ASSERT_EQ(block(&flags, &time, 512, 0, &out.list, nullptr, pull), platform::noErr);
    }
    // The unit's four meters read the adapter's values, and the uneven channels make the left and
    // right meters differ.
    EXPECT_EQ(unit->getDynamicsValue1(), unit->adapter()->getDynamicsValue1());
    EXPECT_EQ(unit->getDynamicsValue2(), unit->adapter()->getDynamicsValue2());
    EXPECT_EQ(unit->getPeakValue1(), unit->adapter()->getPeakValue1());
    EXPECT_EQ(unit->getPeakValue2(), unit->adapter()->getPeakValue2());
    EXPECT_GT(unit->getPeakValue1(), 0.0f);
    EXPECT_NE(unit->getPeakValue1(), unit->getPeakValue2());
    EXPECT_NE(unit->getDynamicsValue1(), unit->getDynamicsValue2());
}

} // namespace
