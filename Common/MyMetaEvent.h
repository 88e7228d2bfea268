#pragma once
// MyMetaEvent: owns one meta-event record laid out as MIDIMetaEvent, for platform calls that take a
// pointer to such a record. Layout for n payload bytes: type at 0, three zero bytes, n as a 32-bit
// host-order integer at 4, the payload from 8, then four zero bytes (n + 12 bytes in all).
// Threads: any; an event is immutable once built.

#include "Common/MIDIMetaEvent.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class MyMetaEvent
{
public:
    // Any thread. Throws std::length_error if the payload does not fit the 32-bit length field.
    MyMetaEvent(uint8_t type, std::span<const uint8_t> data);

    // Any thread. Calls `body` once, synchronously, with the buffer viewed as one record; the
    // pointer is valid only while `body` runs.
    void withMIDIMetaEventPtr(const std::function<void(const MIDIMetaEvent*)>& body) const;

    // Length of the buffer in bytes: 12 plus the payload.
    int64_t size() const { return static_cast<int64_t>(size_); }
    // The buffer, `size()` bytes.
    const uint8_t* mem() const { return reinterpret_cast<const uint8_t*>(storage_.data()); }

private:
    // Whole 32-bit words, so that the buffer is aligned for the record.
    std::vector<uint32_t> storage_;
    std::size_t size_ = 0;
};

// Builds a type-0x7F event with three zero payload bytes and hands it to a body that does nothing.
void test_MyMetaEvent();
