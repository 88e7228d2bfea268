/*
 * Checks the peak limiter audio unit from the outside: its description and busses, which formats
 * allocate, how the parameter handle clamps values and reports errors, and what each render call
 * writes. Every render goes through the local render helper. A Host's pull callback copies a
 * stored noise signal into the unit's input list at the call's sample time. An Output's two
 * channels start filled with a canary value, so memory the unit never wrote is easy to spot.
 * Latencies are whole frames of look-ahead over the rate: with 529 frames at 44100 Hz, output
 * frame i of a block starting at time t holds input frame t + i − 529.
 */
#include "platform/audio/PeakLimiterUnit.h"

#include "platform/audio/AVAudioUnitEffect.h"
#include "platform/audio/AudioComponentRegistry.h"

#include "tests/support/ConsoleCapture.h"
#include "tests/support/SignalGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace platform;
using yoxtest::ConsoleCapture;
using yoxtest::SignalGenerator;

namespace
{

// Frames per render in most tests; it is shorter than the 529-frame default look-ahead, so a
// unit's first block comes entirely from its silent delay line.
constexpr uint32_t kBlock = 512;
// Lies above the 1.0 peak the limiter holds its output to, so a buffer still full of it was never
// written.
constexpr float kCanary = 7.0f;

// Two channels of output memory and a list pointing at them.
struct Output
{
    // Each buffer is one channel of frames floats, so mDataByteSize is frames × 4 bytes; mData
    // points into the vectors, which therefore must outlive every use of list.
    explicit Output(uint32_t frames = kBlock, float fill = kCanary) : left(frames, fill), right(frames, fill)
    {
        list.mNumberBuffers = 2;
        list.mBuffers[0] = {1, frames * 4u, left.data()};
        list.mBuffers[1] = {1, frames * 4u, right.data()};
    }
    // Copying is deleted because a copy's list would still point at the original's vectors.
    Output(const Output&) = delete;

    std::vector<float> left;
    std::vector<float> right;
    AudioBufferList list;
};

// A host: a stereo signal that the pull callback copies into whatever list the unit hands it, from
// the position of the call's sample time.
struct Host
{
    // frames defaults to one second at 44100 Hz; tests that need exact, unlimited output pass a
    // smaller amplitude than the default 4.0.
    explicit Host(float amplitude = 4.0f, std::size_t frames = 44100)
        : left(SignalGenerator::noise(frames, 3, amplitude)),
          right(SignalGenerator::noise(frames, 4, amplitude))
    {
    }

    // The block captures this, so the Host must outlive every render that uses it.
    AURenderPullInputBlock pull()
    {
        return AURenderPullInputBlock(
            [this](AudioUnitRenderActionFlags*, const AudioTimeStamp* ts, AUAudioFrameCount frames, NSInteger,
                   AudioBufferList* list)
            {
                // Counted before the status check, so a failing pull is still counted.
                ++pulls;
                // A set status makes the pull fail without touching the list, which the
                // render-error cases rely on.
                if (status != noErr)
                    return status;
                // The modulus keeps at + frames inside the signal: at time 100000 with 1024
                // frames, at = 100000 % 43076 = 13848. For the small times the tests use, at
                // equals the sample time, so block b reads from frame b × 512 onward.
                const auto at = static_cast<std::size_t>(ts->mSampleTime) % (left.size() - frames);
                std::memcpy(list->mBuffers[0].mData, left.data() + at, frames * sizeof(float));
                std::memcpy(list->mBuffers[1].mData, right.data() + at, frames * sizeof(float));
                // tamper runs after the copy, so a test can corrupt the list the unit then reads.
                if (tamper)
                    tamper(list);
                return noErr;
            });
    }

    std::vector<float> left;
    std::vector<float> right;
    OSStatus status = noErr;
    std::function<void(AudioBufferList*)> tamper;
    int pulls = 0;
};

// Makes a unit and allocates it at the default 44100 Hz stereo format. It uses EXPECT rather than
// ASSERT because gtest's fatal assertions need a void-returning function.
std::shared_ptr<PeakLimiterUnit> allocatedUnit()
{
    auto unit = PeakLimiterUnit::make();
    EXPECT_TRUE(unit != nullptr);
    AudioUnitError error;
    EXPECT_TRUE(unit->allocateRenderResources(&error)) << error.message;
    return unit;
}

// Renders on bus 0 by default with no realtime events. The timestamp carries only mSampleTime,
// which the unit compares across calls to detect jumps.
OSStatus render(AUAudioUnit& unit, AudioBufferList* out, uint32_t frames, double sampleTime,
                const AURenderPullInputBlock& pull, NSInteger bus = 0)
{
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp ts{sampleTime};
    return unit.renderBlock()(&flags, &ts, frames, bus, out, nullptr, pull);
}

} // namespace

