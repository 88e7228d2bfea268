/*
 * Tests the adapter between a host and the gate kernel. It checks frame counts and buffer sizes,
 * pulls input on bus 0, and renders either into separate outputs or in place by pointing null
 * outputs at its own input buffer. It also passes parameters, bypass and MIDI output through to
 * the kernel. Each test pairs an adapter from makeAdapter, usually already allocated, with a
 * FakeHost whose pull block supplies a known source and records how it was called. Failure cases
 * check that no pull was made, outputs still hold kCanary and the meters did not move.
 */
#include "kernel/GateParameters.h"
#include "kernel/YOX_Gate_ExtensionDSPKernelAdapter.h"
#include "tests/support/EventListBuilder.h"
#include "tests/support/FakeHost.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/KernelTestAccess.h"
#include "tests/support/SignalGenerator.h"
#include "tests/support/StereoBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace platform;
using yoxtest::EventListBuilder;
using yoxtest::FakeHost;
using yoxtest::makeAdapter;
using yoxtest::makeHost;
using yoxtest::SignalGenerator;
using yoxtest::StereoBuffer;

namespace
{

// Fill value for output buffers; a sample still equal to it was never written by the adapter.
constexpr float kCanary = -7.0f;

// An output list whose buffers are all null: the adapter renders in place in its input buffer.
AudioBufferList nullOutputs(uint32_t count = 2)
{
    AudioBufferList list;
    list.mNumberBuffers = count;
    return list;
}

// Copies the first frames floats from a buffer, so the caller must know the buffer holds that
// many.
std::vector<float> samples(const AudioBuffer& buffer, size_t frames)
{
    const float* data = static_cast<const float*>(buffer.mData);
    return std::vector<float>(data, data + frames);
}

AUAudioUnitStatus render(YOX_Gate_ExtensionDSPKernelAdapter& adapter, AudioBufferList* output,
                         AUAudioFrameCount frames, const AURenderPullInputBlock& pull, double time = 0.0,
                         const AURenderEvent* events = nullptr)
{
    // Nonzero caller flags let the pull test show that the adapter hands the pull its own cleared
    // flags rather than these.
    AudioUnitRenderActionFlags flags = 0x10;
    return adapter.render(&flags, AudioTimeStamp{time}, frames, 0, output, events, pull);
}

} // namespace

TEST(KernelAdapter, RefusesMoreFramesThanTheLimitBeforeTouchingAnything)
{
    struct Case
    {
        const char* name;
        AUAudioFrameCount limitBeforeAllocation;
        AUAudioFrameCount limitAfterAllocation;
        AUAudioFrameCount frames;
        AUAudioUnitStatus expected;
    };
    // The limit in force is the smallest of the requested limit, 4096 and the buffer sized at
    // allocation. Asking for 8192 still refuses 5000. Raising 256 to 4096 after allocation still
    // refuses 257, while exactly 256 passes.
    const Case cases[] = {
        {"4096 frames at the default limit", 4096, 4096, 4096, noErr},
        {"4097 frames at the default limit", 4096, 4096, 4097, kAudioUnitErr_TooManyFramesToProcess},
        {"8192 asked for stays 4096", 8192, 8192, 5000, kAudioUnitErr_TooManyFramesToProcess},
        {"a lower limit after allocation", 4096, 512, 513, kAudioUnitErr_TooManyFramesToProcess},
        {"a higher limit after allocation stops at the buffer", 256, 4096, 257,
         kAudioUnitErr_TooManyFramesToProcess},
        {"exactly the allocated buffer", 256, 4096, 256, noErr},
    };
    for (const Case& c : cases)
    {
        auto adapter = makeAdapter(false);
        adapter->setMaximumFramesToRender(c.limitBeforeAllocation);
        adapter->allocateRenderResources();
        adapter->setMaximumFramesToRender(c.limitAfterAllocation);
        auto host = makeHost();
        StereoBuffer output(8192, kCanary);
        EXPECT_EQ(render(*adapter, &output.list, c.frames, host->pullBlock()), c.expected) << c.name;
        // A refused call must return before pulling or writing: the host saw no call and both
        // channels still hold the canary.
        if (c.expected != noErr)
        {
            EXPECT_EQ(host->calls, 0) << c.name;
            EXPECT_EQ(output.left, std::vector<float>(8192, kCanary)) << c.name;
            EXPECT_EQ(output.right, std::vector<float>(8192, kCanary)) << c.name;
        }
    }
}

