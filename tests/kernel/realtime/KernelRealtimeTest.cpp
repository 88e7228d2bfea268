// Real-time proof: rendering allocates nothing, and silence leaves no denormal state behind.
#define YOX_COUNT_GLOBAL_NEW
#include "kernel/GateParameters.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/KernelTestAccess.h"

#include "kernel/DenormalGuard.h"
#include "kernel/YOX_Gate_ExtensionDSPKernelAdapter.h"
#include "tests/support/EventListBuilder.h"
#include "tests/support/FakeHost.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/SignalGenerator.h"
#include "tests/support/StereoBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#endif

using namespace platform;
using yoxtest::AllocationScope;
using yoxtest::EventListBuilder;
using yoxtest::FakeHost;
using yoxtest::makeAdapter;
using yoxtest::SignalGenerator;
using yoxtest::StereoBuffer;
using yoxtest::zeroOrNormal;

namespace
{

} // namespace

TEST(KernelRealtime, RenderCallsWithParameterAndMidiEventsAllocateNothing)
{
    {
        // A probe first shows that the counter sees allocations: one vector of 100 ints is exactly
        // one allocation, and the volatile pointer keeps the vector from being optimized away.
        const AllocationScope scope;
        std::vector<int> probe(100);
        ASSERT_EQ(scope.allocations(), 1u) << "the counter must see allocations";
        volatile int* keep = probe.data();
        (void)keep;
    }
    auto adapter = makeAdapter();
    // With MIDI thru on, the note and sysex events give the MIDI output block work inside the
    // counted calls; midiSent confirms at the end that it was called.
    KernelTestAccess::setMidiThru(adapter->kernel(), true);
    int midiSent = 0;
    adapter->setAUMIDIOutputEventBlock(
        [&midiSent](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*)
        {
            ++midiSent;
            return noErr;
        });
    auto host = yoxtest::makeHost(0.9f, 0.9f * 0.7f);
    const AURenderPullInputBlock copyPull = host->pullBlock();
    const AURenderPullInputBlock repointPull = host->pullBlock(FakeHost::Delivery::repointList);
    const AUInternalRenderBlock internalRender = adapter->internalRenderBlock();
    StereoBuffer output(4096);

    struct Setting
    {
        float mode;
        float cutoff1;
        float cutoff2;
    };
    // Each gate mode 0 to 3 runs once with an open key band (0..1) and once with a narrow one
    // (0.5..0.8).
    const Setting settings[] = {{0, 0, 1},       {1, 0, 1},       {2, 0, 1},       {3, 0, 1},
                                {0, 0.5f, 0.8f}, {1, 0.5f, 0.8f}, {2, 0.5f, 0.8f}, {3, 0.5f, 0.8f}};
    const AUAudioFrameCount blockSizes[] = {64, 512, 4096};

    for (const Setting& setting : settings)
    {
        for (AUAudioFrameCount frames : blockSizes)
        {
            // Built before counting: events every few frames, of every type, in sample order.
            EventListBuilder events;
            // A group of events starts every frames / 8 frames, eight groups per block; 64 frames
            // gives starts at 0, 8, ..., 56.
            for (AUAudioFrameCount at = 0; at < frames; at += frames / 8)
            {
                events.parameter(at, kGateMode, setting.mode)
                    .parameter(at, kGateInputFilterHP, setting.cutoff1)
                    .ramp(at, 10, setting.cutoff2, 32)
                    .parameter(at + 1, kGateAttack, 0.2f)
                    .midi(at + 2, 0x90, 60, 100)
                    .midi(at + 2, 0xF0, 1, 2, 9, AURenderEventMIDISysEx)
                    .midiEventList(at + 3);
            }
            const AURenderEvent* head = events.head();

            // Counting starts only after the event list is built, so the builder's own allocations
            // are not counted.
            const AllocationScope scope;
            for (int call = 0; call < 40; ++call)
            {
                const double time = call * static_cast<double>(frames);
                // relink runs inside the counted scope, so it must not allocate either.
                output.relink();
                AudioUnitRenderActionFlags flags = 0;
                ASSERT_EQ(adapter->render(&flags, AudioTimeStamp{0}, frames, 0, &output.list, head, copyPull),
                          noErr);
                // inPlace sets only its buffer count. It is rendered without events, using the
                // pull block built for FakeHost::Delivery::repointList, and its time stamp
                // advances by one block per call.
                AudioBufferList inPlace;
                inPlace.mNumberBuffers = 2;
                ASSERT_EQ(
                    adapter->render(&flags, AudioTimeStamp{time}, frames, 0, &inPlace, nullptr, repointPull),
                    noErr);
                const AudioTimeStamp stamp{time};
                // The internal render block is the third entry point, fed the same events and
                // output list.
                ASSERT_EQ(internalRender(&flags, &stamp, frames, 0, &output.list, head, copyPull), noErr);
                // Copying the MIDI output block inside the counted scope must not allocate either.
                const AUMIDIOutputEventBlock copy = adapter->kernel().midiOutput();
                ASSERT_TRUE(copy);
            }
            EXPECT_EQ(scope.allocations(), 0u) << "mode " << setting.mode << ", key band " << setting.cutoff1
                                               << ".." << setting.cutoff2 << ", " << frames << " frames";
        }
    }
    EXPECT_GT(midiSent, 0);
    adapter->kernel().renderLog().drain();
}