// The expected latency is 529 frames at 44100 Hz, and the tail adds five times 0.024 s. Later
// tests confirm the same shape after setting attack 0.03 and decay 0.06: 1323 frames, plus 5 ×
// 0.06. A 0.012 s attack fits both rates: 0.012 × 44100 = 529.2, so 529 frames, and 0.012 × 48000
// = 576.
TEST(PeakLimiterUnit, IsTheLimiterEffectWithOneStereoBusEachWay)
{
    auto unit = PeakLimiterUnit::make();
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->componentDescription(),
              (AudioComponentDescription{fourcc("aufx"), fourcc("lmtr"), fourcc("appl"), 0, 0}));
    for (const auto& busses : {unit->inputBusses(), unit->outputBusses()})
    {
        ASSERT_EQ(busses->count(), 1u);
        EXPECT_EQ((*busses)[0]->format(), AVAudioFormat(44100.0, 2));
        EXPECT_EQ((*busses)[0]->maximumChannelCount(), 8u);
    }
    EXPECT_EQ(unit->inputBusses()->busType(), AUAudioUnitBusType::input);
    EXPECT_EQ(unit->outputBusses()->busType(), AUAudioUnitBusType::output);
    EXPECT_EQ(unit->maximumFramesToRender(), 4096u);
    EXPECT_TRUE(unit->canProcessInPlace());
    EXPECT_NE(unit->parameterHandle(), nullptr);
    EXPECT_DOUBLE_EQ(unit->latency(), 529.0 / 44100.0);
    EXPECT_DOUBLE_EQ(unit->tailTime(), 529.0 / 44100.0 + 5.0 * 0.024f);
}

