// The meta-event record: its bytes, its record view and its length limit.

#include "Common/MyMetaEvent.h"

#include "Common/MIDIConstants.h"

#include "tests/support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace
{

// Copies size() bytes starting at mem(), so the comparisons see the whole buffer, including
// padding.
std::vector<uint8_t> bytesOf(const MyMetaEvent& event)
{
    return std::vector<uint8_t>(event.mem(), event.mem() + event.size());
}

} // namespace

// The layout is a type byte, three zero bytes, a four-byte length, the payload, then four zero
// bytes. The size is therefore payload + 12: a 3-byte payload gives 15 bytes, an empty one 12, and
// five bytes 17.
TEST(MyMetaEvent, BuffersReadBackByteForByte)
{
    const struct
    {
        uint8_t type;
        std::vector<uint8_t> payload;
        std::vector<uint8_t> expected;
    } cases[] = {
        {META_SPECIFIC, {0, 0, 0}, {0x7F, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {META_TEXT, {}, {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {META_MARKER,
         {0xA1, 0xB2, 0xC3, 0xD4, 0xE5},
         {0x06, 0, 0, 0, 5, 0, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        const MyMetaEvent event(c.type, c.payload);
        EXPECT_EQ(event.size(), static_cast<int64_t>(c.payload.size() + 12));
        EXPECT_EQ(bytesOf(event), c.expected) << "payload of " << c.payload.size();
    }
}

TEST(MyMetaEvent, LengthFieldIsInHostByteOrder)
{
    const std::vector<uint8_t> payload(0x0102, 0x55);
    const MyMetaEvent event(META_TEXT, payload);
    const auto bytes = bytesOf(event);
    const uint32_t length = 0x0102;
    // The expected bytes are copied from a native uint32_t, so the comparison holds on either byte
    // order.
    EXPECT_EQ(0, std::memcmp(&bytes[4], &length, 4));
}

TEST(MyMetaEvent, RecordViewShowsTypeLengthAndPayload)
{
    const std::vector<uint8_t> payload = {9, 8, 7, 6, 5};
    const MyMetaEvent event(META_SETTEMPO, payload);
    int calls = 0;
    event.withMIDIMetaEventPtr(
        [&](const MIDIMetaEvent* record)
        {
            ++calls;
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->metaEventType, META_SETTEMPO);
            EXPECT_EQ(record->dataLength, 5u);
            EXPECT_EQ(std::vector<uint8_t>(record->data, record->data + record->dataLength), payload);
            // The record pointer must be aligned for MIDIMetaEvent so its fields can be read in
            // place.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % alignof(MIDIMetaEvent), 0u);
        });
    EXPECT_EQ(calls, 1);
}

TEST(MyMetaEvent, CopiesOwnTheirOwnBuffer)
{
    const std::vector<uint8_t> payload = {1, 2, 3};
    auto original = std::make_unique<MyMetaEvent>(META_TEXT, payload);
    const MyMetaEvent copy = *original;
    const auto expected = bytesOf(*original);
    // Destroying the original must leave the copy's bytes readable and unchanged.
    original.reset();
    EXPECT_EQ(bytesOf(copy), expected);
}

TEST(MyMetaEvent, PayloadTooLongForTheLengthFieldIsRefused)
{
    // 2^32 bytes of address space that is never touched: the length is refused before any read.
    const std::size_t tooLong = std::size_t{std::numeric_limits<uint32_t>::max()} + 1;
    // The mapping is PROT_NONE, so any read of the payload would fault. The length_error must
    // therefore come from the size check, which rejects 2^32, one past the largest uint32_t.
    void* region = mmap(nullptr, tooLong, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    const std::span<const uint8_t> payload(static_cast<const uint8_t*>(region), tooLong);
    EXPECT_THROW(MyMetaEvent(META_TEXT, payload), std::length_error);
    munmap(region, tooLong);
}

// The built-in self test must produce no output on stdout, on stderr or through the console
// capture.
TEST(MyMetaEvent, SelfTestRunsQuietly)
{
    yoxtest::ConsoleCapture console;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    test_MyMetaEvent();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(console.text(), "");
}
