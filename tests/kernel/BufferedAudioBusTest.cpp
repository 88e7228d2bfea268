/*
 * Exercises an input bus that owns a stereo PCM buffer and two buffer lists over it: a mutable one
 * handed to the host's pull callback, and an original one. A fake host stands in for the pull
 * callback. It records the flags, time, frame count, bus and list it was given, and serves a ramp
 * from a set position. The tests cover allocation sizes, the passing of pull arguments and status,
 * the restoring of a list the host repointed or reshaped, failure with no callback or before
 * allocation, and repeated deallocation.
 */
#include "kernel/BufferedInputBus.h"
#include "tests/support/FakeHost.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform;
using yoxtest::FakeHost;

namespace
{

class BufferedInputBusTest : public ::testing::Test
{
protected:
    BufferedInputBusTest()
    {
        // A left ramp of 0.01·i and a right ramp of −0.01·i over 100 frames, so every source
        // sample can be checked by index.
        std::vector<float> left(100), right(100);
        for (int i = 0; i < 100; ++i)
        {
            left[i] = 0.01f * static_cast<float>(i);
            right[i] = -0.01f * static_cast<float>(i);
        }
        host = std::make_unique<FakeHost>(left, right);
        bus.init(AVAudioFormat(48000.0, 2), 2);
    }

    BufferedInputBus bus;
    std::unique_ptr<FakeHost> host;
    AudioUnitRenderActionFlags flags = 0;
};

} // namespace

TEST_F(BufferedInputBusTest, AllocationGivesTwoBuffersOfTheCapacityInThePcmBuffer)
{
    // 4096 frames × 4 bytes per float = 16384 bytes per channel buffer, as checked below.
    bus.allocateRenderResources(4096);
    ASSERT_NE(bus.mutableAudioBufferList(), nullptr);
    ASSERT_NE(bus.originalAudioBufferList(), nullptr);
    EXPECT_NE(static_cast<const void*>(bus.mutableAudioBufferList()),
              static_cast<const void*>(bus.originalAudioBufferList()));
    EXPECT_EQ(bus.maxFrames(), 4096u);
    EXPECT_EQ(bus.bus()->maximumChannelCount(), 2u);
    ASSERT_EQ(bus.mutableAudioBufferList()->mNumberBuffers, 2u);
    for (uint32_t c = 0; c < 2; ++c)
    {
        EXPECT_EQ(bus.mutableAudioBufferList()->mBuffers[c].mDataByteSize, 16384u);
        // The mutable list points straight at the PCM buffer's channel storage.
        EXPECT_EQ(bus.mutableAudioBufferList()->mBuffers[c].mData, bus.pcmBuffer()->channelData(c));
    }
}

TEST_F(BufferedInputBusTest, PullPassesItsArgumentsAndReturnsTheCallbacksStatusUnchanged)
{
    bus.allocateRenderResources(512);
    // An arbitrary code such as 12345 shows that the callback's status is returned untouched.
    const AUAudioUnitStatus statuses[] = {noErr, -1, kAudioUnitErr_NoConnection, 12345};
    const auto pull = host->pullBlock();
    for (AUAudioUnitStatus status : statuses)
    {
        host->status = status;
        flags = 7;
        EXPECT_EQ(bus.pullInput(&flags, AudioTimeStamp{256.0}, 64, 3, pull), status);
        EXPECT_EQ(host->lastFlags, 7u);
        EXPECT_EQ(host->lastSampleTime, 256.0);
        EXPECT_EQ(host->lastFrames, 64u);
        EXPECT_EQ(host->lastBus, 3);
    }
    host->status = noErr;
    // The fake host serves from source frame 10, so frame 3 of the buffer must hold source frame
    // 13.
    host->position = 10;
    ASSERT_EQ(bus.pullInput(&flags, AudioTimeStamp{}, 4, 0, pull), noErr);
    EXPECT_EQ(bus.pcmBuffer()->channelData(0)[3], host->sourceAt(0, 13));
    EXPECT_EQ(bus.pcmBuffer()->channelData(1)[3], host->sourceAt(1, 13));
}