// Rate 0 and 9 channels (one past the 8-channel maximum) fail at setFormat and leave the bus
// format unchanged. A rate or channel-count mismatch between input and output passes setFormat and
// fails only at allocation.
TEST(PeakLimiterUnit, RefusesFormatsItCannotTakeAndMismatchedBusses)
{
    auto unit = PeakLimiterUnit::make();
    AudioUnitError error;
    EXPECT_FALSE((*unit->inputBusses())[0]->setFormat(AVAudioFormat(0.0, 2), &error));
    EXPECT_EQ(error.code, kAudioUnitErr_FormatNotSupported);
    EXPECT_FALSE((*unit->outputBusses())[0]->setFormat(AVAudioFormat(48000.0, 9), &error));
    EXPECT_EQ(error.code, kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ((*unit->outputBusses())[0]->format(), AVAudioFormat(44100.0, 2));

    struct Case
    {
        AVAudioFormat input;
        AVAudioFormat output;
        bool allocates;
    };
    const Case cases[] = {
        {{48000.0, 2}, {44100.0, 2}, false},
        {{44100.0, 1}, {44100.0, 2}, false},
        {{96000.0, 8}, {96000.0, 8}, true},
        {{48000.0, 1}, {48000.0, 1}, true},
    };
    // A fresh unit per case keeps formats set by an earlier case from carrying over.
    for (const Case& c : cases)
    {
        auto fresh = PeakLimiterUnit::make();
        ASSERT_TRUE((*fresh->inputBusses())[0]->setFormat(c.input));
        ASSERT_TRUE((*fresh->outputBusses())[0]->setFormat(c.output));
        AudioUnitError failure;
        EXPECT_EQ(fresh->allocateRenderResources(&failure), c.allocates) << c.input.description();
        if (!c.allocates)
        {
            EXPECT_EQ(failure.code, kAudioUnitErr_FormatNotSupported);
        }
    }
}

// The cases run in order on one unit, so each readBack reflects every earlier set. Attack (id 0)
// clamps to 0.001–0.03 s, decay (id 1) to 0.001–0.06 s and pre-gain (id 2) to ±40 dB. NaN and
// infinity return kAudio_ParamError and keep the last value. A wrong scope or element is refused
// and leaves 40, and id 3 is refused for both set and get.
TEST(PeakLimiterUnit, ParametersAreWrittenAndReadThroughTheHandle)
{
    auto unit = PeakLimiterUnit::make();
    AudioUnit handle = unit->parameterHandle();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        AudioUnitParameterID id;
        AudioUnitScope scope;
        AudioUnitElement element;
        float value;
        OSStatus status;
        float readBack; // the parameter's value afterwards (for known ids)
    };
    const Case cases[] = {
        {0, 0, 0, 0.02f, noErr, 0.02f},
        {0, 0, 0, 0.1f, noErr, 0.03f},
        {0, 0, 0, 0.0f, noErr, 0.001f},
        {0, 0, 0, nan, kAudio_ParamError, 0.001f},
        {1, 0, 0, 0.1f, noErr, 0.06f},
        {1, 0, 0, 0.001f, noErr, 0.001f},
        {1, 0, 0, std::numeric_limits<float>::infinity(), kAudio_ParamError, 0.001f},
        {2, 0, 0, -0.01f, noErr, -0.01f},
        {2, 0, 0, -100.0f, noErr, -40.0f},
        {2, 0, 0, 41.0f, noErr, 40.0f},
        {2, 1, 0, 3.0f, kAudioUnitErr_InvalidScope, 40.0f},
        {2, 0, 1, 3.0f, kAudioUnitErr_InvalidElement, 40.0f},
        {3, 0, 0, 3.0f, kAudioUnitErr_InvalidParameter, 0.0f},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(AudioUnitSetParameter(handle, c.id, c.scope, c.element, c.value, 0), c.status)
            << "id " << c.id << " value " << c.value;
        float value = -1.0f;
        if (c.id <= 2)
        {
            ASSERT_EQ(AudioUnitGetParameter(handle, c.id, 0, 0, &value), noErr);
            EXPECT_EQ(value, c.readBack) << "id " << c.id << " after " << c.value;
        }
        else
        {
            EXPECT_EQ(AudioUnitGetParameter(handle, c.id, 0, 0, &value), kAudioUnitErr_InvalidParameter);
        }
    }
    // A null handle yields kAudio_ParamError.
    EXPECT_EQ(AudioUnitSetParameter(nullptr, 0, 0, 0, 0.01f, 0), kAudio_ParamError);
    // Attack 0.03 and decay 0.06 at 44100 Hz.
    ASSERT_EQ(AudioUnitSetParameter(handle, 0, 0, 0, 0.03f, 0), noErr);
    ASSERT_EQ(AudioUnitSetParameter(handle, 1, 0, 0, 0.06f, 0), noErr);
    // 0.03 s × 44100 = 1323 frames of look-ahead; the tail adds five decay times, 5 × 0.06 s.
    EXPECT_DOUBLE_EQ(unit->latency(), 1323.0 / 44100.0);
    EXPECT_DOUBLE_EQ(unit->tailTime(), 1323.0 / 44100.0 + 5.0 * 0.06f);
}