TEST(KernelAdapter, RendersIntoSeparateBuffersAndInPlaceAlike)
{
    auto separate = makeAdapter();
    auto inPlace = makeAdapter();
    auto hostA = makeHost();
    auto hostB = makeHost();
    const auto pullA = hostA->pullBlock();
    const auto pullB = hostB->pullBlock();
    // Both adapters get the same source and timestamps, so their audio must agree over all 8
    // blocks.
    for (int block = 0; block < 8; ++block)
    {
        StereoBuffer output(512, kCanary);
        ASSERT_EQ(render(*separate, &output.list, 512, pullA, block * 512.0), noErr);
        AudioBufferList nulls = nullOutputs();
        ASSERT_EQ(render(*inPlace, &nulls, 512, pullB, block * 512.0), noErr);

        // Null outputs now point at the input buffer, which holds the gated audio.
        EXPECT_NE(nulls.mBuffers[0].mData, nullptr);
        // 512 frames of 4-byte floats.
        EXPECT_EQ(nulls.mBuffers[0].mDataByteSize, 512u * 4u);
        EXPECT_EQ(samples(nulls.mBuffers[0], 512), output.left) << "block " << block;
        EXPECT_EQ(samples(nulls.mBuffers[1], 512), output.right) << "block " << block;
    }
    EXPECT_GT(separate->getPeakValue1(), 0.0f);
    // Meters must agree as well, so the in-place path gates and meters the same audio as the
    // separate path.
    EXPECT_EQ(separate->getDynamicsValue1(), inPlace->getDynamicsValue1());
    EXPECT_EQ(separate->getPeakValue2(), inPlace->getPeakValue2());
}

TEST(KernelAdapter, SeparateOutputsLeaveThePulledInputAsItWas)
{
    auto adapter = makeAdapter();
    auto host = makeHost();
    host->position = 100;
    StereoBuffer output(256, kCanary);
    ASSERT_EQ(render(*adapter, &output.list, 256, host->pullBlock()), noErr);
    // Render in place over the same source to reach the input buffer.
    AudioBufferList nulls = nullOutputs();
    host->position = 100;
    // A zero-frame in-place call exposes the adapter's input buffer. Its first 256 samples must
    // still be the source from position 100, because the earlier call wrote its gated result to
    // the output list only.
    ASSERT_EQ(render(*adapter, &nulls, 0, host->pullBlock()), noErr);
    const std::vector<float> input = samples(nulls.mBuffers[0], 256);
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(input[i], host->sourceAt(0, 100 + i));
    EXPECT_NE(output.left, input) << "the output is gated, the input is not";
}

TEST(KernelAdapter, PullsWithFreshFlagsOnBus0AndTheRenderTimestamp)
{
    auto adapter = makeAdapter();
    auto host = makeHost();
    StereoBuffer output(64);
    ASSERT_EQ(render(*adapter, &output.list, 64, host->pullBlock(), 4321.0), noErr);
    // The pull receives flags of 0 despite the nonzero caller flags. It also receives bus 0, the
    // call's frame count and the render's sample time of 4321.
    EXPECT_EQ(host->lastFlags, 0u);
    EXPECT_EQ(host->lastBus, 0);
    EXPECT_EQ(host->lastFrames, 64u);
    EXPECT_EQ(host->lastSampleTime, 4321.0);
}

TEST(KernelAdapter, AFailingPullReturnsItsStatusAndTheKernelDoesNotRun)
{
    auto adapter = makeAdapter();
    auto host = makeHost();
    StereoBuffer warmUp(512);
    // A successful render first sets meter values to compare against.
    ASSERT_EQ(render(*adapter, &warmUp.list, 512, host->pullBlock()), noErr);
    const float meters[4] = {adapter->getPeakValue1(), adapter->getPeakValue2(), adapter->getDynamicsValue1(),
                             adapter->getDynamicsValue2()};

    // A nonzero pull status is returned unchanged. The output keeps the canary and all four meters
    // stay as they were.
    host->status = -12345;
    StereoBuffer output(512, kCanary);
    EXPECT_EQ(render(*adapter, &output.list, 512, host->pullBlock()), -12345);
    EXPECT_EQ(output.left, std::vector<float>(512, kCanary));
    const float after[4] = {adapter->getPeakValue1(), adapter->getPeakValue2(), adapter->getDynamicsValue1(),
                            adapter->getDynamicsValue2()};
    EXPECT_EQ(std::vector<float>(meters, meters + 4), std::vector<float>(after, after + 4));
}

