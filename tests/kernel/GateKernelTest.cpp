/*
 * Checks the gate DSP kernel against the gate, key filter and mid/side blocks driven directly. It
 * also pins down how the kernel treats parameters, bypass, render events, buffer lists, sample
 * rates and MIDI. Most tests build a 48 kHz kernel from a Settings array through makeKernel and
 * render one whole buffer with renderThroughKernel. They then compare it sample by sample with a
 * Reference built from the same Settings, or with the raw input. Output buffers start filled with
 * -7, so any frame the kernel leaves unwritten stays visible. Lines logged during a render reach
 * the captured console only when the test drains the kernel's render log.
 */
#include "kernel/GateParameters.h"
#include "kernel/YOX_Gate_Extension_DSPKernel.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/EventListBuilder.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/KernelTestAccess.h"
#include "tests/support/SignalGenerator.h"
#include "tests/support/StereoBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace platform;
using yoxtest::ConsoleCapture;
using yoxtest::EventListBuilder;
using yoxtest::SignalGenerator;
using yoxtest::StereoBuffer;

namespace
{

// Length of the burst and of every reference render. renderThroughReference always processes this
// many frames, so any input handed to it must hold at least kFrames frames.
constexpr size_t kFrames = 2048;

// The shared burst fixture at kFrames frames. The mode test relies on every active gate mode
// changing it, so the burst must give the gate something to act on.
StereoBuffer burstSignal()
{
    return yoxtest::burstSignal(kFrames);
}

// One value per parameter address, indexed by the GateParameterAddress constants. cutoff1 and
// cutoff2 read the high-pass and low-pass key band edges that Reference hands to its filter.
struct Settings
{
    float values[kGateParameterCount];
    float cutoff1() const { return values[kGateInputFilterHP]; }
    float cutoff2() const { return values[kGateInputFilterLP]; }
};

// Starts from kGateParameterDefaults, so each test overrides only the slots it is about.
Settings defaults()
{
    Settings settings;
    std::copy(std::begin(kGateParameterDefaults), std::end(kGateParameterDefaults), settings.values);
    return settings;
}

// The kernel at 48 kHz, given the settings in address order, as the parameter tree does.
std::unique_ptr<YOX_Gate_Extension_DSPKernel> makeKernel(const Settings& settings)
{
    auto kernel = std::make_unique<YOX_Gate_Extension_DSPKernel>();
    // The sink discards every logged line, which keeps the parameter lines printed while the
    // settings go in out of any ConsoleCapture. Tests that check printed text set the sink to an
    // empty function instead, after which lines reach the console.
    kernel->renderLog().setSink([](std::string_view) {});
    kernel->init(2, 48000.0);
    for (std::size_t address = 0; address < kGateParameterCount; ++address)
        kernel->setParameter(address, settings.values[address]);
    return kernel;
}

// The blocks the kernel composes, set up directly; the reference each mode must match.
struct Reference
{
    // Gives every Gate1 in the pair the same seven settings, with the audition slot driving
    // invert. Mode, bypass and the final limiter are not read here: run takes the mode as an
    // argument, and the tests compare only unbypassed output.
    explicit Reference(const Settings& settings)
    {
        for (Gate1& g : gate.gatePair())
        {
            g.setAttack(settings.values[kGateAttack]);
            g.setRelease(settings.values[kGateRelease]);
            g.setThreshold(settings.values[kGateThreshold]);
            g.setRatio(settings.values[kGateRatio]);
            g.setTrim(settings.values[kGateGain]);
            g.setMix(settings.values[kGateMix]);
            g.setInvert(settings.values[kGateAudition]);
        }
        // The filter is reset and opened to 0..1 before the settings' edges go in. This reproduces
        // the open band a kernel reset leaves behind, so kernel and reference start their key
        // filtering from the same state.
        filter.reset();
        filter.setCutoff1(0.0f);
        filter.setCutoff2(1.0f);
        filter.setCutoff1(settings.cutoff1());
        filter.setCutoff2(settings.cutoff2());
    }