// Each case makes the render fail one way. It then checks that the canary fill in both channels
// and every byte of the output list, pointers included, are unchanged, so no failure path writes
// partial output or repoints buffers.
TEST(PeakLimiterUnit, EveryRenderErrorLeavesTheBuffersAsTheyWere)
{
    struct Case
    {
        const char* name;
        OSStatus status;
        bool allocate = true;
        uint32_t frames = kBlock;
        NSInteger bus = 0;
        bool pull = true;
        OSStatus pullStatus = noErr;
        std::function<void(AudioBufferList*)> tamperInput = {}; // after the pull filled the input
        std::function<void(AudioBufferList&)> shapeOutput = {}; // the host's output list
        bool nullOutput = false;
    };
    // Cases lean on the field defaults and fill fields positionally up to the one they change.
    // 4097 is one past the 4096-frame maximum, bus 1 does not exist, the pull's -1234 must come
    // back unchanged, and the short buffer is one float under a block.
    const Case cases[] = {
        {"not allocated", kAudioUnitErr_Uninitialized, false},
        {"too many frames", kAudioUnitErr_TooManyFramesToProcess, true, 4097},
        {"output bus 1", kAudioUnitErr_NoConnection, true, kBlock, 1},
        {"no pull callback", kAudioUnitErr_NoConnection, true, kBlock, 0, false},
        {"the pull fails", -1234, true, kBlock, 0, true, -1234},
        {"no output list", kAudio_ParamError, true, kBlock, 0, true, noErr, {}, {}, true},
        {"one output buffer",
         kAudio_ParamError,
         true,
         kBlock,
         0,
         true,
         noErr,
         {},
         [](AudioBufferList& list) { list.mNumberBuffers = 1; }},
        {"a short output buffer",
         kAudio_ParamError,
         true,
         kBlock,
         0,
         true,
         noErr,
         {},
         [](AudioBufferList& list) { list.mBuffers[1].mDataByteSize = kBlock * 4 - 4; }},
        {"the pull leaves a null input", kAudio_ParamError, true, kBlock, 0, true, noErr,
         [](AudioBufferList* list) { list->mBuffers[1].mData = nullptr; }},
        {"the pull shortens the input list", kAudio_ParamError, true, kBlock, 0, true, noErr,
         [](AudioBufferList* list) { list->mNumberBuffers = 1; }},
    };
    for (const Case& c : cases)
    {
        auto unit = PeakLimiterUnit::make();
        if (c.allocate)
        {
            ASSERT_TRUE(unit->allocateRenderResources());
        }
        Host host;
        host.status = c.pullStatus;
        host.tamper = c.tamperInput;
        Output out;
        if (c.shapeOutput)
            c.shapeOutput(out.list);
        // The snapshot is taken after shaping, so the comparison sees only what the render
        // changed.
        const AudioBufferList before = out.list;
        const OSStatus status = render(*unit, c.nullOutput ? nullptr : &out.list, c.frames, 0.0,
                                       c.pull ? host.pull() : AURenderPullInputBlock(), c.bus);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(out.left, std::vector<float>(kBlock, kCanary)) << c.name;
        EXPECT_EQ(out.right, std::vector<float>(kBlock, kCanary)) << c.name;
        EXPECT_EQ(std::memcmp(&before, &out.list, sizeof before), 0) << c.name;
    }
}

// Null mData asks the unit to supply memory; it must point the two channels at distinct buffers
// holding its result. The first block is all zero because 529 frames of look-ahead exceed 512. The
// second block, from amplitude-4 noise, must peak above 0.5 but no higher than 1.0.
TEST(PeakLimiterUnit, EmptyOutputBuffersArePointedAtTheLimitedInput)
{
    auto unit = allocatedUnit();
    Host host;
    AudioBufferList out;
    out.mNumberBuffers = 2;
    out.mBuffers[0] = {1, kBlock * 4, nullptr};
    out.mBuffers[1] = {1, kBlock * 4, nullptr};
    ASSERT_EQ(render(*unit, &out, kBlock, 0.0, host.pull()), noErr);
    ASSERT_NE(out.mBuffers[0].mData, nullptr);
    ASSERT_NE(out.mBuffers[1].mData, out.mBuffers[0].mData);
    const auto* left = static_cast<const float*>(out.mBuffers[0].mData);
    for (uint32_t i = 0; i < kBlock; ++i)
        ASSERT_EQ(left[i], 0.0f) << "the look-ahead's first frames are silent";
    ASSERT_EQ(render(*unit, &out, kBlock, kBlock, host.pull()), noErr);
    const auto* right = static_cast<const float*>(out.mBuffers[1].mData);
    float peak = 0.0f;
    for (uint32_t i = 0; i < kBlock; ++i)
        peak = std::max(peak, std::fabs(right[i]));
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.5f);
    // A zero-frame render succeeds without calling the pull, so the count stays at the two real
    // renders.
    EXPECT_EQ(render(*unit, &out, 0, 2.0 * kBlock, host.pull()), noErr) << "zero frames do nothing";
    EXPECT_EQ(host.pulls, 2);
}