TEST(KernelAdapter, WithoutAPullTheInputIsSilenceEvenAfterAHostRepointedIt)
{
    auto adapter = makeAdapter();
    auto host = makeHost();
    AudioBufferList first = nullOutputs();
    // This delivery mode points the adapter's input list at the host's own memory.
    ASSERT_EQ(render(*adapter, &first, 256, host->pullBlock(FakeHost::Delivery::repointList)), noErr);

    AudioBufferList nulls = nullOutputs();
    // With no pull block the call still succeeds. The in-place outputs then point at an input of
    // zeros, not at the host memory the previous pull left in the list.
    EXPECT_EQ(render(*adapter, &nulls, 256, nullptr), noErr);
    EXPECT_NE(nulls.mBuffers[0].mData, first.mBuffers[0].mData) << "the host's memory is not read again";
    EXPECT_EQ(samples(nulls.mBuffers[0], 256), std::vector<float>(256, 0.0f));

    StereoBuffer output(256, kCanary);
    EXPECT_EQ(render(*adapter, &output.list, 256, nullptr), noErr);
    EXPECT_EQ(output.left, std::vector<float>(256, 0.0f));
    EXPECT_EQ(output.right, std::vector<float>(256, 0.0f));
}

TEST(KernelAdapter, RenderingOutsideAllocationFailsAndTouchesNothing)
{
    auto adapter = makeAdapter(false);
    auto host = makeHost();
    StereoBuffer output(64, kCanary);
    // Both before allocation and after deallocating twice, the call fails as uninitialized without
    // pulling or writing. The second deallocate does not disturb this.
    EXPECT_EQ(render(*adapter, &output.list, 64, host->pullBlock()), kAudioUnitErr_Uninitialized);
    adapter->allocateRenderResources();
    adapter->deallocateRenderResources();
    adapter->deallocateRenderResources();
    EXPECT_EQ(render(*adapter, &output.list, 64, host->pullBlock()), kAudioUnitErr_Uninitialized);
    EXPECT_EQ(host->calls, 0);
    EXPECT_EQ(output.left, std::vector<float>(64, kCanary));
}

TEST(KernelAdapter, OutputListsThatCannotBeWrittenAreParameterErrors)
{
    auto adapter = makeAdapter();
    auto host = makeHost();
    // A null output list cannot be written at all.
    EXPECT_EQ(render(*adapter, nullptr, 64, host->pullBlock()), kAudio_ParamError);

    // A third buffer with no input buffer to point at.
    StereoBuffer output(64, kCanary);
    // Three declared buffers against a two-channel input leave nothing to point the third at, so
    // the call fails before pulling.
    output.list.mNumberBuffers = 3;
    EXPECT_EQ(render(*adapter, &output.list, 64, host->pullBlock()), kAudio_ParamError);
    EXPECT_EQ(output.left, std::vector<float>(64, kCanary));
    EXPECT_EQ(host->calls, 0);

    // Only the second buffer null: it alone is pointed at the input.
    StereoBuffer partial(64, kCanary);
    // A mixed list is accepted: the non-null left buffer keeps its own memory and receives gated
    // audio, while the null right buffer is pointed at the input.
    partial.list.mBuffers[1].mData = nullptr;
    EXPECT_EQ(render(*adapter, &partial.list, 64, host->pullBlock()), noErr);
    EXPECT_EQ(partial.list.mBuffers[0].mData, partial.left.data());
    EXPECT_NE(partial.list.mBuffers[1].mData, nullptr);
    EXPECT_NE(partial.left, std::vector<float>(64, kCanary));

    // A mono output list: copied, not gated, and nothing past it is written.
    StereoBuffer mono(64, kCanary);
    // With one declared buffer the call succeeds, and the right channel's memory beyond the count
    // stays canary.
    mono.list.mNumberBuffers = 1;
    EXPECT_EQ(render(*adapter, &mono.list, 64, host->pullBlock()), noErr);
    EXPECT_EQ(mono.right, std::vector<float>(64, kCanary));
}