    // mode -1: no gate operation.
    void run(int mode, bool keyFilterOpen, float* L, float* R, int64_t frames)
    {
        // An open key band means the gate keys on the audio itself, so no filtering runs and the
        // in-place operation for the mode is used. A mode outside 0..3 matches no branch and
        // leaves L and R untouched.
        if (keyFilterOpen)
        {
            if (mode == 0)
                gate.processBuffers(L, R, frames);
            if (mode == 1)
                gate.processBuffersLinked(L, R, frames);
            if (mode == 2)
                gate.processBuffersMidSide(L, R, frames);
            if (mode == 3)
                gate.processBuffersMidSideLinked(L, R, frames);
            return;
        }
        // With a narrowed band, the key is the band-pass output the filter computes from L and R.
        // The gate then writes L and R while reading the key.
        filter.split(L, R, static_cast<int32_t>(frames));
        const float* keyL = filter.getBPLeft();
        const float* keyR = filter.getBPRight();
        if (mode == 0)
            gate.processBuffersSidechain(L, R, keyL, keyR, frames);
        if (mode == 1)
            gate.processBuffersSidechainLinked(L, R, keyL, keyR, frames);
        if (mode == 2 || mode == 3)
            ms.split(keyL, keyR, frames);
        if (mode == 2)
            gate.processBuffersSidechainMidSide(L, R, ms.getMid(), ms.getSide(), frames);
        if (mode == 3)
            gate.processBuffersSidechainMidSideLinked(L, R, ms.getMid(), ms.getSide(), frames);
    }

    Gate2 gate;
    BandSplitFilter3 filter;
    MidSideSplitter ms;
};

// Fills the output with -7 so frames never written stay -7. It then renders the whole input in one
// call at sample time 0, with an optional event list.
StereoBuffer renderThroughKernel(YOX_Gate_Extension_DSPKernel& kernel, const StereoBuffer& input,
                                 const AURenderEvent* events = nullptr)
{
    StereoBuffer output(input.left.size(), -7.0f);
    kernel.setBuffers(&input.list, &output.list);
    kernel.processWithEvents(AudioTimeStamp{0}, static_cast<AUAudioFrameCount>(input.left.size()), events,
                             nullptr);
    return output;
}

// One frame of silence: the kernel takes up the values set since its last segment.
void runOneFrame(YOX_Gate_Extension_DSPKernel& kernel)
{
    const StereoBuffer silence(1);
    StereoBuffer output(1);
    kernel.setBuffers(&silence.list, &output.list);
    kernel.processWithEvents(AudioTimeStamp{0}, 1, nullptr, nullptr);
}

// Runs a fresh Reference in place over a copy of the input. Mode -1 leaves the copy equal to the
// input, which is what the kernel must do in its no-gate cases.
StereoBuffer renderThroughReference(const Settings& settings, int mode, bool open, const StereoBuffer& input)
{
    auto reference = std::make_unique<Reference>(settings);
    StereoBuffer output = input;
    reference->run(mode, open, output.left.data(), output.right.data(), static_cast<int64_t>(kFrames));
    return output;
}

} // namespace