TEST(KernelRealtime, SilenceAfterASignalLeavesNoDenormalStateBehind)
{
    struct Case
    {
        const char* name;
        float mode;
        float cutoff1;
        float cutoff2;
    };
    const Case cases[] = {{"stereo, open key", 0, 0, 1},
                          {"mid/side linked, open key", 3, 0, 1},
                          {"stereo, key band", 0, 0.5f, 0.8f},
                          {"mid/side, key band", 2, 0.5f, 0.8f}};
    for (const Case& c : cases)
    {
        auto adapter = makeAdapter();
        YOX_Gate_Extension_DSPKernel& kernel = adapter->kernel();
        kernel.setParameter(kGateRelease, 1.0f); // the slowest release
        kernel.setParameter(kGateMode, c.mode);
        kernel.setParameter(kGateInputFilterHP, c.cutoff1);
        kernel.setParameter(kGateInputFilterLP, c.cutoff2);

        StereoBuffer signal(4096);
        SignalGenerator::sine(signal.left, 1000.0, 48000.0, 0.8f);
        SignalGenerator::sine(signal.right, 300.0, 48000.0, 0.6f);
        StereoBuffer output(4096);
        kernel.setBuffers(&signal.list, &output.list);
        // Twelve 4096-frame blocks of two sines first drive the gates and key filters to nonzero
        // states.
        for (int i = 0; i < 12; ++i)
            kernel.processWithEvents(AudioTimeStamp{0}, 4096, nullptr, nullptr);

        // About 30 s of digital silence, straight into the kernel: no flush-to-zero guard here.
        const StereoBuffer silence(4096, 0.0f);
        kernel.setBuffers(&silence.list, &output.list);
        // 360 blocks of 4096 frames make 1,474,560 frames, about 30.7 s at 48 kHz. That is long
        // enough for decaying states to pass below the smallest normal float if nothing stops
        // them.
        for (int i = 0; i < 360; ++i)
            kernel.processWithEvents(AudioTimeStamp{0}, 4096, nullptr, nullptr);

        SCOPED_TRACE(c.name);
        // Each value must be exactly zero or normal: both gates' level and gain, every stage's b
        // and r in the low- and high-pass key filters on both channels, and the last silent output
        // block.
        for (const Gate1& g : KernelTestAccess::gate(kernel).gatePair())
        {
            EXPECT_TRUE(zeroOrNormal(g.getLevel())) << g.getLevel();
            EXPECT_TRUE(zeroOrNormal(g.getGain())) << g.getGain();
        }
        for (int channel = 0; channel < 2; ++channel)
        {
            for (const SVFilter4Pole1* filter : {&KernelTestAccess::keyFilter(kernel).getLowPass(channel),
                                                 &KernelTestAccess::keyFilter(kernel).getHighPass(channel)})
            {
                for (const auto& stage : filter->getStates())
                {
                    EXPECT_TRUE(zeroOrNormal(stage.b)) << stage.b;
                    EXPECT_TRUE(zeroOrNormal(stage.r)) << stage.r;
                }
            }
        }
        for (size_t i = 0; i < 4096; ++i)
        {
            ASSERT_TRUE(zeroOrNormal(output.left[i])) << output.left[i];
            ASSERT_TRUE(zeroOrNormal(output.right[i])) << output.right[i];
        }
    }
}

#if defined(__x86_64__) || defined(__SSE2__)
TEST(KernelRealtime, DenormalGuardFlushesWhileItLivesAndRestoresTheModeAfter)
{
    // The control bits only: the exception flags are sticky and change with any arithmetic.
    const auto mode = [] { return _mm_getcsr() & ~0x3Fu; };
    const unsigned before = mode();
    {
        const DenormalGuard guard;
        // 0x8040 is MXCSR bits 15 and 6, flush-to-zero and denormals-are-zero, and both must be on
        // while the guard lives.
        EXPECT_EQ(mode() & 0x8040u, 0x8040u);
        // 1e-30 × 1e-10 = 1e-40 lies below the smallest normal float, about 1.18e-38, so it
        // flushes to 0 under the guard. volatile keeps the product from being folded at compile
        // time.
        volatile float tiny = 1e-30f;
        volatile float product = tiny * 1e-10f;
        EXPECT_EQ(product, 0.0f);
    }
    // Leaving the scope must restore the previous control bits exactly, after which the same
    // product is a nonzero denormal again.
    EXPECT_EQ(mode(), before);
    volatile float tiny = 1e-30f;
    volatile float product = tiny * 1e-10f;
    EXPECT_NE(product, 0.0f) << "denormals are back outside the guard";

    // A full render call through the adapter is checked the same way: the thread's control bits
    // afterwards must equal those before.
    auto adapter = makeAdapter();
    auto host = yoxtest::makeHost(0.9f, 0.9f * 0.7f);
    StereoBuffer output(256);
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(adapter->render(&flags, AudioTimeStamp{0}, 256, 0, &output.list, nullptr, host->pullBlock()),
              noErr);
    EXPECT_EQ(mode(), before) << "a render call leaves the thread's mode as it found it";
}
#endif