TEST(PeakLimiterUnit, InPlaceAndSeparateBuffersGiveTheSameOutput)
{
    // In place, as the plug-in runs it: the pull points the input at the host's output list,
    // which already holds the signal.
    auto inPlace = allocatedUnit();
    auto separate = allocatedUnit();
    Host host;
    for (int block = 0; block < 6; ++block)
    {
        // Block b's input is copied from frame b × 512, the same frames host.pull() reads at that
        // sample time, so both units see identical input.
        const double time = block * kBlock;
        Output shared(kBlock, 0.0f);
        std::memcpy(shared.left.data(), host.left.data() + block * kBlock, kBlock * sizeof(float));
        std::memcpy(shared.right.data(), host.right.data() + block * kBlock, kBlock * sizeof(float));
        AudioBufferList* target = &shared.list;
        // Rather than copying, this pull repoints the unit's input buffers at the shared memory,
        // so the unit reads and writes the same floats.
        AURenderPullInputBlock pointAtOutput(
            [target](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount, NSInteger,
                     AudioBufferList* list)
            {
                for (uint32_t c = 0; c < 2; ++c)
                    list->mBuffers[c] = target->mBuffers[c];
                return noErr;
            });
        ASSERT_EQ(render(*inPlace, &shared.list, kBlock, time, pointAtOutput), noErr);

        Output out;
        ASSERT_EQ(render(*separate, &out.list, kBlock, time, host.pull()), noErr);
        // Six blocks carry both units past the 529-frame delay into limited output, and every
        // block must match bit for bit.
        ASSERT_EQ(shared.left, out.left) << "block " << block;
        ASSERT_EQ(shared.right, out.right) << "block " << block;
    }
}

// At amplitude 8 the output still equals the input frame for frame, so bypass applies neither gain
// nor look-ahead delay.
TEST(PeakLimiterUnit, BypassPassesTheInputThroughUntouched)
{
    auto unit = allocatedUnit();
    unit->setShouldBypassEffect(true);
    Host host(8.0f);
    Output out;
    ASSERT_EQ(render(*unit, &out.list, kBlock, 0.0, host.pull()), noErr);
    EXPECT_EQ(out.left, std::vector<float>(host.left.begin(), host.left.begin() + kBlock));
    EXPECT_EQ(out.right, std::vector<float>(host.right.begin(), host.right.begin() + kBlock));

    // Bypassed while it was limiting: back on, it starts from silence rather than stale audio.
    unit->setShouldBypassEffect(false);
    ASSERT_EQ(render(*unit, &out.list, kBlock, kBlock, host.pull()), noErr);
    unit->setShouldBypassEffect(true);
    ASSERT_EQ(render(*unit, &out.list, kBlock, 2.0 * kBlock, host.pull()), noErr);
    unit->setShouldBypassEffect(false);
    ASSERT_EQ(render(*unit, &out.list, kBlock, 3.0 * kBlock, host.pull()), noErr);
    // The previous block was bypassed, and the whole re-enabled block is zero: 529 frames of
    // restarted delay cover all 512.
    EXPECT_EQ(out.left, std::vector<float>(kBlock, 0.0f));
}

// Runs twice: once with reset() between two contiguous renders, once with a sample-time jump from
// the expected 512 to 100000. Either way the 1024-frame render opens with exactly 529 silent
// frames before input frame 0 appears. Only the jump produces a message, which reaches the console
// when the test drains renderLog().
TEST(PeakLimiterUnit, ASampleTimeJumpOrAResetStartsFromSilenceAndTheJumpIsLogged)
{
    Host host(0.5f);
    for (const bool jump : {false, true})
    {
        auto unit = allocatedUnit();
        Output out;
        ASSERT_EQ(render(*unit, &out.list, kBlock, 0.0, host.pull()), noErr);
        if (!jump)
            unit->reset();
        ConsoleCapture console;
        Output longer(2 * kBlock);
        ASSERT_EQ(render(*unit, &longer.list, 2 * kBlock, jump ? 100000.0 : kBlock, host.pull()), noErr);
        for (int i = 0; i < 529; ++i)
            ASSERT_EQ(longer.left[static_cast<std::size_t>(i)], 0.0f) << "frame " << i;
        EXPECT_NE(longer.left[529], 0.0f);
        unit->renderLog().drain();
        EXPECT_EQ(console.text(), jump
                                      ? "PeakLimiter: the sample time jumped from 512 to 100000; the limiter "
                                        "starts again from silence.\n"
                                      : "");
    }

    // Contiguous calls carry the delay line over.
    auto unit = allocatedUnit();
    Output out;
    ASSERT_EQ(render(*unit, &out.list, kBlock, 0.0, host.pull()), noErr);
    ASSERT_EQ(render(*unit, &out.list, kBlock, kBlock, host.pull()), noErr);
    // The second call starts at 512, so output frame i holds input frame 512 + i − 529 = i − 17.
    // Frames 0–16 still come from the silence before frame 0, frame 17 is input frame 0, and exact
    // equality means unity gain at amplitude 0.5.
    EXPECT_EQ(out.left[16], 0.0f);
    EXPECT_EQ(out.left[17], host.left[0]);
    EXPECT_EQ(out.left[kBlock - 1], host.left[kBlock - 1 - 17]);
}