TEST(GateKernel, EachModeRunsItsGateOperationKeyedBySignalOrFilteredKey)
{
    struct ModeCase
    {
        float slot;
        int expectedMode; // -1: no gating
    };
    // The expectations treat the slot as truncated toward zero: 2.7 runs mode 2 and -0.5 runs mode
    // 0. 4.0, -1.0 and ±1e30 select no gate and must pass the input through.
    const ModeCase modes[] = {{0.0f, 0},   {1.0f, 1},  {2.0f, 2},   {3.0f, 3},   {2.7f, 2},   {-0.5f, 0},
                              {3.999f, 3}, {4.0f, -1}, {-1.0f, -1}, {1e30f, -1}, {-1e30f, -1}};
    struct FilterCase
    {
        const char* name;
        float cutoff1;
        float cutoff2;
    };
    // Only exactly 0 and 1 count as an open band. Moving either edge in, even to 0.1 or 0.9, sends
    // the kernel down the filtered sidechain path.
    const FilterCase filters[] = {{"open", 0.0f, 1.0f},
                                  {"lower edge 0.1", 0.1f, 1.0f},
                                  {"upper edge 0.9", 0.0f, 0.9f},
                                  {"band", 0.5f, 0.8f}};

    const StereoBuffer input = burstSignal();
    for (const FilterCase& filter : filters)
    {
        for (const ModeCase& mode : modes)
        {
            Settings settings = defaults();
            settings.values[kGateMode] = mode.slot;
            settings.values[kGateInputFilterHP] = filter.cutoff1;
            settings.values[kGateInputFilterLP] = filter.cutoff2;
            // This test must agree with the kernel's own test for an open band, or the reference
            // would take the other key path and the comparison would fail.
            const bool open = filter.cutoff1 == 0.0f && filter.cutoff2 == 1.0f;

            auto kernel = makeKernel(settings);
            const StereoBuffer output = renderThroughKernel(*kernel, input);
            const StereoBuffer expected = renderThroughReference(settings, mode.expectedMode, open, input);
            SCOPED_TRACE(std::string(filter.name) + ", mode slot " + std::to_string(mode.slot));
            EXPECT_EQ(output.left, expected.left);
            EXPECT_EQ(output.right, expected.right);
            // Guards against a vacuous pass: an active mode must actually change the burst, and no
            // mode must leave it exactly as it was.
            if (mode.expectedMode >= 0)
                EXPECT_NE(output.left, input.left) << "the gate must act on this signal";
            else
                EXPECT_EQ(output.left, input.left);
        }
    }
}

TEST(GateKernel, GatedAndAuditionedOutputsAddUpToTheInputWhereTheGateActs)
{
    StereoBuffer input(kFrames);
    SignalGenerator::sine(input.left, 440.0, 48000.0, 0.5f, 0.3);
    SignalGenerator::sine(input.right, 660.0, 48000.0, 0.3f, 1.1);
    // One plain mode and one mid/side mode.
    for (float mode : {0.0f, 2.0f})
    {
        Settings settings = defaults();
        settings.values[kGateThreshold] = 1.0f; // threshold 1: the envelope of a 0.5 sine stays below it
        settings.values[kGateMode] = mode;
        const StereoBuffer gated = renderThroughKernel(*makeKernel(settings), input);
        // Audition sets invert on the gates, so this render should hold what the plain render took
        // out. Frame by frame, the two sum back to the input within 1e-6.
        settings.values[kGateAudition] = 1.0f; // audition
        const StereoBuffer removed = renderThroughKernel(*makeKernel(settings), input);
        for (size_t i = 0; i < kFrames; ++i)
        {
            ASSERT_NEAR(gated.left[i] + removed.left[i], input.left[i], 1e-6f)
                << "mode " << mode << ", frame " << i;
            ASSERT_NEAR(gated.right[i] + removed.right[i], input.right[i], 1e-6f) << "mode " << mode;
        }
        // Without this check, a gate that did nothing would pass against a silent audition output.
        EXPECT_NE(gated.left, input.left);
    }
}

TEST(GateKernel, BypassByParameterPassesTheInputAndStillMeters)
{
    Settings settings = defaults();
    settings.values[kGateBypass] = 1.0f;
    auto kernel = makeKernel(settings);
    const StereoBuffer input = burstSignal();
    const StereoBuffer output = renderThroughKernel(*kernel, input);
    EXPECT_EQ(output.left, input.left);
    EXPECT_EQ(output.right, input.right);
    EXPECT_GT(kernel->getPeakValue1(), 0.1f);
    EXPECT_GT(kernel->getPeakValue2(), 0.1f);
}

