/*
 * Builds one meta-event record in a buffer of zeroed 32-bit words. It writes the type, the 32-bit
 * payload length and the payload at MIDIMetaEvent's field offsets, then lends the buffer to a
 * callback as a record pointer.
 */
#include "Common/MyMetaEvent.h"

#include "Common/MIDIConstants.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace
{

constexpr std::size_t kRecordSize = sizeof(MIDIMetaEvent);

// Throws std::length_error above UINT32_MAX bytes, so the later narrowing of the length to
// uint32_t can never truncate.
std::size_t checkedPayloadLength(std::size_t n)
{
    if (n > std::numeric_limits<uint32_t>::max())
        throw std::length_error("MyMetaEvent: payload of " + std::to_string(n) +
                                " bytes does not fit the 32-bit data length (at most 4294967295 bytes)");
    return n;
}

} // namespace

MyMetaEvent::MyMetaEvent(uint8_t type, std::span<const uint8_t> data)
{
    const std::size_t n = checkedPayloadLength(data.size());
    size_ = n + kRecordSize;
    // Rounds up to whole words: 3 payload bytes give size_ 15 and (15 + 3) / 4 = 4 words, or 16
    // bytes. Zero-filling leaves the three unused header bytes and any tail padding at 0.
    storage_.assign((size_ + sizeof(uint32_t) - 1) / sizeof(uint32_t), 0u);
    auto* bytes = reinterpret_cast<uint8_t*>(storage_.data());

    const auto length = static_cast<uint32_t>(n);
    std::memcpy(bytes + offsetof(MIDIMetaEvent, metaEventType), &type, sizeof type);
    std::memcpy(bytes + offsetof(MIDIMetaEvent, dataLength), &length, sizeof length);
    if (n > 0)
        std::memcpy(bytes + offsetof(MIDIMetaEvent, data), data.data(), n);
}

void MyMetaEvent::withMIDIMetaEventPtr(const std::function<void(const MIDIMetaEvent*)>& body) const
{
    body(reinterpret_cast<const MIDIMetaEvent*>(storage_.data()));
}

void test_MyMetaEvent()
{
    const uint8_t payload[3] = {0, 0, 0};
    const MyMetaEvent event(META_SPECIFIC, payload);
    event.withMIDIMetaEventPtr([](const MIDIMetaEvent*) {});
}