TEST(KernelAdapter, SampleRateIs48kAfterAllocationAndFollowsTheHostAfterwards)
{
    auto adapter = makeAdapter();
    // Allocation sets both buses to 48 kHz stereo.
    EXPECT_EQ(adapter->getSamplerate(), 48000.0f);
    EXPECT_EQ(adapter->inputBus()->format(), AVAudioFormat(48000.0, 2));
    EXPECT_EQ(adapter->outputBus()->format(), AVAudioFormat(48000.0, 2));
    EXPECT_EQ(adapter->outputBus()->maximumChannelCount(), 2u);

    // setSamplerate followed by reset recomputes the gate coefficients at the new rate.
    adapter->setSamplerate(44100.0f);
    adapter->reset();
    EXPECT_EQ(adapter->getSamplerate(), 44100.0f);
    EXPECT_EQ(KernelTestAccess::gate(adapter->kernel()).g(0).settings().attack,
              Gate1::coefficientFor(0.1f, 44100.0f));

    // Allocating again returns the rate to 48 kHz, which is why the reallocation test sets its
    // rate after allocating.
    adapter->allocateRenderResources();
    EXPECT_EQ(adapter->getSamplerate(), 48000.0f);
}

TEST(KernelAdapter, ParametersByAddressAndBySignedAddress)
{
    auto adapter = makeAdapter();
    // A negative address is ignored: every slot keeps its default afterwards, and reading address
    // -1 gives 0.
    adapter->setParameterEx(-1, 0.75f);
    for (std::size_t address = 0; address < kGateParameterCount; ++address)
        EXPECT_EQ(adapter->valueForParameter(AUParameter(address)), kGateParameterDefaults[address])
            << address;
    EXPECT_EQ(adapter->getParameterEx(-1), 0.0f);
    // The final limiter defaults to 1, which the next setter turns off.
    EXPECT_EQ(adapter->getParameterEx(kGateFinalLimiter), 1.0f);

    adapter->setParameterEx(kGateFinalLimiter, 0.0f);
    EXPECT_EQ(adapter->getParameterEx(kGateFinalLimiter), 0.0f);
    // setParameter through an AUParameter and setParameterEx by address reach the same slot.
    adapter->setParameter(AUParameter(kGateRatio), 0.25f);
    EXPECT_EQ(adapter->getParameterEx(kGateRatio), 0.25f);
}

TEST(KernelAdapter, BypassSettersShareOneFlag)
{
    auto adapter = makeAdapter();
    // setBypass and setShouldBypassEffect write one flag, so either can undo the other.
    adapter->setBypass(true);
    EXPECT_TRUE(adapter->shouldBypassEffect());
    adapter->setShouldBypassEffect(false);
    EXPECT_FALSE(adapter->shouldBypassEffect());

    adapter->setBypass(true);
    auto host = makeHost();
    StereoBuffer output(512);
    ASSERT_EQ(render(*adapter, &output.list, 512, host->pullBlock()), noErr);
    // With the flag on, the render passes the pulled source through unchanged.
    for (size_t i = 0; i < 512; ++i)
        ASSERT_EQ(output.left[i], host->sourceAt(0, i));
}

TEST(KernelAdapter, RenderHandsTheKernelTheCurrentMidiOutput)
{
    auto adapter = makeAdapter();
    auto host = makeHost();
    AUMIDIOutputEventBlock midiOut = [](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*)
    { return noErr; };
    adapter->setAUMIDIOutputEventBlock(midiOut);
    StereoBuffer output(32);
    ASSERT_EQ(render(*adapter, &output.list, 32, host->pullBlock()), noErr);
    // Each render hands the kernel the block currently set on the adapter. After nullptr is set,
    // the next render leaves the kernel with no MIDI output.
    EXPECT_TRUE(adapter->kernel().midiOutput().sharesCallableWith(midiOut));

    adapter->setAUMIDIOutputEventBlock(nullptr);
    ASSERT_EQ(render(*adapter, &output.list, 32, host->pullBlock()), noErr);
    EXPECT_FALSE(adapter->kernel().midiOutput());
}

