// Render resources and the render callback: kernel first, then the wrapped limiter in place on the
// host's list while the final limiter is exactly 1.0; statuses; the pull-input callback.

#include "UnitFixture.h"

#include "kernel/GateParameters.h"
#include "tests/support/EventListBuilder.h"
#include "tests/support/FakeHost.h"
#include "tests/support/KernelTestAccess.h"
#include "tests/support/SignalGenerator.h"
#include "tests/support/StereoBuffer.h"

#include "platform/audio/AudioUnitParameterHandle.h"
#include "platform/audio/PeakLimiterUnit.h"
#include "platform/audio/RenderLog.h"

#include <algorithm>
#include <cmath>

namespace
{

using namespace platform;
using yoxtest::FakeHost;
using yoxtest::StereoBuffer;

// The default block length. Each render() call advances sampleTime by the frames it renders, so
// successive default calls start at 0, 512, 1024 and so on.
constexpr AUAudioFrameCount kFrames = 512;
constexpr double kRate = 44100.0;

// The largest absolute sample value, or 0 for an empty vector.
float peakOf(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (const float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

// Fixture that drives the unit's render block with contiguous timestamps and a fake host pull.
class Render : public yoxtest::UnitFixture
{
protected:
    // Allocates at the wrapped unit's rate (44100 Hz by default); returns the lines printed.
    std::string allocate()
    {
        AudioUnitError error;
        EXPECT_TRUE(unit->allocateRenderResources(&error)) << error.message;
        // Captures and clears everything allocation printed, before the render-block getter below
        // adds its own line.
        const std::string printed = lines();
        unit->renderBlock(); // its MIDI output getter line
        // Discards the getter's line, so later tests see only what their own calls print.
        lines();
        return printed;
    }
    AUAudioUnitStatus render(StereoBuffer& out, AUAudioFrameCount frames = kFrames, NSInteger bus = 0,
                             const AURenderEvent* events = nullptr)
    {
        // The timestamp is taken before sampleTime advances. Tests that build a matching timestamp
        // from sampleTime before calling render() therefore line up with this call.
        AudioTimeStamp time{sampleTime};
        sampleTime += frames;
        AudioUnitRenderActionFlags flags = 0;
        // The block is fetched fresh each time, and the fixture's pull member is passed in. Tests
        // can replace pull with a wrapper or an empty callback.
        return unit->renderBlock()(&flags, &time, frames, bus, &out.list, events, pull);
    }
    void setLimiter(float value)
    {
        // The limiter stage runs only when this parameter is exactly 1.0, as
        // TheLimiterRunsOnlyAtExactlyOne checks.
        unit->parameterTree()->parameterWithAddress(kGateFinalLimiter)->setValue(value);
    }

    // Loud enough that the ungated, unlimited output peaks above 1.5, which the tests use to tell
    // limited output from unlimited output.
    FakeHost host{yoxtest::SignalGenerator::sine(4410, 441.0, kRate, 4.0f),
                  yoxtest::SignalGenerator::sine(4410, 441.0, kRate, 4.0f, 1.0)};
    // A member rather than a local, so a test can swap it before calling render().
    AURenderPullInputBlock pull = host.pullBlock();
    double sampleTime = 0.0;
};

TEST_F(Render, AllocationLogsEveryStepAndBringsTheKernelToTheHostsRate)
{
    const std::string printed = allocate();
    EXPECT_EQ(unit->adapter()->getSamplerate(), 44100.0f);
    EXPECT_TRUE(unit->renderResourcesAllocated());
    const std::string expectedTail = "AUExtension: The property 'musicalContextBlock' is NOT defined.";
    const std::vector<std::string> inOrder{
        "AUExtension::allocateRenderResources()\n",
        "AUExtension::outputBusses: 1\n",
        "AUExtension: WARNING: The property 'musicalContextBlock' is NOT defined.\n",
        "AUExtension: WARNING: The property 'transportStateBlock' is NOT defined.\n",
        "AUExtension: WARNING: The property 'scheduleMIDIEventBlock' is NOT defined.\n",
        "AUExtension::midiOutputEventBlock (get) \nAUExtension::midiOutputEventBlock (get) \n"
        "AUExtension: WARNING: The property 'midiOutputEventBlock' is NOT defined.\n",
        "AUExtension: Native wrapped unit input samplerate (prior): 44100.0.\n",
        "AUExtension: Native wrapped unit output samplerate (prior): 44100.0.\n",
        "AUExtension::outputBusses: 1\n",
        "AUExtension: New wrapped unit input samplerate: 44100.0.\n",
        "AUExtension: New wrapped unit output samplerate: 44100.0.\n",
    };
    // Each expected line must be found at or after the end of the previous match, which enforces
    // the order. The check at the end then makes sure nothing follows the last line.
    size_t at = 0;
    for (const std::string& line : inOrder)
    {
        const size_t found = printed.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in\n" << printed;
        at = found + line.size();
    }
    EXPECT_EQ(at, printed.size()) << printed;

    // The limiter's settings after clamping, in the wrapper and in the limiter itself.
    EXPECT_EQ(unit->effect().attackTime(), 0.03);
    EXPECT_EQ(unit->effect().decayTime(), 0.06);
    EXPECT_EQ(unit->effect().preGain(), -0.01);
    // Reads parameters 0, 1 and 2 straight from the internal unit, to confirm that the wrapper
    // pushed the same three values down to it.
    const AudioUnit handle = unit->effect().internalEffect()->audioUnit();
    float value = 0.0f;
    ASSERT_EQ(AudioUnitGetParameter(handle, 0, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ(value, 0.03f);
    ASSERT_EQ(AudioUnitGetParameter(handle, 1, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ(value, 0.06f);
    ASSERT_EQ(AudioUnitGetParameter(handle, 2, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ(value, -0.01f);

    // Deallocating and allocating again repeats every line.
    unit->deallocateRenderResources();
    // Deallocation prints exactly one line, and a second allocation prints the same text as the
    // first.
    EXPECT_EQ(lines(), "AUExtension::deallocateRenderResources()\n");
    EXPECT_EQ(allocate(), printed);
}

TEST_F(Render, AHostCallbackThatIsThereIsReported)
{
    // With the transport-state callback set before allocation, its line changes from a warning to
    // "is defined", while the others stay warnings.
    unit->setTransportStateBlock([](AUHostTransportStateFlags*, double*, double*, double*) { return true; });
    const std::string printed = allocate();
    EXPECT_NE(printed.find("AUExtension: The property 'transportStateBlock' is defined.\n"),
              std::string::npos);
    EXPECT_NE(printed.find("AUExtension: WARNING: The property 'musicalContextBlock' is NOT defined.\n"),
              std::string::npos);
}

TEST_F(Render, AFormatTheWrappedInputRefusesIsReportedAndAllocationGoesOn)
{
    const auto input = unit->wrapped()->inputBusses()->objectAtIndexedSubscript(0);
    // Limiting the wrapped input to one channel makes the stereo format unsettable there.
    // Allocation logs a warning but still succeeds.
    input->setMaximumChannelCount(1);
    const std::string printed = allocate();
    EXPECT_NE(printed.find("AUExtension: WARNING: The format could not be set to the wrapped unit: "),
              std::string::npos)
        << printed;
    EXPECT_TRUE(unit->renderResourcesAllocated());
}

TEST_F(Render, AFailingWrappedAllocationFailsAndLeavesTheLimiterSettingsAlone)
{
    // The input refuses the new format, so input and output end at different rates.
    unit->wrapped()->inputBusses()->objectAtIndexedSubscript(0)->setMaximumChannelCount(1);
    // With the output at 48000 Hz and the input unable to follow, the two rates differ. Allocation
    // then fails with kAudioUnitErr_FormatNotSupported.
    ASSERT_TRUE(
        unit->wrapped()->outputBusses()->objectAtIndexedSubscript(0)->setFormat(AVAudioFormat(48000.0, 2)));
    AudioUnitError error;
    EXPECT_FALSE(unit->allocateRenderResources(&error));
    EXPECT_EQ(error.code, kAudioUnitErr_FormatNotSupported);
    EXPECT_FALSE(unit->renderResourcesAllocated());
    // The attack time is still the unallocated 0.012, not the 0.03 a successful allocation sets.
    EXPECT_EQ(unit->effect().attackTime(), 0.012);
    StereoBuffer out(kFrames, 7.0f);
    // An unallocated unit returns Uninitialized and leaves the 7.0-filled buffer as it was.
    EXPECT_EQ(render(out), kAudioUnitErr_Uninitialized);
    EXPECT_EQ(out.left, std::vector<float>(kFrames, 7.0f));
}

TEST_F(Render, AHostFormatThatIsNotStereoIsRefused)
{
    ASSERT_TRUE(
        unit->wrapped()->outputBusses()->objectAtIndexedSubscript(0)->setFormat(AVAudioFormat(kRate, 1)));
    AudioUnitError error;
    // Clears earlier output, so the comparison below sees only this allocation's request line and
    // its error line.
    lines();
    EXPECT_FALSE(unit->allocateRenderResources(&error));
    EXPECT_EQ(error.code, kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(error.message, "The plug-in renders 2 channels; the output format has 1.");
    EXPECT_EQ(lines(), "AUExtension::allocateRenderResources()\n"
                       "AUExtension::ERROR: The plug-in renders 2 channels; the output format has 1.\n");
}

TEST_F(Render, ErrorStatusesTouchNothing)
{
    StereoBuffer before(kFrames, 7.0f);
    StereoBuffer out(kFrames, 7.0f);
    // Each of the statuses below is returned before the host is pulled, which keeps host.calls at
    // 0.
    EXPECT_EQ(render(out), kAudioUnitErr_Uninitialized) << "before allocation";
    EXPECT_EQ(host.calls, 0);
    allocate();

    // Bus 1 has no connection.
    EXPECT_EQ(render(out, kFrames, 1), kAudioUnitErr_NoConnection);
    StereoBuffer mono(kFrames, 7.0f);
    // A list with only one buffer is refused as a format error.
    mono.list.mNumberBuffers = 1;
    EXPECT_EQ(render(mono), kAudioUnitErr_FormatNotSupported);
    StereoBuffer shortList(kFrames, 7.0f);
    // A second buffer one frame short is also refused: (512 - 1) * 4 = 2044 bytes instead of 2048.
    shortList.list.mBuffers[1].mDataByteSize = (kFrames - 1) * sizeof(float);
    EXPECT_EQ(render(shortList), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(host.calls, 0);
    for (const StereoBuffer* buffer : {&out, &mono, &shortList})
    {
        EXPECT_EQ(buffer->left, before.left);
        EXPECT_EQ(buffer->right, before.right);
    }
    // The refused calls also leave the buffer pointers as they were.
    EXPECT_EQ(out.list.mBuffers[0].mData, out.left.data());
    EXPECT_EQ(lines(), "") << "none of these reached the kernel";
}

TEST_F(Render, AKernelFailureSkipsTheLimiterAndIsReturnedWhateverParameter11Says)
{
    // Raising the unit's frame limit to 8192 means the refusal of 5000 frames comes from the
    // kernel, as its log line shows.
    unit->setMaximumFramesToRender(8192);
    allocate();
    // Runs with the limiter off and on, to show that a kernel failure returns before the limiter
    // stage either way.
    for (const float limiter : {0.0f, 1.0f})
    {
        SCOPED_TRACE(limiter);
        setLimiter(limiter);
        lines();
        StereoBuffer out(5000, 7.0f);
        EXPECT_EQ(render(out, 5000), kAudioUnitErr_TooManyFramesToProcess);
        EXPECT_EQ(out.left, std::vector<float>(5000, 7.0f));
        EXPECT_EQ(count(lines(), "AUExtension::ERROR: We have a problem with the kernel! -10874\n"), 1);

        // A failing host pull becomes the render result and is logged once. The status is reset
        // afterwards so the next iteration starts clean.
        host.status = -1234;
        StereoBuffer small(kFrames, 7.0f);
        EXPECT_EQ(render(small), -1234);
        EXPECT_EQ(count(lines(), "AUExtension::ERROR: We have a problem with the kernel! -1234\n"), 1);
        host.status = noErr;
    }
}

TEST_F(Render, TheLimiterRunsOnlyAtExactlyOne)
{
    allocate();
    struct Case
    {
        float parameter;
        bool limited;
    };
    // 0.999 still renders unlimited: the limiter stage runs only at exactly 1.0.
    for (const Case c : {Case{0.0f, false}, Case{0.999f, false}, Case{1.0f, true}})
    {
        SCOPED_TRACE(c.parameter);
        setLimiter(c.parameter);
        lines();
        float peak = 0.0f;
        // Eight blocks are 4096 frames, well past the 1323-frame delay the limiter adds.
        for (int block = 0; block < 8; ++block)
        {
            StereoBuffer out(kFrames);
            ASSERT_EQ(render(out), noErr);
            peak = std::max({peak, peakOf(out.left), peakOf(out.right)});
        }
        if (c.limited)
            EXPECT_LE(peak, 1.0f);
        else
            EXPECT_GT(peak, 1.5f) << "the gate passes the loud sine through";
        // When limiting, the reported latency is 1323 / 44100 = 0.03 s. Without it, the latency is
        // zero.
        EXPECT_EQ(unit->latency(), c.limited ? 1323.0 / kRate : 0.0);
    }
    // Changing this parameter and rendering print nothing.
    EXPECT_EQ(lines(), "");
}

TEST_F(Render, BelowTheCeilingTheLimiterOnlyDelaysAndTrims)
{
    // Two units side by side on a quiet signal: with the limiter, the gate's output comes out
    // delayed by the look-ahead and scaled by the -0.01 dB pre-gain.
    FakeHost quiet(yoxtest::SignalGenerator::noise(8192, 7, 0.3f),
                   yoxtest::SignalGenerator::noise(8192, 8, 0.3f));
    // A second unit with the limiter switched off serves as the unlimited baseline. The fixture's
    // unit keeps its default setting.
    auto other = YOX_Gate_Extension_AudioUnit::create(YOX_Gate_Extension_AudioUnit::kComponentDescription, 0);
    // Allocated directly rather than through allocate(), so the allocation lines stay in the log
    // until lines() at the end.
    ASSERT_TRUE(unit->allocateRenderResources());
    ASSERT_TRUE(other->allocateRenderResources());
    other->parameterTree()->parameterWithAddress(kGateFinalLimiter)->setValue(0.0f);
    // Same seeds and level as quiet, so both units receive identical input.
    FakeHost quiet2(yoxtest::SignalGenerator::noise(8192, 7, 0.3f),
                    yoxtest::SignalGenerator::noise(8192, 8, 0.3f));
    std::vector<float> limited, plain;
    for (int block = 0; block < 8; ++block)
    {
        AudioTimeStamp time{double(block) * kFrames};
        AudioUnitRenderActionFlags flags = 0;
        StereoBuffer a(kFrames), b(kFrames);
        ASSERT_EQ(unit->renderBlock()(&flags, &time, kFrames, 0, &a.list, nullptr, quiet.pullBlock()), noErr);
        ASSERT_EQ(other->renderBlock()(&flags, &time, kFrames, 0, &b.list, nullptr, quiet2.pullBlock()),
                  noErr);
        limited.insert(limited.end(), a.left.begin(), a.left.end());
        plain.insert(plain.end(), b.left.begin(), b.left.end());
    }
    // trim = 10^(-0.01 / 20), about 0.99885: the -0.01 dB pre-gain as a linear factor.
    const size_t lookAhead = 1323;
    const double trim = std::pow(10.0, -0.01 / 20.0);
    // Makes sure the baseline is not silent, so the comparison below means something.
    ASSERT_GT(peakOf(plain), 0.01f);
    for (size_t n = 0; n < lookAhead; ++n)
        ASSERT_EQ(limited[n], 0.0f) << n;
    // The pre-gain set at allocation ramps in across the first call.
    for (size_t n = kFrames; n + lookAhead < limited.size(); ++n)
        ASSERT_NEAR(limited[n + lookAhead], plain[n] * trim, 1e-6) << n;
    lines();
}

TEST_F(Render, AfterAllocationTheGateRunsAsIfMadeAtTheHostsRate)
{
    allocate();
    // Both the unit and the reference run without the limiter, so the gate output can be compared
    // bit for bit.
    setLimiter(0.0f);
    // A kernel set up at 44100 Hz from the start, with the same parameter values.
    const auto reference = YOX_Gate_ExtensionDSPKernelAdapter::create();
    reference->allocateRenderResources();
    // A stereo kernel at 44100 Hz from the start. All kGateParameterCount values are then copied
    // over from the unit.
    reference->kernel().init(2, kRate);
    for (int32_t address = 0; address < static_cast<int32_t>(kGateParameterCount); ++address)
        reference->setParameterEx(address, unit->getParameter(address));
    FakeHost referenceHost(yoxtest::SignalGenerator::sine(4410, 441.0, kRate, 4.0f),
                           yoxtest::SignalGenerator::sine(4410, 441.0, kRate, 4.0f, 1.0));
    const auto referencePull = referenceHost.pullBlock();
    for (int block = 0; block < 6; ++block)
    {
        // Built from sampleTime before render() advances it, so the reference and the unit see the
        // same timestamp for each block.
        AudioTimeStamp time{sampleTime};
        StereoBuffer out(kFrames), expected(kFrames);
        AudioUnitRenderActionFlags flags = 0;
        ASSERT_EQ(reference->render(&flags, time, kFrames, 0, &expected.list, nullptr, referencePull), noErr);
        ASSERT_EQ(render(out), noErr);
        // Exact equality: allocating at the host's rate must leave no trace in the output.
        ASSERT_EQ(out.left, expected.left) << block;
        ASSERT_EQ(out.right, expected.right) << block;
    }
    lines();
}

TEST_F(Render, NullOutputBuffersComeBackPointingAtTheGatedAndLimitedInput)
{
    allocate();
    StereoBuffer out(kFrames);
    out.list.mBuffers[0].mData = nullptr;
    out.list.mBuffers[1].mData = nullptr;
    float peak = 0.0f;
    for (int block = 0; block < 4; ++block)
    {
        // Cleared again every block, because the previous render left pointers into the unit's own
        // memory.
        out.list.mBuffers[0].mData = nullptr;
        out.list.mBuffers[1].mData = nullptr;
        ASSERT_EQ(render(out), noErr);
        ASSERT_NE(out.list.mBuffers[0].mData, nullptr);
        // The unit supplies its own buffer rather than the StereoBuffer's storage.
        EXPECT_NE(out.list.mBuffers[0].mData, out.left.data());
        const float* left = static_cast<const float*>(out.list.mBuffers[0].mData);
        for (AUAudioFrameCount i = 0; i < kFrames; ++i)
            peak = std::max(peak, std::fabs(left[i]));
    }
    // Above 0.5 shows the loud sine came through. At most 1.0 shows the default setting limited
    // it.
    EXPECT_GT(peak, 0.5f);
    EXPECT_LE(peak, 1.0f);
}

TEST_F(Render, ALimiterFailureAfterAGoodKernelIsLoggedAndAnsweredWithZero)
{
    allocate();
    // Deallocating only the wrapped limiter makes its stage fail, while the kernel still succeeds.
    unit->wrapped()->deallocateRenderResources();
    StereoBuffer out(kFrames);
    // The call still succeeds and returns the gate output without limiting. The limiter error
    // appears only in the log.
    EXPECT_EQ(render(out), noErr);
    EXPECT_GT(peakOf(out.left), 1.5f) << "the gated audio, unlimited";
    EXPECT_EQ(lines(), "AUExtension::ERROR: We have a problem with the wrapped unit! -10867\n");
}

TEST_F(Render, ThePullCallbackPointsTheListAtTheRenderCallsOutputOnly)
{
    const auto pullInput = unit->renderPullInputBlock();
    AudioBufferList list{};
    list.mNumberBuffers = 2;
    // Distinctive markers (3 channels, 12 bytes, data pointing at the list itself), so any rewrite
    // by pullInput shows up in unchanged().
    list.mBuffers[0] = {3, 12, &list};
    const AudioBufferList before = list;
    const auto unchanged = [&before](const AudioBufferList& l)
    {
        return l.mNumberBuffers == before.mNumberBuffers && l.mBuffers[0].mData == before.mBuffers[0].mData &&
               l.mBuffers[0].mNumberChannels == 3 && l.mBuffers[0].mDataByteSize == 12 &&
               l.mBuffers[1].mData == nullptr;
    };
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp time{};
    EXPECT_EQ(pullInput(&flags, &time, kFrames, 0, &list), noErr);
    EXPECT_TRUE(unchanged(list)) << "before any render call";

    // During a render call (the host's pull runs inside it) the list follows the call's output.
    allocate();
    StereoBuffer out(kFrames);
    AudioBufferList stereo{};
    stereo.mNumberBuffers = 2;
    AudioBufferList single{};
    single.mNumberBuffers = 1;
    const auto hostPull = host.pullBlock();
    // Calls pullInput with a two-buffer list and a one-buffer list from inside the render call,
    // then forwards to the host's pull. The tests below inspect stereo and single after the call.
    pull = [&](AudioUnitRenderActionFlags* f, const AudioTimeStamp* t, AUAudioFrameCount frames,
               NSInteger bus, AudioBufferList* input)
    {
        pullInput(&flags, &time, frames, 0, &stereo);
        pullInput(&flags, &time, frames, 0, &single);
        return hostPull(f, t, frames, bus, input);
    };
    ASSERT_EQ(render(out), noErr);
    // Inside the call, the two-buffer list receives the output buffers' pointers, sizes and
    // channel counts.
    for (uint32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(stereo.mBuffers[i].mData, out.list.mBuffers[i].mData);
        EXPECT_EQ(stereo.mBuffers[i].mDataByteSize, out.list.mBuffers[i].mDataByteSize);
        EXPECT_EQ(stereo.mBuffers[i].mNumberChannels, out.list.mBuffers[i].mNumberChannels);
    }
    // The one-buffer list keeps its count of 1 and receives only the first output buffer.
    EXPECT_EQ(single.mNumberBuffers, 1u);
    EXPECT_EQ(single.mBuffers[0].mData, out.list.mBuffers[0].mData);
    EXPECT_EQ(single.mBuffers[1].mData, nullptr);

    // After the call (and after a refused one) the output list is no longer reachable.
    EXPECT_EQ(pullInput(&flags, &time, kFrames, 0, &list), noErr);
    EXPECT_TRUE(unchanged(list));
    // A render refused for bus 1 also leaves nothing for pullInput to point at.
    render(out, kFrames, 1);
    EXPECT_EQ(pullInput(&flags, &time, kFrames, 0, &list), noErr);
    EXPECT_TRUE(unchanged(list));
}

TEST_F(Render, AutomationEventsReachTheKernel)
{
    allocate();
    yoxtest::EventListBuilder events;
    // The event lands 100 frames into the next 512-frame block. Address 3 is kGateRatio, as the
    // log line below shows.
    events.parameter(static_cast<AUEventSampleTime>(sampleTime) + 100, kGateRatio, 0.125f);
    StereoBuffer out(kFrames);
    ASSERT_EQ(render(out, kFrames, 0, events.head()), noErr);
    EXPECT_EQ(unit->getParameter(kGateRatio), 0.125f);
    // The value reaches both the kernel and the parameter tree.
    EXPECT_EQ(unit->parameterTree()->parameterWithAddress(kGateRatio)->value(), 0.125f);
    EXPECT_NE(lines().find("unit received parameter : address:3, value:0.125000\n"), std::string::npos);
}

TEST_F(Render, MidiLeavesThroughTheCallbackTheBlockCapturedWithOrWithoutAPull)
{
    int captured = 0;
    int assignedLater = 0;
    const auto counting = [](int& count)
    {
        return AUMIDIOutputEventBlock(
            [&count](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*)
            {
                ++count;
                return noErr;
            });
    };
    unit->setMIDIOutputEventBlock(counting(captured));
    allocate(); // makes the render block, which captures the callback of this moment
    unit->setMIDIOutputEventBlock(counting(assignedLater));
    // Enables MIDI thru on the kernel, so an incoming note-on is sent to the MIDI output callback.
    KernelTestAccess::setMidiThru(unit->adapter()->kernel(), true);

    for (const bool pulled : {true, false})
    {
        // The second pass removes the pull callback, showing that MIDI still goes out on a render
        // with no pulled input.
        if (!pulled)
            pull = AURenderPullInputBlock();
        yoxtest::EventListBuilder events;
        // Note-on (status 0x90), note 60, velocity 100, 10 frames into the block.
        events.midi(static_cast<AUEventSampleTime>(sampleTime) + 10, 0x90, 60, 100);
        StereoBuffer out(kFrames);
        const int before = captured;
        ASSERT_EQ(render(out, kFrames, 0, events.head()), noErr);
        EXPECT_EQ(captured, before + 1) << (pulled ? "pulled" : "without a pull");
        // The callback set after allocation never fires: only the one captured by the render block
        // does.
        EXPECT_EQ(assignedLater, 0) << (pulled ? "pulled" : "without a pull");
    }
    lines();
}

TEST_F(Render, LinesTheRenderThreadCouldNotRecordAreCountedAndReportedOnce)
{
    allocate();
    // The log keeps one slot free, so room is kCapacity - 1 lines. The 45 calls beyond it
    // overflow.
    const int room = static_cast<int>(platform::RenderLog::kCapacity) - 1;
    const int calls = room + 45;
    // 4097 frames are refused on every call, and each refusal posts one kernel error line.
    StereoBuffer out(4097);
    for (int call = 0; call < calls; ++call)
        ASSERT_EQ(render(out, 4097), kAudioUnitErr_TooManyFramesToProcess);
    const std::string printed = lines();
    EXPECT_EQ(count(printed, "AUExtension::ERROR: We have a problem with the kernel! -10874\n"), room);
    EXPECT_EQ(count(printed, "AUExtension: WARNING: 45 lines of the render thread's log were dropped (it was "
                             "full).\n"),
              1)
        << printed;
    // The drop count is reported once and then reset.
    EXPECT_EQ(lines(), "") << "reported once";
}

TEST_F(Render, TheKernelTheUnitAndTheLimiterPostToOneLogPrintedInTheOrderOfTheirLines)
{
    auto* const limiter = dynamic_cast<PeakLimiterUnit*>(unit->wrapped().get());
    ASSERT_NE(limiter, nullptr);
    // The kernel, the unit and the limiter all post to the same RenderLog object.
    EXPECT_EQ(&unit->adapter()->kernel().renderLog(), &unit->renderLog());
    EXPECT_EQ(&limiter->renderLog(), &unit->renderLog());
    allocate();
    // The log cannot be replaced while render resources are allocated.
    EXPECT_FALSE(limiter->shareRenderLog(platform::RenderLog::make())) << "not while allocated";
    setLimiter(1.0f);
    lines();

    StereoBuffer out(kFrames);
    ASSERT_EQ(render(out), noErr);
    // The first render ended at 512, so the next call starts at 10512 and the limiter reports the
    // jump.
    sampleTime += 10000; // the limiter sees the sample time jump
    yoxtest::EventListBuilder events;
    events.parameter(static_cast<AUEventSampleTime>(sampleTime) + 3, kGateMix, 0.5f);
    ASSERT_EQ(render(out, kFrames, 0, events.head()), noErr);
    StereoBuffer tooLong(4097);
    ASSERT_EQ(render(tooLong, 4097), kAudioUnitErr_TooManyFramesToProcess);
    // The kernel's parameter line comes before the limiter's jump line because the kernel runs
    // first in the same call. The 4097-frame refusal comes last.
    EXPECT_EQ(lineList(),
              (std::vector<std::string>{
                  "unit received parameter : address:5, value:0.500000",
                  "PeakLimiter: the sample time jumped from 512 to 10512; the limiter starts again "
                  "from silence.",
                  "AUExtension::ERROR: We have a problem with the kernel! -10874",
              }));
}

TEST_F(Render, ResetReachesBothStages)
{
    allocate();
    // Reset prints one line for the whole unit, with both stages reset.
    unit->reset();
    EXPECT_EQ(lines(), "AUExtension::reset()\n");
}

} // namespace
