/*
 * Checks the layout and fixed values of the render-time records. Each event struct must overlay a
 * shared header inside the AURenderEvent union. AudioBufferList must clamp the buffer count it
 * reports, and the event type and error constants must hold set values. The Block wrapper must act
 * as a nullable, reference-counted callable.
 */
#include "platform/audio/AudioRecords.h"
#include "platform/audio/RenderBlocks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>

using namespace platform;

// Every event record must start with the header's fields at the header's offsets, so that the
// type can be read through the union whatever the record is.
static_assert(offsetof(AUParameterEvent, eventSampleTime) == offsetof(AURenderEventHeader, eventSampleTime));
static_assert(offsetof(AUParameterEvent, eventType) == offsetof(AURenderEventHeader, eventType));
static_assert(offsetof(AUMIDIEvent, eventSampleTime) == offsetof(AURenderEventHeader, eventSampleTime));
static_assert(offsetof(AUMIDIEvent, eventType) == offsetof(AURenderEventHeader, eventType));
// Only the type offset is asserted for AUMIDIEventList. Its sample time is checked at run time
// through the header in the union test below.
static_assert(offsetof(AUMIDIEventList, eventType) == offsetof(AURenderEventHeader, eventType));

TEST(AudioBufferList, BufferCountNeverExceedsTheCapacity)
{
    struct Case
    {
        uint32_t numberBuffers;
        uint32_t expected;
    };
    // bufferCount reports mNumberBuffers capped at 8. Both 9 and the largest uint32 give 8, so
    // loops over mBuffers stay inside the fixed array.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {8, 8}, {9, 8}, {std::numeric_limits<uint32_t>::max(), 8}};
    for (const Case& c : cases)
    {
        AudioBufferList list;
        list.mNumberBuffers = c.numberBuffers;
        EXPECT_EQ(list.bufferCount(), c.expected) << c.numberBuffers;
    }
}

TEST(AURenderEvent, TypeAndTimeReadThroughTheHeaderForEveryRecord)
{
    // Zero-initialising the array, then assigning a whole record to each slot, leaves no stale
    // bytes under the header fields read later.
    AURenderEvent events[3] = {};
    events[0].parameter = AUParameterEvent{};
    events[0].parameter.eventSampleTime = 11;
    events[0].parameter.eventType = AURenderEventParameterRamp;
    events[0].parameter.parameterAddress = 7;
    events[1].MIDI = AUMIDIEvent{};
    events[1].MIDI.eventSampleTime = 22;
    events[1].MIDI.eventType = AURenderEventMIDISysEx;
    // eventType is never set for this record, yet the header reads AURenderEventMIDIEventList. A
    // default-constructed AUMIDIEventList therefore carries its own type.
    events[2].MIDIEventsList = AUMIDIEventList{};
    events[2].MIDIEventsList.eventSampleTime = 33;

    EXPECT_EQ(events[0].head.eventSampleTime, 11);
    EXPECT_EQ(events[0].head.eventType, AURenderEventParameterRamp);
    EXPECT_EQ(events[1].head.eventSampleTime, 22);
    EXPECT_EQ(events[1].head.eventType, AURenderEventMIDISysEx);
    EXPECT_EQ(events[2].head.eventSampleTime, 33);
    EXPECT_EQ(events[2].head.eventType, AURenderEventMIDIEventList);
}

TEST(AURenderEvent, TypeValuesAreThePlatformsOwn)
{
    EXPECT_EQ(AURenderEventParameter, 1);
    EXPECT_EQ(AURenderEventParameterRamp, 2);
    EXPECT_EQ(AURenderEventMIDI, 8);
    EXPECT_EQ(AURenderEventMIDISysEx, 9);
    EXPECT_EQ(AURenderEventMIDIEventList, 10);
    EXPECT_EQ(kAudioUnitErr_TooManyFramesToProcess, -10874);
    EXPECT_EQ(kAudioUnitErr_NoConnection, -10876);
}

TEST(Block, IsAbsentUntilMadeFromACallable)
{
    AUMIDIOutputEventBlock absent;
    EXPECT_FALSE(absent);
    EXPECT_TRUE(absent == nullptr);

    int calls = 0;
    AUMIDIOutputEventBlock block = [&calls](AUEventSampleTime time, uint8_t cable, NSInteger length,
                                            const uint8_t* bytes) -> OSStatus
    {
        ++calls;
        // The sum uses every argument, so the check shows each one reached the callable: 10 + 1 +
        // 3 + 0x90.
        return static_cast<OSStatus>(time + cable + length + bytes[0]);
    };
    const uint8_t bytes[3] = {0x90, 60, 100};
    ASSERT_TRUE(block);
    EXPECT_EQ(block(10, 1, 3, bytes), 10 + 1 + 3 + 0x90);
    EXPECT_EQ(calls, 1);
}

TEST(Block, CopiesShareOneCallableAndReleaseItWhenGone)
{
    AUScheduleMIDIEventBlock original = [](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) {};
    // useCount counts the Blocks holding the callable: one here, two while the copy lives, and one
    // again once the copy goes out of scope.
    EXPECT_EQ(original.useCount(), 1);
    {
        AUScheduleMIDIEventBlock copy = original;
        EXPECT_TRUE(copy.sharesCallableWith(original));
        EXPECT_EQ(original.useCount(), 2);
    }
    EXPECT_EQ(original.useCount(), 1);
    // Assigning nullptr drops this holder's share and makes the Block test false.
    original = nullptr;
    EXPECT_FALSE(original);
}
