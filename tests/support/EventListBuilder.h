/*
 * Events are stored by value in a vector, and their next pointers are written only in head(),
 * because push_back may move the elements and links written while adding would then point at old
 * memory. Each event is a union whose record in use is chosen by its type; link() writes next
 * through that record. head() relinks the whole list on every call.
 */
#pragma once
// Builds a render-event list for tests. Add events in list order, then take head(); the list
// stays valid while the builder lives and nothing more is added. Adding allocates; head() doesn't.

#include "platform/audio/AudioRecords.h"

#include <cstdint>
#include <vector>

namespace yoxtest
{

class EventListBuilder
{
public:
    EventListBuilder& parameter(platform::AUEventSampleTime time, platform::AUParameterAddress address,
                                platform::AUValue value, platform::AUAudioFrameCount ramp = 0,
                                platform::AURenderEventType type = platform::AURenderEventParameter)
    {
        // event{} zeroes the whole union, so next stays null and unset fields stay zero until
        // head() links it.
        platform::AURenderEvent event{};
        event.parameter = platform::AUParameterEvent{};
        event.parameter.eventSampleTime = time;
        event.parameter.eventType = type;
        event.parameter.rampDurationSampleFrames = ramp;
        event.parameter.parameterAddress = address;
        event.parameter.value = value;
        events_.push_back(event);
        return *this;
    }

    EventListBuilder& ramp(platform::AUEventSampleTime time, platform::AUParameterAddress address,
                           platform::AUValue value, platform::AUAudioFrameCount rampFrames)
    {
        // A parameter event under the ramp type, with the ramp length as given.
        return parameter(time, address, value, rampFrames, platform::AURenderEventParameterRamp);
    }

    // length is stored as given, apart from the three data bytes that are always written; type
    // lets a test send, say, AURenderEventMIDISysEx through the MIDI record.
    EventListBuilder& midi(platform::AUEventSampleTime time, uint8_t status, uint8_t data1 = 0,
                           uint8_t data2 = 0, uint16_t length = 3,
                           platform::AURenderEventType type = platform::AURenderEventMIDI)
    {
        platform::AURenderEvent event{};
        event.MIDI = platform::AUMIDIEvent{};
        event.MIDI.eventSampleTime = time;
        event.MIDI.eventType = type;
        event.MIDI.length = length;
        event.MIDI.data[0] = status;
        event.MIDI.data[1] = data1;
        event.MIDI.data[2] = data2;
        events_.push_back(event);
        return *this;
    }

    EventListBuilder& midiEventList(platform::AUEventSampleTime time)
    {
        // Only the time is set, and eventType keeps the record's default, so link() reaches this
        // event through its default case.
        platform::AURenderEvent event{};
        event.MIDIEventsList = platform::AUMIDIEventList{};
        event.MIDIEventsList.eventSampleTime = time;
        events_.push_back(event);
        return *this;
    }

    // The first event, with every event linked to the next; null when empty.
    const platform::AURenderEvent* head()
    {
        // Every event but the last gets the address of the one after it in the vector; the last
        // gets null.
        for (size_t i = 0; i < events_.size(); ++i)
            link(events_[i], i + 1 < events_.size() ? &events_[i + 1] : nullptr);
        return events_.empty() ? nullptr : &events_.front();
    }

private:
    // Writes the link through the record that is in use.
    static void link(platform::AURenderEvent& event, platform::AURenderEvent* next)
    {
        // head.eventType picks which record the event holds.
        switch (event.head.eventType)
        {
        case platform::AURenderEventParameter:
        case platform::AURenderEventParameterRamp:
            event.parameter.next = next;
            break;
        case platform::AURenderEventMIDI:
        case platform::AURenderEventMIDISysEx:
            event.MIDI.next = next;
            break;
        // The MIDI event list and any type not named above.
        default:
            event.MIDIEventsList.next = next;
            break;
        }
    }

    // Addresses change when the vector grows, which is why links wait for head().
    std::vector<platform::AURenderEvent> events_;
};

} // namespace yoxtest
