/*
 * Checks the format, bus and PCM buffer value types. An AVAudioFormat's validity decides whether
 * AUAudioUnitBus::make builds a bus and whether setFormat accepts a new format. An
 * AVAudioPCMBuffer built from a format lays out one float buffer per channel in an
 * AudioBufferList. The tests also fix two rules: a refused format leaves a bus unchanged, and the
 * buffer's mutable list is a separate record that points at the same sample memory.
 */
#include "platform/audio/AUAudioUnitBus.h"
#include "platform/audio/AVAudioFormat.h"
#include "platform/audio/AVAudioPCMBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace platform;

TEST(AVAudioFormat, IsTheStandardNonInterleavedFormatOfItsRateAndChannels)
{
    const AVAudioFormat format(44100.0, 2);
    EXPECT_EQ(format.sampleRate(), 44100.0);
    EXPECT_EQ(format.channelCount(), 2u);
    EXPECT_FALSE(format.isInterleaved());
    EXPECT_TRUE(format.isValid());
}

// A non-interleaved format needs one buffer per channel, so the channel bound is
// AudioBufferList::kMaxBuffers. Rates must be finite and positive, so zero, negative, NaN and
// infinite rates all fail.
TEST(AVAudioFormat, RejectsRatesAndChannelCountsNoBufferListCanCarry)
{
    struct Case
    {
        double rate;
        uint32_t channels;
        bool valid;
    };
    const Case cases[] = {
        {48000.0, 1, true},
        {48000.0, AudioBufferList::kMaxBuffers, true},
        {48000.0, 0, false},
        {48000.0, AudioBufferList::kMaxBuffers + 1, false},
        {0.0, 2, false},
        {-44100.0, 2, false},
        {std::numeric_limits<double>::quiet_NaN(), 2, false},
        {std::numeric_limits<double>::infinity(), 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AVAudioFormat(c.rate, c.channels).isValid(), c.valid) << c.rate << " Hz, " << c.channels;
}

TEST(AUAudioUnitBus, IsMadeFromAValidFormatOnly)
{
    AudioUnitError error;
    // make reports a refusal through an optional error pointer, and the later call passes none. A
    // refused format yields a null bus, the FormatNotSupported code and a non-empty message.
    EXPECT_EQ(AUAudioUnitBus::make(AVAudioFormat(0.0, 2), &error), nullptr);
    EXPECT_EQ(error.code, kAudioUnitErr_FormatNotSupported);
    EXPECT_FALSE(error.message.empty());

    const auto bus = AUAudioUnitBus::make(AVAudioFormat(48000.0, 2));
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->format(), AVAudioFormat(48000.0, 2));
    // A new bus starts enabled and set to have its buffer allocated.
    EXPECT_TRUE(bus->shouldAllocateBuffer());
    EXPECT_TRUE(bus->isEnabled());
}

TEST(AUAudioUnitBus, FormatAssignmentFailsAboveTheMaximumChannelCountAndKeepsTheOldFormat)
{
    const auto bus = AUAudioUnitBus::make(AVAudioFormat(48000.0, 2));
    // This cap makes a 4-channel format fail even though the format itself is valid. A -1 Hz
    // format then fails its own validity check with a null error pointer. After both refusals the
    // bus still holds 48000 Hz stereo, and a mono format under the cap is accepted.
    bus->setMaximumChannelCount(2);

    AudioUnitError error;
    EXPECT_FALSE(bus->setFormat(AVAudioFormat(96000.0, 4), &error));
    EXPECT_EQ(error.code, kAudioUnitErr_FormatNotSupported);
    EXPECT_FALSE(bus->setFormat(AVAudioFormat(-1.0, 2), nullptr));
    EXPECT_EQ(bus->format(), AVAudioFormat(48000.0, 2));

    EXPECT_TRUE(bus->setFormat(AVAudioFormat(44100.0, 1), &error));
    EXPECT_EQ(bus->format(), AVAudioFormat(44100.0, 1));
}