TEST(GateKernel, HostBypassPassesTheInputAndHoldsTheMeters)
{
    auto kernel = makeKernel(defaults());
    const StereoBuffer input = burstSignal();
    // The first render sets the meters, so there are nonzero values to hold.
    renderThroughKernel(*kernel, input);
    const float peaks[2] = {kernel->getPeakValue1(), kernel->getPeakValue2()};
    const float reduction = kernel->getDynamicsValue1();
    ASSERT_GT(peaks[0], 0.0f);

    // Host bypass passes audio like the bypass parameter does, but it also freezes both peaks and
    // the reduction meter at their last values.
    kernel->setBypassed(true);
    const StereoBuffer output = renderThroughKernel(*kernel, input);
    EXPECT_EQ(output.left, input.left);
    EXPECT_EQ(output.right, input.right);
    EXPECT_EQ(kernel->getPeakValue1(), peaks[0]);
    EXPECT_EQ(kernel->getPeakValue2(), peaks[1]);
    EXPECT_EQ(kernel->getDynamicsValue1(), reduction);
}

TEST(GateKernel, AParameterEventTakesEffectExactlyAtItsFrame)
{
    Settings settings = defaults();
    settings.values[kGateThreshold] = 1.0f; // everything below the threshold: the gate acts on every frame
    auto kernel = makeKernel(settings);
    const StereoBuffer input = burstSignal();
    // The reference assumes the default key band is open and the default mode is 0, which is what
    // frames before the event must match.
    const StereoBuffer gated = renderThroughReference(settings, 0, true, input);

    ConsoleCapture console;
    // Clearing the sink lets drained lines reach the captured console.
    kernel->renderLog().setSink({});
    EventListBuilder events;
    // Bypass switches on at frame 100. Frames 0..99 must be gated and frames from 100 on must
    // equal the input, so a change applied even one frame early or late fails.
    events.parameter(100, kGateBypass, 1.0f);
    const StereoBuffer output = renderThroughKernel(*kernel, input, events.head());
    for (size_t i = 0; i < kFrames; ++i)
        ASSERT_EQ(output.left[i], i < 100 ? gated.left[i] : input.left[i]) << "frame " << i;
    // Frame 99 must differ from the input, otherwise the boundary check could not tell gated
    // frames from bypassed ones.
    EXPECT_NE(gated.left[99], input.left[99]);

    EXPECT_EQ(console.text(), "") << "nothing is printed on the render thread";
    // Draining off the render thread prints the event's line, with the bypass address 7 and its
    // value.
    kernel->renderLog().drain();
    EXPECT_EQ(console.text(), "unit received parameter : address:7, value:1.000000\n");
}

TEST(GateKernel, SettingAParameterPrintsItsLineAndReachesOnlyItsBlock)
{
    auto kernel = makeKernel(defaults());
    kernel->renderLog().setSink({});
    ConsoleCapture console;

    // Called outside rendering, setParameter prints its line at once and the slot reads back the
    // value.
    kernel->setParameter(kGateFinalLimiter, 1.0f);
    EXPECT_EQ(console.text(), "unit received parameter : address:11, value:1.000000\n");
    EXPECT_EQ(kernel->getParameter(kGateFinalLimiter), 1.0f);

    console.clear();
    // An address equal to the parameter count, and the largest unsigned address, lie outside the
    // table. Nothing is printed, and reading such an address gives 0.
    kernel->setParameter(YOX_Gate_Extension_DSPKernel::kParameterCount, 3.0f);
    kernel->setParameter(~0ull, 3.0f);
    EXPECT_EQ(console.text(), "");
    EXPECT_EQ(kernel->getParameter(YOX_Gate_Extension_DSPKernel::kParameterCount), 0.0f);

    kernel->setParameter(kGateAttack, 0.5f);
    kernel->setParameter(kGateMix, 0.25f);
    kernel->setParameter(kGateAudition, 1.0f);
    // The one-frame render applies the pending values to the gate. Attack ends up stored both as
    // the raw setting and as the coefficient Gate1::coefficientFor derives from it at 48 kHz.
    runOneFrame(*kernel);
    EXPECT_EQ(KernelTestAccess::gate(*kernel).g(1).getAttackSetting(), 0.5f);
    EXPECT_EQ(KernelTestAccess::gate(*kernel).g(1).settings().attack, Gate1::coefficientFor(0.5f, 48000.0f));
    EXPECT_EQ(KernelTestAccess::gate(*kernel).g(0).getMixSetting(), 0.25f);
    EXPECT_EQ(KernelTestAccess::gate(*kernel).g(1).getInvertSetting(), 1.0f);
    // Lines appear in the order the values were set.
    EXPECT_EQ(console.text(), "unit received parameter : address:0, value:0.500000\n"
                              "unit received parameter : address:5, value:0.250000\n"
                              "unit received parameter : address:8, value:1.000000\n");
}