TEST(KernelAdapter, ParameterEventsInARenderCallReachTheKernelAtTheirFrame)
{
    auto adapter = makeAdapter();
    auto reference = makeAdapter();
    auto host = makeHost();
    auto referenceHost = makeHost();
    EventListBuilder events;
    // Event times are absolute sample times: 1100 in a call starting at 1000 lands on frame 100,
    // where bypass switches on.
    events.parameter(1000 + 100, kGateBypass, 1.0f);
    StereoBuffer output(256);
    ASSERT_EQ(render(*adapter, &output.list, 256, host->pullBlock(), 1000.0, events.head()), noErr);
    StereoBuffer gated(256);
    ASSERT_EQ(render(*reference, &gated.list, 256, referenceHost->pullBlock(), 1000.0), noErr);
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(output.left[i], i < 100 ? gated.left[i] : host->sourceAt(0, i)) << "frame " << i;
    // The event also updates the stored parameter, not only the audio.
    EXPECT_EQ(adapter->getParameterEx(kGateBypass), 1.0f);
}

TEST(KernelAdapter, TheInternalRenderBlockNeedsAPullAndHoldsItsMidiOutput)
{
    auto adapter = makeAdapter();
    auto host = makeHost();
    AUMIDIOutputEventBlock first = [](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*)
    { return noErr; };
    adapter->setAUMIDIOutputEventBlock(first);
    // The block is taken while the first MIDI output is set. Clearing it on the adapter afterwards
    // does not change what this block hands the kernel.
    const AUInternalRenderBlock renderBlock = adapter->internalRenderBlock();
    adapter->setAUMIDIOutputEventBlock(nullptr);

    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp time{0};
    StereoBuffer output(128, kCanary);
    // Without a pull this block refuses with no connection and writes nothing, whereas render
    // treats a missing pull as silence.
    EXPECT_EQ(renderBlock(&flags, &time, 128, 0, &output.list, nullptr, nullptr), kAudioUnitErr_NoConnection);
    EXPECT_EQ(output.left, std::vector<float>(128, kCanary));
    // The 4096-frame limit applies here too.
    EXPECT_EQ(renderBlock(&flags, &time, 4097, 0, &output.list, nullptr, host->pullBlock()),
              kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(renderBlock(&flags, &time, 128, 0, &output.list, nullptr, host->pullBlock()), noErr);
    EXPECT_TRUE(adapter->kernel().midiOutput().sharesCallableWith(first));

    // It does not keep the adapter alive.
    adapter.reset();
    EXPECT_EQ(renderBlock(&flags, &time, 128, 0, &output.list, nullptr, host->pullBlock()),
              kAudioUnitErr_Uninitialized);
}

TEST(KernelAdapter, Render2TouchesNoAudio)
{
    auto adapter = makeAdapter();
    StereoBuffer output(64, kCanary);
    // render2 succeeds without writing any output.
    EXPECT_EQ(adapter->render2(64, &output.list), noErr);
    EXPECT_EQ(output.left, std::vector<float>(64, kCanary));
}

TEST(KernelAdapter, HostCallbacksAreKeptUntilReplaced)
{
    auto adapter = makeAdapter();
    int calls = 0;
    AUHostMusicalContextBlock context = [&calls](double*, double*, NSInteger*, double*, NSInteger*, double*)
    {
        ++calls;
        return true;
    };
    adapter->setAUHostMusicalContextBlock(context);
    adapter->setAUHostTransportStateBlock([](AUHostTransportStateFlags*, double*, double*, double*)
                                          { return true; });
    adapter->setAUScheduleMIDIEventBlock([](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) {});
    // The count covers the test's own copy plus the one the adapter keeps. Replacing it with
    // nullptr releases the adapter's copy.
    EXPECT_EQ(context.useCount(), 2) << "the adapter holds a reference";
    adapter->setAUHostMusicalContextBlock(nullptr);
    EXPECT_EQ(context.useCount(), 1);
}

TEST(KernelAdapter, AShortPullFailsOnlyItsOwnCall)
{
    auto adapter = makeAdapter();
    auto reference = makeAdapter();
    auto host = makeHost();
    auto referenceHost = makeHost();
    const AURenderPullInputBlock correct = host->pullBlock();
    // Hands back one buffer where the bus has two.
    const AURenderPullInputBlock shortPull = [&correct](AudioUnitRenderActionFlags* flags,
                                                        const AudioTimeStamp* time, AUAudioFrameCount frames,
                                                        NSInteger bus, AudioBufferList* list)
    {
        const AUAudioUnitStatus status = correct(flags, time, frames, bus, list);
        // Cutting the count after a successful pull leaves the input list shorter than the bus's
        // two channels.
        list->mNumberBuffers = 1;
        return status;
    };

    AudioBufferList failed = nullOutputs();
    // The adapter checks the pulled list, fails the call with a parameter error and leaves both
    // null outputs unpointed.
    EXPECT_EQ(render(*adapter, &failed, 256, shortPull), kAudio_ParamError);
    EXPECT_EQ(failed.mBuffers[0].mData, nullptr) << "no output is pointed anywhere on failure";
    EXPECT_EQ(failed.mBuffers[1].mData, nullptr);

    // The failed call's pull moved the host on, so it is rewound to 0 to line up with the
    // reference host.
    host->position = 0;
    for (int block = 0; block < 3; ++block)
    {
        AudioBufferList nulls = nullOutputs();
        // Later calls must match an adapter that never failed, so the short list leaves no lasting
        // state behind.
        ASSERT_EQ(render(*adapter, &nulls, 256, correct, block * 256.0), noErr) << "block " << block;
        AudioBufferList expected = nullOutputs();
        ASSERT_EQ(render(*reference, &expected, 256, referenceHost->pullBlock(), block * 256.0), noErr);
        EXPECT_EQ(samples(nulls.mBuffers[0], 256), samples(expected.mBuffers[0], 256));
        EXPECT_EQ(samples(nulls.mBuffers[1], 256), samples(expected.mBuffers[1], 256));
    }
}

TEST(KernelAdapter, BuffersShorterThanTheCallAreRefusedBeforeAnythingIsTouched)
{
    constexpr AUAudioFrameCount kCall = 256;
    struct Case
    {
        const char* name;
        bool nullOutputs;
        int shortOutput;         // output buffer declared one sample short, -1 none
        int shortInput;          // input buffer the pull points at memory declared short, -1 none
        uint32_t declaredFrames; // what the short buffer declares
        AUAudioUnitStatus expected;
    };
    // Sizes are bytes of floats: one sample short declares 255 × 4 = 1020 bytes for the 256-frame
    // call. The longer cases show that buffers larger than the call are accepted.
    const Case cases[] = {
        {"left output one sample short", false, 0, -1, kCall - 1, kAudio_ParamError},
        {"right output empty", false, 1, -1, 0, kAudio_ParamError},
        {"pulled left input short", false, -1, 0, kCall - 1, kAudio_ParamError},
        {"pulled right input short, in place", true, -1, 1, 16, kAudio_ParamError},
        {"every buffer exactly the call", false, -1, -1, kCall, noErr},
        {"outputs longer than the call", false, 0, -1, kCall + 100, noErr},
        {"pulled input longer than the call, in place", true, -1, 0, kCall * 2, noErr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto adapter = makeAdapter();
        auto host = makeHost();
        StereoBuffer warmUp(kCall);
        // A first render sets meters, so unchanged meters can be told from reset ones.
        ASSERT_EQ(render(*adapter, &warmUp.list, kCall, host->pullBlock()), noErr);
        const float meters[2] = {adapter->getPeakValue1(), adapter->getDynamicsValue1()};

        std::vector<float> hostMemory[2] = {std::vector<float>(kCall * 2, 0.5f),
                                            std::vector<float>(kCall * 2, 0.5f)};
        int pulls = 0;
        const AURenderPullInputBlock pull = [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                                                AUAudioFrameCount frames, NSInteger, AudioBufferList* list)
        {
            ++pulls;
            for (uint32_t i = 0; i < 2; ++i)
            {
                // The pull points both input buffers at host memory, then shrinks the declared
                // size of the chosen one.
                list->mBuffers[i].mData = hostMemory[i].data();
                list->mBuffers[i].mDataByteSize = frames * sizeof(float);
            }
            if (c.shortInput >= 0)
                list->mBuffers[c.shortInput].mDataByteSize = c.declaredFrames * sizeof(float);
            return noErr;
        };
        StereoBuffer output(kCall + 100, kCanary);
        AudioBufferList nulls = nullOutputs();
        AudioBufferList* list = c.nullOutputs ? &nulls : &output.list;
        if (!c.nullOutputs)
        {
            // The output memory holds kCall + 100 floats but declares exactly kCall, so the
            // declared size alone decides the check.
            for (AudioBuffer& buffer : output.list.mBuffers)
                buffer.mDataByteSize = kCall * sizeof(float);
            if (c.shortOutput >= 0)
                output.list.mBuffers[c.shortOutput].mDataByteSize = c.declaredFrames * sizeof(float);
        }

        EXPECT_EQ(render(*adapter, list, kCall, pull), c.expected);
        // A short output is caught before the pull. A short input can only be seen after the pull,
        // so those cases pull once.
        EXPECT_EQ(pulls, c.shortOutput >= 0 && c.expected != noErr ? 0 : 1) << "outputs are checked first";
        if (c.expected == noErr)
            continue;
        EXPECT_EQ(output.left, std::vector<float>(kCall + 100, kCanary));
        EXPECT_EQ(output.right, std::vector<float>(kCall + 100, kCanary));
        EXPECT_EQ(nulls.mBuffers[0].mData, nullptr);
        EXPECT_EQ(hostMemory[0], std::vector<float>(kCall * 2, 0.5f)) << "in place would have gated it";
        EXPECT_EQ(adapter->getPeakValue1(), meters[0]);
        EXPECT_EQ(adapter->getDynamicsValue1(), meters[1]);
    }
}

TEST(KernelAdapter, ReallocatingAtAnotherRateRendersAsAFreshAdapterDoes)
{
    // The host's sequence: allocate, render, deallocate, allocate again and move to another rate,
    // render; against an adapter that only sees the second half.
    constexpr AUAudioFrameCount kBlock = 256;
    auto adapter = makeAdapter(false);
    auto fresh = makeAdapter(false);
    auto host = makeHost();
    auto freshHost = makeHost();
    // The first allocation uses a 1024-frame limit, smaller than the 4096-frame calls made after
    // reallocation.
    adapter->setMaximumFramesToRender(1024);
    adapter->allocateRenderResources();
    adapter->setSamplerate(48000.0f);
    for (int block = 0; block < 20; ++block)
    {
        StereoBuffer output(kBlock);
        ASSERT_EQ(render(*adapter, &output.list, kBlock, host->pullBlock(), block * 256.0), noErr);
    }
    adapter->deallocateRenderResources();

    for (auto* unit : {adapter.get(), fresh.get()})
    {
        unit->setMaximumFramesToRender(4096);
        unit->allocateRenderResources();
        unit->setSamplerate(44100.0f);
        unit->reset();
    }
    // Aligns the fresh host's source with where the first half left the reused host.
    freshHost->position = host->position;
    for (int block = 0; block < 40; ++block)
    {
        SCOPED_TRACE("block " + std::to_string(block));
        // Every third call uses 4096 frames, the new limit, so calls larger than the first
        // allocation's 1024 are exercised.
        const AUAudioFrameCount frames = block % 3 == 0 ? 4096 : kBlock;
        StereoBuffer output(frames);
        StereoBuffer expected(frames);
        ASSERT_EQ(render(*adapter, &output.list, frames, host->pullBlock(), block * 4096.0), noErr);
        ASSERT_EQ(render(*fresh, &expected.list, frames, freshHost->pullBlock(), block * 4096.0), noErr);
        ASSERT_EQ(output.left, expected.left);
        ASSERT_EQ(output.right, expected.right);
        // Meters are compared exactly too, so no level or reduction state may carry over from
        // before the reallocation.
        ASSERT_EQ(adapter->getPeakValue1(), fresh->getPeakValue1());
        ASSERT_EQ(adapter->getPeakValue2(), fresh->getPeakValue2());
        ASSERT_EQ(adapter->getDynamicsValue1(), fresh->getDynamicsValue1());
        ASSERT_EQ(adapter->getDynamicsValue2(), fresh->getDynamicsValue2());
    }
    EXPECT_EQ(adapter->getSamplerate(), 44100.0f);
}