TEST(AUAudioUnitBus, KeepsTheFlagsAssignedToIt)
{
    const auto bus = AUAudioUnitBus::make(AVAudioFormat(48000.0, 2));
    bus->setShouldAllocateBuffer(false);
    bus->setEnabled(false);
    // maximumChannelCount is stored as given, with no check against the current format's 2
    // channels.
    bus->setMaximumChannelCount(6);
    EXPECT_FALSE(bus->shouldAllocateBuffer());
    EXPECT_FALSE(bus->isEnabled());
    EXPECT_EQ(bus->maximumChannelCount(), 6u);
}

TEST(AVAudioPCMBuffer, HoldsOneZeroFilledBufferPerChannelOfTheCapacity)
{
    // 4096 frames of 32-bit float give each channel its own buffer of 4096 × 4 = 16384 bytes, with
    // one channel per buffer.
    AVAudioPCMBuffer buffer(AVAudioFormat(48000.0, 2), 4096);
    const AudioBufferList* list = buffer.audioBufferList();
    ASSERT_EQ(list->mNumberBuffers, 2u);
    EXPECT_EQ(buffer.frameCapacity(), 4096u);
    for (uint32_t c = 0; c < 2; ++c)
    {
        EXPECT_EQ(list->mBuffers[c].mNumberChannels, 1u);
        EXPECT_EQ(list->mBuffers[c].mDataByteSize, 4096u * 4u);
        EXPECT_EQ(list->mBuffers[c].mData, buffer.channelData(c));
        const float* samples = static_cast<const float*>(list->mBuffers[c].mData);
        for (uint32_t i = 0; i < 4096; ++i)
            ASSERT_EQ(samples[i], 0.0f);
    }
    // Each channel gets distinct memory. channelData gives null for an index at or past the
    // channel count.
    EXPECT_NE(list->mBuffers[0].mData, list->mBuffers[1].mData);
    EXPECT_EQ(buffer.channelData(2), nullptr);
}

TEST(AVAudioPCMBuffer, ItsTwoListsAreSeparateRecordsOverTheSameMemory)
{
    // 64 frames × 4 bytes = 256 bytes per channel, which is the size the original list still
    // reports after the edit below.
    AVAudioPCMBuffer buffer(AVAudioFormat(48000.0, 2), 64);
    AudioBufferList* mutableList = buffer.mutableAudioBufferList();
    const AudioBufferList* original = buffer.audioBufferList();
    // The mutable list is a distinct record, so a host can repoint its entries at its own memory
    // without changing the buffer's own description of its channels.
    ASSERT_NE(static_cast<const void*>(mutableList), static_cast<const void*>(original));
    EXPECT_EQ(mutableList->mBuffers[1].mData, original->mBuffers[1].mData);

    float hostMemory[64] = {};
    mutableList->mBuffers[0].mData = hostMemory;
    mutableList->mBuffers[0].mDataByteSize = 12;
    mutableList->mNumberBuffers = 1;

    // After the pointer, size and count are rewritten through the mutable list, the original still
    // lists 2 buffers at the buffer's own memory.
    EXPECT_EQ(original->mNumberBuffers, 2u);
    EXPECT_EQ(original->mBuffers[0].mData, buffer.channelData(0));
    EXPECT_EQ(original->mBuffers[0].mDataByteSize, 256u);
}

TEST(AVAudioPCMBuffer, AnInvalidFormatGivesNoBuffers)
{
    // Zero channels make the format invalid, so nothing is allocated and the capacity is 0 even
    // though 4096 frames were requested.
    AVAudioPCMBuffer buffer(AVAudioFormat(48000.0, 0), 4096);
    EXPECT_EQ(buffer.audioBufferList()->mNumberBuffers, 0u);
    EXPECT_EQ(buffer.frameCapacity(), 0u);
    EXPECT_EQ(buffer.channelData(0), nullptr);
}