TEST(GateKernel, NonFiniteParameterValuesAreIgnored)
{
    auto kernel = makeKernel(defaults());
    ConsoleCapture console;
    kernel->renderLog().setSink({});
    // NaN, +inf and -inf are each refused for a continuous slot and for the indexed mode slot. The
    // slots keep their defaults of 0.1 and 0, the gate keeps the 48 kHz coefficient for 0.1, and
    // nothing is printed.
    for (float bad : {NAN, INFINITY, -INFINITY})
    {
        kernel->setParameter(kGateAttack, bad);
        kernel->setParameter(kGateMode, bad);
    }
    EXPECT_EQ(kernel->getParameter(kGateAttack), 0.1f);
    EXPECT_EQ(kernel->getParameter(kGateMode), 0.0f);
    runOneFrame(*kernel);
    EXPECT_EQ(KernelTestAccess::gate(*kernel).g(0).settings().attack, Gate1::coefficientFor(0.1f, 48000.0f));
    EXPECT_EQ(console.text(), "");
}

TEST(GateKernel, TheFrameLimitNeverExceedsTheWorkBuffers)
{
    YOX_Gate_Extension_DSPKernel kernel;
    // A fresh kernel allows 4096 frames. Asking for 8192 is capped at 4096, while a smaller limit
    // such as 512 is taken as given.
    EXPECT_EQ(kernel.getMaximumFramesToRender(), 4096u);
    kernel.setMaximumFramesToRender(8192);
    EXPECT_EQ(kernel.getMaximumFramesToRender(), 4096u);
    kernel.setMaximumFramesToRender(512);
    EXPECT_EQ(kernel.getMaximumFramesToRender(), 512u);
}

TEST(GateKernel, ProcessHandlesAtMost4096FramesWhoeverCallsIt)
{
    Settings settings = defaults();
    settings.values[kGateMode] = 2.0f;          // mid/side: the gate's own buffer holds 4096 frames
    settings.values[kGateInputFilterHP] = 0.5f; // filtered key: so do the filter's
    auto kernel = makeKernel(settings);
    // 5000 frames of 0.25 go through in one call. Frames 0..4095 are processed and frames
    // 4096..4999 keep -7, so the kernel does not write past its 4096-frame work buffers even when
    // called directly.
    StereoBuffer input(5000, 0.25f);
    const StereoBuffer output = renderThroughKernel(*kernel, input);
    EXPECT_NE(output.left[4095], -7.0f);
    for (size_t i = 4096; i < 5000; ++i)
        ASSERT_EQ(output.left[i], -7.0f) << "frame " << i;
}

TEST(GateKernel, KeyBandSurvivesResetInSlotsAndFilter)
{
    Settings settings = defaults();
    settings.values[kGateInputFilterHP] = 0.5f;
    settings.values[kGateInputFilterLP] = 0.8f;
    auto kernel = makeKernel(settings);
    // Reset must keep the stored band edges and reapply them to the filter. The render must still
    // match a reference keyed through the 0.5..0.8 band.
    kernel->reset();
    EXPECT_EQ(kernel->getParameter(kGateInputFilterHP), 0.5f);
    EXPECT_EQ(kernel->getParameter(kGateInputFilterLP), 0.8f);

    const StereoBuffer input = burstSignal();
    const StereoBuffer output = renderThroughKernel(*kernel, input);
    const StereoBuffer expected = renderThroughReference(settings, 0, false, input);
    EXPECT_EQ(output.left, expected.left);
    EXPECT_EQ(output.right, expected.right);
}

