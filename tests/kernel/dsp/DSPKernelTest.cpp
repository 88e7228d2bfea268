/*
 * Tests how DSPKernel::processWithEvents slices one render call at its event times, using
 * RecordingKernel, which overrides the four hooks and logs each call as a short string. The
 * slicing test turns each case's event times into a list of parameter events, runs one render call
 * and compares the whole log. The other tests check which event types reach which hook, and how
 * the MIDI output block is stored from one call to the next.
 */
#include "kernel/dsp/DSPKernel.h"
#include "tests/support/EventListBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace platform;
using yoxtest::EventListBuilder;

namespace
{

// Logs every call the slicing makes, as text: "p10@0" (process 10 frames at offset 0),
// "e1:v" (parameter address 1 with value v), "r2:5" (ramp duration 5 for address 2), "m144".
class RecordingKernel final : public DSPKernel
{
public:
    void process(AUAudioFrameCount frames, AUAudioFrameCount offset) override
    {
        log.push_back("p" + std::to_string(frames) + "@" + std::to_string(offset));
    }
    void process2(AUAudioFrameCount, AUAudioFrameCount) override { log.push_back("process2"); }
    // The value is logged truncated to int, and the ramp only when it is nonzero, so "e2:6/480" is
    // a ramped event and "e1:5" an immediate one.
    void setParameterAutomated(AUParameterAddress address, AUValue value, std::int64_t ramp) override
    {
        log.push_back("e" + std::to_string(address) + ":" + std::to_string(static_cast<int>(value)) +
                      (ramp ? "/" + std::to_string(ramp) : ""));
    }
    void handleMIDIEvent(const AUMIDIEvent& event) override
    {
        log.push_back("m" + std::to_string(event.data[0]));
    }

    std::vector<std::string> log;
};

// One render call: startTime becomes the timestamp's sample time, frames the frame count, and
// expected is the complete log in call order.
struct SlicingCase
{
    const char* name;
    double startTime;
    AUAudioFrameCount frames;
    std::vector<AUEventSampleTime> eventTimes; // parameter events; address = index, value = time
    std::vector<std::string> expected;
};

} // namespace

TEST(DSPKernel, SlicesARenderCallAtItsEventTimes)
{
    // Worked case "events at 10, 10, 30" with 64 frames: process 10 frames from 0, apply both
    // events at 10, process 20 frames from 10, apply the event at 30, then the last 34 frames from
    // 30. An event timed before the start is applied before the first frame. The first event at or
    // past the end is applied after the last slice, and any later event is not applied. Zero
    // frames give no calls at all.
    const SlicingCase cases[] = {
        {"no events", 0, 64, {}, {"p64@0"}},
        {"events at 10, 10, 30",
         0,
         64,
         {10, 10, 30},
         {"p10@0", "e0:10", "e1:10", "p20@10", "e2:30", "p34@30"}},
        {"event at the first frame", 0, 64, {0}, {"e0:0", "p64@0"}},
        {"event on the last frame", 0, 64, {63}, {"p63@0", "e0:63", "p1@63"}},
        {"event before the start", 100, 64, {90, 110}, {"e0:90", "p10@0", "e1:110", "p54@10"}},
        {"event beyond the end, later ones dropped",
         0,
         64,
         {20, 64, 70},
         {"p20@0", "e0:20", "p44@20", "e1:64"}},
        {"event far beyond the end", 0, 64, {1000}, {"p64@0", "e0:1000"}},
        {"fractional start time truncates", 1000.9, 64, {1010}, {"p10@0", "e0:1010", "p54@10"}},
        {"negative start time truncates toward zero", -10.7, 32, {0}, {"p10@0", "e0:0", "p22@10"}},
        {"zero frames handle nothing", 0, 0, {0, 5}, {}},
        {"NaN start time counts as 0",
         std::numeric_limits<double>::quiet_NaN(),
         16,
         {8},
         {"p8@0", "e0:8", "p8@8"}},
        {"infinite start time counts as 0",
         std::numeric_limits<double>::infinity(),
         16,
         {8},
         {"p8@0", "e0:8", "p8@8"}},
        {"huge start time: events lie in the past", 1e300, 16, {8}, {"e0:8", "p16@0"}},
    };
    for (const SlicingCase& c : cases)
    {
        EventListBuilder events;
        for (size_t i = 0; i < c.eventTimes.size(); ++i)
            events.parameter(c.eventTimes[i], i, static_cast<AUValue>(c.eventTimes[i]));
        RecordingKernel kernel;
        // The start time is truncated toward zero: 1000.9 becomes 1000 and -10.7 becomes -10, so
        // event 1010 and event 0 both fall at offset 10. NaN and infinity count as 0.
        kernel.processWithEvents(AudioTimeStamp{c.startTime}, c.frames, events.head(), nullptr);
        EXPECT_EQ(kernel.log, c.expected) << c.name;
    }
}

TEST(DSPKernel, DispatchesEventsByTypeAndSkipsOtherTypes)
{
    EventListBuilder events;
    events.parameter(0, 1, 5)
        .ramp(0, 2, 6, 480)
        .midi(0, 0x90, 60, 100)
        .midiEventList(0)
        .midi(0, 0xF0, 1, 2, 3, AURenderEventMIDISysEx);
    RecordingKernel kernel;
    kernel.processWithEvents(AudioTimeStamp{0}, 8, events.head(), nullptr);
    // Parameter and ramp events go to setParameterAutomated. Both MIDI events, the sysex one
    // included, go to handleMIDIEvent and are logged by their first byte, 0x90 as 144 and 0xF0 as
    // 240. The MIDI event list entry leaves no line. Every event is at time 0, so all come before
    // the single 8-frame process call.
    EXPECT_EQ(kernel.log, (std::vector<std::string>{"e1:5", "e2:6/480", "m144", "m240", "p8@0"}));
}

TEST(DSPKernel, StoresTheMidiOutputEvenForZeroFramesAndKeepsItAfterTheCall)
{
    RecordingKernel kernel;
    EXPECT_FALSE(kernel.midiOutput());

    AUMIDIOutputEventBlock midiOut = [](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*)
    { return noErr; };
    // Even a zero-frame call stores the MIDI output block, though no hook runs.
    kernel.processWithEvents(AudioTimeStamp{0}, 0, nullptr, midiOut);
    EXPECT_TRUE(kernel.midiOutput().sharesCallableWith(midiOut));
    EXPECT_TRUE(kernel.log.empty());

    kernel.processWithEvents(AudioTimeStamp{0}, 4, nullptr, nullptr);
    EXPECT_FALSE(kernel.midiOutput());
    // Once the null block has replaced it, the test's own copy is the only holder of the block.
    EXPECT_EQ(midiOut.useCount(), 1);
}
