// Render calls a host gets wrong: each answers its status, leaves the output buffers and the
// unit's parameters as they were, and touches no heap.

#include "StressFixture.h"

#include <functional>
#include <vector>

namespace
{

using namespace platform;
using yoxtest::FakeHost;
using yoxtest::GuardedBufferList;
using yoxtest::StressHost;

// The maximum frame count configured for every row; the first row asks for one more than this.
constexpr AUAudioFrameCount kMaximum = 512;
// Every output sample is preset to this, so any write by a refused render shows up.
constexpr float kPattern = 0.25f;

// One refused render: its name, the status it must return, the limiter setting, and how it lays
// out and issues the call.
struct ErrorCase
{
    const char* name;
    AUAudioUnitStatus expected;
    bool limiterOn;
    // Lays out the output list (and the source) and renders; returns the status.
    std::function<AUAudioUnitStatus(StressHost&, YOX_Gate_Extension_AudioUnit&)> render;
    // When true, the first 64 frames of each non-null buffer must still hold the pattern.
    bool outputUntouched = true; // the host's memory keeps the pattern
};

// A separate list of `channels` buffers of `frames` declaring `declared` frames, filled with the
// pattern.
void layOut(StressHost& host, AUAudioFrameCount frames, uint32_t channels = 2, int64_t declared = -1,
            GuardedBufferList::Output output = GuardedBufferList::Output::separate)
{
    // The list is prepared first and filled only afterwards, so the pattern lands in whatever
    // buffers prepare laid out.
    host.out.prepare(frames, output, channels, declared);
    for (uint32_t c = 0; c < channels; ++c)
        std::fill_n(host.out.channelData(c), frames, kPattern);
}

// Renders over a two-channel separate list, pulling input from the fake source with the chosen
// delivery mode.
AUAudioUnitStatus pullWith(StressHost& host, FakeHost::Delivery delivery, AUAudioFrameCount frames)
{
    layOut(host, frames);
    return host.render(frames, StressHost::Output::separate, nullptr, delivery);
}

const std::vector<ErrorCase>& errorCases()
{
    static const std::vector<ErrorCase> cases = {
        {"frames above the maximum", kAudioUnitErr_TooManyFramesToProcess, true,
         [](StressHost& host, auto&)
         {
             // 513 frames against a maximum of 512.
             layOut(host, kMaximum + 1);
             return host.renderPrepared(kMaximum + 1);
         }},
        // No list can be large enough for this call: the list is refused first.
        {"frames far above the maximum", kAudioUnitErr_FormatNotSupported, true,
         [](StressHost& host, auto&)
         {
             // A 4096-frame list cannot hold 0xFFFFFFFF frames, and the expected status is the
             // list's refusal rather than the frame limit's.
             layOut(host, 4096);
             return host.renderPrepared(0xFFFFFFFFu);
         }},
        {"output bus 1", kAudioUnitErr_NoConnection, true,
         [](StressHost& host, auto&)
         {
             // Only bus 0 renders; buses 1 and -1 must return no connection.
             layOut(host, 64);
             return host.renderPrepared(64, nullptr, 1);
         }},
        {"output bus -1", kAudioUnitErr_NoConnection, true,
         [](StressHost& host, auto&)
         {
             layOut(host, 64);
             return host.renderPrepared(64, nullptr, -1);
         }},
        {"no buffers", kAudioUnitErr_FormatNotSupported, true,
         [](StressHost& host, auto&)
         {
             // Lists of 0, 1 and 3 buffers are refused alike, so only two buffers are accepted.
             layOut(host, 64, 0);
             return host.renderPrepared(64);
         }},
        {"one buffer", kAudioUnitErr_FormatNotSupported, true,
         [](StressHost& host, auto&)
         {
             layOut(host, 64, 1);
             return host.renderPrepared(64);
         }},
        {"three buffers", kAudioUnitErr_FormatNotSupported, true,
         [](StressHost& host, auto&)
         {
             layOut(host, 64, 3);
             return host.renderPrepared(64);
         }},
        {"byte size one frame short", kAudioUnitErr_FormatNotSupported, true,
         [](StressHost& host, auto&)
         {
             // The buffers declare 63 frames' worth of bytes for a 64-frame render.
             layOut(host, 64, 2, 63);
             return host.renderPrepared(64);
         }},
        {"byte size 0", kAudioUnitErr_FormatNotSupported, false,
         [](StressHost& host, auto&)
         {
             layOut(host, 64, 2, 0);
             return host.renderPrepared(64);
         }},
        {"pull fails, limiter on", -50, true,
         [](StressHost& host, auto&)
         {
             // The source's pull returns -50, and the render must pass that status back, with the
             // limiter on here and off in the next row.
             host.source.status = -50;
             return pullWith(host, FakeHost::Delivery::copyIntoList, 64);
         }},
        {"pull fails, limiter off", -50, false,
         [](StressHost& host, auto&)
         {
             host.source.status = -50;
             return pullWith(host, FakeHost::Delivery::copyIntoList, 64);
         }},
        {"pull declares a short byte size", kAudio_ParamError, true,
         [](StressHost& host, auto&) { return pullWith(host, FakeHost::Delivery::shortByteSize, 64); }},
        {"pull leaves the data null", kAudio_ParamError, true,
         [](StressHost& host, auto&) { return pullWith(host, FakeHost::Delivery::nullData, 64); }},
        {"no time stamp", kAudio_ParamError, true,
         [](StressHost& host, auto&)
         {
             // Calls the render block directly to pass a null time stamp; the allocations counted
             // here are added to the host's so the heap check still covers this row.
             layOut(host, 64);
             AudioUnitRenderActionFlags flags = 0;
             AudioBufferList* list = &host.out.list;
             const AUInternalRenderBlock block = host.unit()->renderBlock();
             const AURenderPullInputBlock pull = host.source.pullBlock();
             const yoxtest::ArmedAllocationScope counted;
             AUAudioUnitStatus status = 0;
             {
                 const yoxtest::ArmedThreadScope armed;
                 status = block(&flags, nullptr, 64, 0, list, nullptr, pull);
             }
             host.allocations += counted.allocations();
             return status;
         }},
        {"after deallocation", kAudioUnitErr_Uninitialized, true,
         [](StressHost& host, auto& unit)
         {
             // Render resources are freed before the render, which must then report the unit
             // uninitialised.
             unit.deallocateRenderResources();
             layOut(host, 64);
             return host.renderPrepared(64);
         }},
    };
    return cases;
}

class ErrorPaths : public yoxtest::StressFixture, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(ErrorPaths, AnswerTheirStatusAndTouchNothing)
{
    const ErrorCase& row = errorCases()[GetParam()];
    ASSERT_TRUE(host.configure(48000.0, kMaximum));
    // Set before the good blocks, so each row runs with its own limiter state.
    setParameter(kGateFinalLimiter, row.limiterOn ? 1.0f : 0.0f);
    // A few good blocks first, so there is state to keep.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(host.render(256), noErr);
    // Snapshot of every parameter before the failing call, compared with the values after it.
    float before[kGateParameterCount];
    for (size_t a = 0; a < kGateParameterCount; ++a)
        before[a] = unit->getParameter(static_cast<int32_t>(a));
    const uint64_t allocationsBefore = host.allocations;
    const uint64_t freesBefore = host.frees;