TEST(GateKernel, ResetBeforeAnyKeyBandIsSetLeavesTheFilterOpen)
{
    // Every slot still 0: the key filter runs at the band it was built with until the reset opens
    // it to 0..1; slot 10 at 0 must not close it again.
    YOX_Gate_Extension_DSPKernel kernel;
    // A filter built the same way gives the cutoffs the kernel's filter has before any reset.
    BandSplitFilter3 built;
    EXPECT_EQ(KernelTestAccess::keyFilter(kernel).getLowPass(0).getCf(), built.getLowPass(0).getCf());
    EXPECT_EQ(KernelTestAccess::keyFilter(kernel).getHighPass(1).getCf(), built.getHighPass(1).getCf());

    kernel.reset();
    BandSplitFilter3 open;
    open.setCutoff1(0.0f);
    open.setCutoff2(1.0f);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(KernelTestAccess::keyFilter(kernel).getLowPass(c).getCf(), open.getLowPass(c).getCf())
            << "channel " << c;
        EXPECT_EQ(KernelTestAccess::keyFilter(kernel).getHighPass(c).getCf(), 1.0f) << "channel " << c;
    }
    // The open band has to differ from the built one; otherwise the checks above would pass even
    // if reset left the filter alone.
    EXPECT_NE(open.getLowPass(0).getCf(), built.getLowPass(0).getCf());
}

TEST(GateKernel, BufferCountsAndPointersAreCheckedBeforeUse)
{
    auto kernel = makeKernel(defaults());
    const StereoBuffer input = burstSignal();

    // A mono output list: channel 0 is copied, nothing is gated or metered, buffer 1 is not read.
    StereoBuffer mono(kFrames, -7.0f);
    // Declaring one buffer hides the right channel from the kernel while its memory stays in
    // place, so any write to it would replace the -7 fill.
    mono.list.mNumberBuffers = 1;
    kernel->setBuffers(&input.list, &mono.list);
    // process is called directly here, with no event handling around it.
    kernel->process(kFrames, 0);
    EXPECT_EQ(mono.left, input.left);
    EXPECT_EQ(mono.right, std::vector<float>(kFrames, -7.0f));
    EXPECT_EQ(kernel->getPeakValue1(), 0.0f);

    // A mono input list, a null list and a null data pointer: nothing crashes, nothing is gated.
    StereoBuffer monoInput = input;
    monoInput.list.mNumberBuffers = 1;
    StereoBuffer output(kFrames, -7.0f);
    kernel->setBuffers(&monoInput.list, &output.list);
    kernel->process(kFrames, 0);
    EXPECT_EQ(output.left, input.left);
    EXPECT_EQ(output.right, std::vector<float>(kFrames, -7.0f));

    kernel->setBuffers(nullptr, &output.list);
    kernel->process(kFrames, 0);
    // A null data pointer on the right output leaves a copy of the left channel only, and no
    // metering.
    StereoBuffer nullData(kFrames, -7.0f);
    nullData.list.mBuffers[1].mData = nullptr;
    kernel->setBuffers(&input.list, &nullData.list);
    kernel->process(kFrames, 0);
    EXPECT_EQ(nullData.left, input.left);
    EXPECT_EQ(kernel->getPeakValue1(), 0.0f);
}

TEST(GateKernel, AnythingButTwoChannelsIsCopiedUnmetered)
{
    auto kernel = makeKernel(defaults());
    // Reinitialising for one channel makes the kernel copy channel 0 unmetered, even though the
    // list still declares two buffers.
    kernel->init(1, 48000.0);
    const StereoBuffer input = burstSignal();
    const StereoBuffer output = renderThroughKernel(*kernel, input);
    EXPECT_EQ(output.left, input.left);
    EXPECT_EQ(output.right, std::vector<float>(kFrames, -7.0f));
    EXPECT_EQ(kernel->getPeakValue1(), 0.0f);
}