// Both settings are made before any render and must apply from the first call. 0.001 s × 44100 =
// 44.1, so there are 44 frames of delay, and −40 dB is 10^(−40/20) = 0.01.
TEST(PeakLimiterUnit, ParametersTakeEffectAtTheNextRenderCall)
{
    auto unit = allocatedUnit();
    AudioUnit handle = unit->parameterHandle();
    ASSERT_EQ(AudioUnitSetParameter(handle, 0, 0, 0, 0.001f, 0), noErr); // 44 frames of look-ahead
    ASSERT_EQ(AudioUnitSetParameter(handle, 2, 0, 0, -40.0f, 0), noErr);
    Host host(1.0f);
    Output out;
    ASSERT_EQ(render(*unit, &out.list, kBlock, 0.0, host.pull()), noErr); // the pre-gain ramps here
    ASSERT_EQ(render(*unit, &out.list, kBlock, kBlock, host.pull()), noErr);
    const float gain = static_cast<float>(std::pow(10.0, -2.0));
    // Frames 44 and later of the second block come from that block's own input, 512 + i − 44,
    // scaled exactly by 0.01. The ramp has therefore finished and no gain reduction applies;
    // earlier frames still hold first-block audio.
    for (uint32_t i = 44; i < kBlock; ++i)
        ASSERT_EQ(out.left[i], host.left[kBlock + i - 44] * gain) << i;
}

// The formats change while the unit is deallocated, and the latency is checked after reallocation:
// 576 frames at 48000 Hz.
TEST(PeakLimiterUnit, ANewRateTakesEffectAtTheNextAllocation)
{
    auto unit = allocatedUnit();
    unit->deallocateRenderResources();
    ASSERT_TRUE((*unit->inputBusses())[0]->setFormat(AVAudioFormat(48000.0, 2)));
    ASSERT_TRUE((*unit->outputBusses())[0]->setFormat(AVAudioFormat(48000.0, 2)));
    ASSERT_TRUE(unit->allocateRenderResources());
    EXPECT_DOUBLE_EQ(unit->latency(), 576.0 / 48000.0);
    Host host(0.5f);
    Output out;
    ASSERT_EQ(render(*unit, &out.list, kBlock, 0.0, host.pull()), noErr);
    ASSERT_EQ(render(*unit, &out.list, kBlock, kBlock, host.pull()), noErr);
    // In the second block with a 576-frame delay, output frame i is input frame 512 + i − 576. So
    // frame 63 is still silence, frame 64 is input frame 0 and frame 100 is input frame 36.
    EXPECT_EQ(out.left[63], 0.0f);
    EXPECT_EQ(out.left[64], host.left[0]);
    EXPECT_EQ(out.left[100], host.left[kBlock + 100 - 576]);
}

// The registry lists the unit exactly once under kDescription. An effect made from it exposes the
// AUAudioUnit and, unless WithoutHandle is passed, a parameter handle. Setting attack 0.1 through
// that handle clamps it to 0.03 s, giving the 1323-frame latency.
TEST(PeakLimiterUnit, IsBuiltIntoTheRegistryAndMadeInProcessWithAParameterHandle)
{
    const auto found = AudioComponentRegistry::shared().componentsMatching(PeakLimiterUnit::kDescription);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "Platform: Peak Limiter");

    const auto effect = AVAudioUnitEffect::make(PeakLimiterUnit::kDescription);
    ASSERT_TRUE(effect);
    ASSERT_TRUE(effect->auAudioUnit());
    ASSERT_NE(effect->audioUnit(), nullptr);
    EXPECT_EQ(effect->auAudioUnit()->audioUnitName(), "Peak Limiter");
    EXPECT_EQ(AudioUnitSetParameter(effect->audioUnit(), 0, 0, 0, 0.1f, 0), noErr);
    EXPECT_DOUBLE_EQ(effect->auAudioUnit()->latency(), 1323.0 / 44100.0);

    const auto bare =
        AVAudioUnitEffect::make(PeakLimiterUnit::kDescription, AVAudioUnitEffect::WithoutHandle{});
    EXPECT_TRUE(bare->auAudioUnit());
    EXPECT_EQ(bare->audioUnit(), nullptr);
}