TEST_F(BufferedInputBusTest, AHostThatRepointsTheListIsUndoneBeforeTheNextPull)
{
    bus.allocateRenderResources(4096);
    // This host repoints mData and sets the byte size to the frame count: 32 × 4 = 128 bytes.
    const auto pull = host->pullBlock(FakeHost::Delivery::repointList);
    ASSERT_EQ(bus.pullInput(&flags, AudioTimeStamp{}, 32, 0, pull), noErr);
    EXPECT_NE(bus.mutableAudioBufferList()->mBuffers[0].mData, bus.pcmBuffer()->channelData(0));
    EXPECT_EQ(bus.mutableAudioBufferList()->mBuffers[0].mDataByteSize, 128u);

    // Damage the list further. The next pull must hand the host two buffers again, each with its
    // own channel pointer, one channel and the full capacity.
    bus.mutableAudioBufferList()->mNumberBuffers = 1;
    bus.mutableAudioBufferList()->mBuffers[1].mNumberChannels = 9;
    ASSERT_EQ(bus.pullInput(&flags, AudioTimeStamp{}, 32, 0, pull), noErr);
    const AudioBufferList& seen = host->lastListSeen;
    ASSERT_EQ(seen.mNumberBuffers, 2u);
    for (uint32_t c = 0; c < 2; ++c)
    {
        EXPECT_EQ(seen.mBuffers[c].mData, bus.pcmBuffer()->channelData(c));
        EXPECT_EQ(seen.mBuffers[c].mDataByteSize, 16384u) << "the capacity, not the frame count";
        EXPECT_EQ(seen.mBuffers[c].mNumberChannels, 1u);
    }
}

TEST_F(BufferedInputBusTest, WithoutACallbackThePullFailsAndLeavesTheListAsItIs)
{
    bus.allocateRenderResources(256);
    float elsewhere[4] = {};
    // With no callback the pull returns NoConnection and does not restore the repointed buffer.
    bus.mutableAudioBufferList()->mBuffers[0].mData = elsewhere;
    EXPECT_EQ(bus.pullInput(&flags, AudioTimeStamp{}, 4, 0, nullptr), kAudioUnitErr_NoConnection);
    EXPECT_EQ(bus.mutableAudioBufferList()->mBuffers[0].mData, elsewhere);
}

TEST_F(BufferedInputBusTest, PullingBeforeAllocationFailsWithoutCallingTheHost)
{
    // Before allocation, and again after deallocation, the pull returns Uninitialized and the host
    // is never called.
    EXPECT_EQ(bus.pullInput(&flags, AudioTimeStamp{}, 4, 0, host->pullBlock()), kAudioUnitErr_Uninitialized);
    bus.allocateRenderResources(64);
    bus.deallocateRenderResources();
    EXPECT_EQ(bus.pullInput(&flags, AudioTimeStamp{}, 4, 0, host->pullBlock()), kAudioUnitErr_Uninitialized);
    EXPECT_EQ(host->calls, 0);
    bus.prepareInputBufferList(); // nothing to restore: harmless
}

TEST_F(BufferedInputBusTest, DeallocatingTwiceIsHarmlessAndAllocationCanFollow)
{
    bus.allocateRenderResources(128);
    bus.deallocateRenderResources();
    bus.deallocateRenderResources();
    EXPECT_EQ(bus.pcmBuffer(), nullptr);
    EXPECT_EQ(bus.mutableAudioBufferList(), nullptr);
    EXPECT_EQ(bus.originalAudioBufferList(), nullptr);

    // Reallocating after a double deallocation works: 1024 frames × 4 bytes = 4096 bytes per
    // channel.
    bus.allocateRenderResources(1024);
    EXPECT_EQ(bus.pcmBuffer()->frameCapacity(), 1024u);
    EXPECT_EQ(bus.mutableAudioBufferList()->mBuffers[1].mDataByteSize, 4096u);
}