TEST(GateKernel, SampleRatesThatAreNotPositiveAndFiniteAreIgnored)
{
    auto kernel = makeKernel(defaults());
    // Zero, negative, NaN and infinite rates are refused through setSamplerate, as are 1e300 and
    // -1 through init, so the rate stays at 48 kHz.
    for (float bad : {0.0f, -44100.0f, NAN, INFINITY})
        kernel->setSamplerate(bad);
    kernel->init(2, 1e300);
    kernel->init(2, -1.0);
    EXPECT_EQ(kernel->getSamplerate(), 48000.0f);

    // A valid new rate is reported at once. The gate coefficients keep their 48 kHz values until
    // reset recomputes them; after that, attack 0.1 and release 0.5 use 44100.
    kernel->setSamplerate(44100.0f);
    EXPECT_EQ(kernel->getSamplerate(), 44100.0f);
    EXPECT_EQ(KernelTestAccess::gate(*kernel).g(0).settings().attack, Gate1::coefficientFor(0.1f, 48000.0f))
        << "no reset yet";
    kernel->reset();
    EXPECT_EQ(KernelTestAccess::gate(*kernel).g(0).settings().attack, Gate1::coefficientFor(0.1f, 44100.0f));
    EXPECT_EQ(KernelTestAccess::gate(*kernel).g(1).settings().release, Gate1::coefficientFor(0.5f, 44100.0f));
}

TEST(GateKernel, MidiIsDroppedUnlessThruIsOnThenPassedOnCable0WithoutRealTimeMessages)
{
    auto kernel = makeKernel(defaults());
    std::vector<std::string> sent;
    AUMIDIOutputEventBlock midiOut =
        [&sent](AUEventSampleTime time, uint8_t cable, NSInteger length, const uint8_t* bytes)
    {
        // Records each message as time/cable followed by its bytes, so whole sequences compare as
        // strings.
        std::string text = std::to_string(time) + "/" + std::to_string(cable) + ":";
        for (NSInteger i = 0; i < length; ++i)
            text += std::to_string(bytes[i]) + " ";
        sent.push_back(text);
        return noErr;
    };
    EventListBuilder events;
    // A note-on at frame 3, a 0xF8 real-time byte at frame 4 and a SysEx at frame 5.
    events.midi(3, 0x90, 60, 100).midi(4, 0xF8, 0, 0, 1).midi(5, 0xF0, 1, 2, 200, AURenderEventMIDISysEx);
    const StereoBuffer input(16, 0.0f);
    StereoBuffer output(16);
    kernel->setBuffers(&input.list, &output.list);

    kernel->processWithEvents(AudioTimeStamp{0}, 16, events.head(), midiOut);
    // With MIDI thru off, nothing is sent even though an output block is supplied.
    EXPECT_TRUE(sent.empty());

    // With thru on, the note-on and the SysEx go out on cable 0 at their own frame times, and the
    // 0xF8 byte is dropped.
    KernelTestAccess::setMidiThru(*kernel, true);
    kernel->processWithEvents(AudioTimeStamp{0}, 16, events.head(), midiOut);
    EXPECT_EQ(sent, (std::vector<std::string>{"3/0:144 60 100 ", "5/0:240 1 2 "}));
}

