#pragma once
// The music player's meta-event record: a 12-byte header-and-first-byte view of a meta event whose
// `dataLength` payload bytes start at `data` and run on past the end of the struct.

#include <cstddef>
#include <cstdint>

struct MIDIMetaEvent
{
    uint8_t metaEventType;
    uint8_t unused1;
    uint8_t unused2;
    uint8_t unused3;
    uint32_t dataLength; // bytes of payload, host byte order
    uint8_t data[1];     // first payload byte; the rest follow it
};

static_assert(sizeof(MIDIMetaEvent) == 12);
static_assert(alignof(MIDIMetaEvent) == 4);
static_assert(offsetof(MIDIMetaEvent, dataLength) == 4);
static_assert(offsetof(MIDIMetaEvent, data) == 8);