    EXPECT_EQ(row.render(host, *unit), row.expected) << row.name;

    EXPECT_TRUE(host.out.canariesIntact()) << row.name;
    if (row.outputUntouched)
    {
        // At most three buffers are checked, the most any row lays out, and buffers with null data
        // are skipped.
        for (uint32_t c = 0; c < std::min<uint32_t>(host.out.list.mNumberBuffers, 3); ++c)
        {
            if (host.out.list.mBuffers[c].mData == nullptr)
                continue;
            const float* data = host.out.channelData(c);
            // At most 64 frames, or fewer if the list holds fewer.
            const uint32_t frames = std::min<uint32_t>(64, host.out.maxFrames());
            for (uint32_t i = 0; i < frames; ++i)
                ASSERT_EQ(data[i], kPattern) << row.name << ": channel " << c << " frame " << i;
        }
    }
    for (size_t a = 0; a < kGateParameterCount; ++a)
    {
        EXPECT_EQ(unit->getParameter(static_cast<int32_t>(a)), before[a]) << row.name << ", parameter " << a;
    }
    EXPECT_EQ(host.allocations, allocationsBefore) << row.name;
    EXPECT_EQ(host.frees, freesBefore) << row.name;

    // The unit renders well afterwards (allocated again where the row deallocated it).
    host.source.status = noErr;
    // The deallocation row leaves resources unallocated, so the unit is configured again before
    // the closing check.
    if (!unit->renderResourcesAllocated())
    {
        ASSERT_TRUE(host.configure(48000.0, kMaximum));
    }
    // A full 512-frame block must render and pass checkBlock, showing the refused call broke
    // nothing.
    ASSERT_EQ(host.render(kMaximum), noErr) << row.name;
    EXPECT_EQ(host.checkBlock(kMaximum, row.limiterOn ? 1.0f : 0.0f), "") << row.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, ErrorPaths, ::testing::Range<size_t>(0, errorCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info)
                         {
                             std::string name = errorCases()[info.param].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

using UnallocatedUnit = yoxtest::StressFixture;

// Before any configure, render must return uninitialised, allocate nothing, and leave the pattern
// and canaries intact.
TEST_F(UnallocatedUnit, RefusesToRenderBeforeAnyAllocation)
{
    const AUInternalRenderBlock block = unit->renderBlock();
    layOut(host, 64);
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp time{0.0};
    const auto pull = host.source.pullBlock();
    const yoxtest::ArmedAllocationScope counted;
    {
        const yoxtest::ArmedThreadScope armed;
        EXPECT_EQ(block(&flags, &time, 64, 0, &host.out.list, nullptr, pull), kAudioUnitErr_Uninitialized);
    }
    EXPECT_EQ(counted.allocations(), 0u);
    for (uint32_t c = 0; c < 2; ++c)
    {
        for (uint32_t i = 0; i < 64; ++i)
            ASSERT_EQ(host.out.channelData(c)[i], kPattern);
    }
    EXPECT_TRUE(host.out.canariesIntact());
}

} // namespace