TEST(GateKernel, ContinuousSettingsFarOutsideTheirRangeActAsTheNearestEnd)
{
    struct Case
    {
        GateParameterAddress address;
        float value;
        float actsAs;
    };
    // Each case pairs a raw value with the end of 0..1 it should act as, for example 13.9 or 1e30
    // acting as 1 and negative values acting as 0. The render with the raw value must equal the
    // render with that end.
    const Case cases[] = {
        {kGateThreshold, 13.9f, 1.0f}, {kGateThreshold, 1e30f, 1.0f}, {kGateThreshold, -1e30f, 0.0f},
        {kGateAttack, 5.0f, 1.0f},     {kGateAttack, -5.0f, 0.0f},    {kGateRelease, 1e6f, 1.0f},
        {kGateRelease, -0.5f, 0.0f},   {kGateRatio, 50.0f, 1.0f},     {kGateRatio, -3.0f, 0.0f},
        {kGateGain, 1e30f, 1.0f},      {kGateGain, -2.0f, 0.0f},      {kGateMix, 1e30f, 1.0f},
        {kGateMix, -1e30f, 0.0f},      {kGateMix, 1.5f, 1.0f},
    };
    const StereoBuffer input = burstSignal();
    for (float mode : {0.0f, 1.0f, 2.0f, 3.0f})
    {
        for (const bool band : {false, true})
        {
            for (const Case& c : cases)
            {
                SCOPED_TRACE(std::string(gateParameter(c.address)->identifier) + " " +
                             std::to_string(c.value) + ", mode " + std::to_string(mode) +
                             (band ? ", band" : ", open"));
                Settings settings = defaults();
                settings.values[kGateMode] = mode;
                // A high-pass edge of 0.3 selects the filtered key, so clamping is checked on both
                // key paths.
                if (band)
                    settings.values[kGateInputFilterHP] = 0.3f;
                settings.values[c.address] = c.value;
                auto kernel = makeKernel(settings);
                // The slot keeps the raw value; clamping changes how it acts, not what
                // getParameter returns.
                EXPECT_EQ(kernel->getParameter(c.address), c.value) << "the slot keeps what was set";
                const StereoBuffer output = renderThroughKernel(*kernel, input);
                settings.values[c.address] = c.actsAs;
                const StereoBuffer expected = renderThroughKernel(*makeKernel(settings), input);
                ASSERT_EQ(output.left, expected.left);
                ASSERT_EQ(output.right, expected.right);
            }
        }
    }
}

TEST(GateKernel, KeyBandEdgesFarOutsideTheirRangeKeepTheOutputFinite)
{
    const StereoBuffer input = burstSignal();
    for (float mode : {0.0f, 1.0f, 2.0f, 3.0f})
    {
        for (GateParameterAddress edge : {kGateInputFilterHP, kGateInputFilterLP})
        {
            // Edges far beyond both ends of 0..1 must not drive the key filter to NaN or infinity
            // in any mode. No particular output is required beyond being finite.
            for (float value : {1e30f, -1e30f, 2.0f, -0.5f})
            {
                Settings settings = defaults();
                settings.values[kGateMode] = mode;
                settings.values[edge] = value;
                auto kernel = makeKernel(settings);
                EXPECT_EQ(kernel->getParameter(edge), value);
                const StereoBuffer output = renderThroughKernel(*kernel, input);
                for (size_t i = 0; i < kFrames; ++i)
                    ASSERT_TRUE(std::isfinite(output.left[i]) && std::isfinite(output.right[i]))
                        << "mode " << mode << ", edge " << edge << " at " << value << ", frame " << i;
            }
        }
    }
}

TEST(GateKernel, AKernelOnItsOwnPrintsItsLinesThroughALogMadeOffTheRenderThread)
{
    ConsoleCapture console;
    {
        YOX_Gate_Extension_DSPKernel kernel;
        kernel.setParameter(kGateFinalLimiter, 1.0f); // before init: printed at once
        EXPECT_EQ(console.text(), "unit received parameter : address:11, value:1.000000\n");
    }
    console.clear();
    YOX_Gate_Extension_DSPKernel kernel;
    kernel.init(2, 48000.0); // the log the render thread posts to exists from here on
    EventListBuilder events;
    events.parameter(100, kGateBypass, 1.0f);
    // The bypass event at frame 100 produces a line during rendering, and that line waits in the
    // log until drain is called.
    renderThroughKernel(kernel, burstSignal(), events.head());
    EXPECT_EQ(console.text(), "") << "nothing is printed on the render thread";
    kernel.renderLog().drain();
    EXPECT_EQ(console.text(), "unit received parameter : address:7, value:1.000000\n");
}
