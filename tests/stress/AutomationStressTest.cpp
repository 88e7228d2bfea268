// Automation storms, hostile event lists and parameter corners: nothing crashes or reads out of
// bounds (the sanitizer build also checks float-to-integer casts), non-finite values are refused,
// each parameter ends at the last good event sent to it, and every corner of the parameter space
// renders finite audio within the limiter's ceiling.

#include "StressFixture.h"

#include "tests/support/SeededRandom.h"

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace
{

using namespace platform;
using yoxtest::scaled;
using yoxtest::StressHost;

// Frames in every storm block; with it the first row spreads 512 events, one per sample, over six
// addresses.
constexpr AUAudioFrameCount kBlock = 512;
// The NaN and infinity constants are used by the non-finite row and by the bad-value test; every
// route must refuse them so each parameter stays finite.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Builds a single parameter event. The ramp defaults to 0 and the type to a plain parameter
// change; the ramp rows pass AURenderEventParameterRamp with a duration in frames.
AURenderEvent parameterEvent(AUEventSampleTime time, AUParameterAddress address, AUValue value,
                             AUAudioFrameCount ramp = 0, AURenderEventType type = AURenderEventParameter)
{
    // Value-initialising the union zeroes every field not set below, including the header's next
    // pointer, so each event is a one-item list until link() chains it.
    AURenderEvent event{};
    event.parameter = AUParameterEvent{};
    event.parameter.eventSampleTime = time;
    event.parameter.eventType = type;
    event.parameter.rampDurationSampleFrames = ramp;
    event.parameter.parameterAddress = address;
    event.parameter.value = value;
    return event;
}

// Builds a note-on on the first MIDI channel (status 0x90, note 60, velocity 100) whose declared
// length is free, so the long-MIDI row can declare 3, 4, 65535 and 0 bytes against the three
// written here.
AURenderEvent midiEvent(AUEventSampleTime time, uint16_t length)
{
    AURenderEvent event{};
    event.MIDI = AUMIDIEvent{};
    event.MIDI.eventSampleTime = time;
    event.MIDI.eventType = AURenderEventMIDI;
    event.MIDI.length = length;
    event.MIDI.data[0] = 0x90;
    event.MIDI.data[1] = 60;
    event.MIDI.data[2] = 100;
    return event;
}

// Links the events in vector order (through the header every record starts with).
const AURenderEvent* link(std::vector<AURenderEvent>& events)
{
    // Each event points to the next and the last to null, so three events give 0 → 1 → 2 → null.
    // The pointers go into the vector's storage, so the vector must not grow after linking.
    for (size_t i = 0; i < events.size(); ++i)
        events[i].head.next = i + 1 < events.size() ? &events[i + 1] : nullptr;
    return events.empty() ? nullptr : &events.front();
}

// One row of the storm table: the events for one block, the values some addresses must hold after
// it, and an optional replacement sample time.
struct StormCase
{
    const char* name;
    // The events of the block that starts at `start`.
    std::function<std::vector<AURenderEvent>(AUEventSampleTime start)> events;
    // The parameters' values after the block (only those listed are checked).
    std::map<AUParameterAddress, float> finalValues;
    // The NaN, infinite and -1e300 rows use this to give the render a sample time that no 64-bit
    // frame count can hold, while their one event sits at sample 5.
    double timestamp = 0.0; // replaces the block's sample time when not 0
};

// Built once as a function-local static, so the parameterised test and the name generator index
// the same rows.
const std::vector<StormCase>& stormCases()
{
    static const std::vector<StormCase> cases = {
        {"one event per sample",
         [](AUEventSampleTime start)
         {
             // Event i goes to address i % 6 with value i / 512 at sample i. The last event for
             // address 0 is i = 510 and for address 5 is i = 509 (511 lands on address 1), which
             // gives the expected values.
             std::vector<AURenderEvent> events;
             for (AUAudioFrameCount i = 0; i < kBlock; ++i)
                 events.push_back(parameterEvent(start + i, static_cast<AUParameterAddress>(i % 6),
                                                 static_cast<float>(i) / kBlock));
             return events;
         },
         {{0, 510.0f / kBlock}, {5, 509.0f / kBlock}}},
        {"ramps of every length",
         [](AUEventSampleTime start)
         {
             std::vector<AURenderEvent> events;
             // Sixty-four threshold ramps start 8 frames apart with durations 0, 1000, … 63000
             // frames, most running far past the block. The expected values require a ramp's
             // target to be what the parameter reads right after the block, even for the ratio
             // ramp of 0xFFFFFFFF frames on the last sample.
             for (AUAudioFrameCount i = 0; i < 64; ++i)
                 events.push_back(parameterEvent(start + i * 8, kGateThreshold, 0.01f * static_cast<float>(i),
                                                 i * 1000u, AURenderEventParameterRamp));
             events.push_back(parameterEvent(start + kBlock - 1, kGateRatio, 0.75f, 0xFFFFFFFFu,
                                             AURenderEventParameterRamp));
             return events;
         },
         {{kGateThreshold, 0.01f * 63.0f}, {kGateRatio, 0.75f}}},
        {"duplicates at one time",
         [](AUEventSampleTime start)
         {
             // One hundred gain events all land at sample 100, and the last in list order, 0.99,
             // must be the one that stays.
             std::vector<AURenderEvent> events;
             for (int i = 0; i < 100; ++i)
                 events.push_back(parameterEvent(start + 100, kGateGain, 0.01f * static_cast<float>(i)));
             return events;
         },
         {{kGateGain, 0.01f * 99.0f}}},
        {"out of order",
         [](AUEventSampleTime start)
         {
             // Times fall from sample 511 down to 21 in steps of 10, so list order and time order
             // are opposite. The expected 0.98 is the last event in the list, sent at the earliest
             // time.
             std::vector<AURenderEvent> events;
             for (int i = 0; i < 50; ++i)
                 events.push_back(
                     parameterEvent(start + kBlock - 1 - i * 10, kGateMix, 0.02f * static_cast<float>(i)));
             return events;
         },
         {{kGateMix, 0.02f * 49.0f}}},
        {"before the block",
         [](AUEventSampleTime start)
         {
             // Both events lie before the block's first sample, one of them by 100000 frames, and
             // both must still be applied.
             return std::vector<AURenderEvent>{parameterEvent(start - 100000, kGateAttack, 0.3f),
                                               parameterEvent(start - 1, kGateRelease, 0.2f)};
         },
         {{kGateAttack, 0.3f}, {kGateRelease, 0.2f}}},
        {"after the block",
         [](AUEventSampleTime start)
         {
             // Events at the first sample after the block and far later; no value is checked, only
             // that the block and the later ones render soundly.
             return std::vector<AURenderEvent>{parameterEvent(start + kBlock, kGateAttack, 0.3f),
                                               parameterEvent(start + 10000000, kGateRelease, 0.2f)};
         },
         {}},
        {"extreme times",
         [](AUEventSampleTime)
         {
             // Times at the ends of the 64-bit range: the two lowest must be applied, while the
             // event at the highest time is left unchecked.
             return std::vector<AURenderEvent>{
                 parameterEvent(std::numeric_limits<AUEventSampleTime>::min(), kGateAttack, 0.25f),
                 parameterEvent(std::numeric_limits<AUEventSampleTime>::min() + 1, kGateRelease, 0.125f),
                 parameterEvent(std::numeric_limits<AUEventSampleTime>::max(), kGateRatio, 0.625f)};
         },
         {{kGateAttack, 0.25f}, {kGateRelease, 0.125f}}},
        {"sample time NaN",
         [](AUEventSampleTime) { return std::vector<AURenderEvent>{parameterEvent(5, kGateMix, 0.5f)}; },
         {},
         std::numeric_limits<double>::quiet_NaN()},
        {"sample time infinite",
         [](AUEventSampleTime) { return std::vector<AURenderEvent>{parameterEvent(5, kGateMix, 0.5f)}; },
         {},
         std::numeric_limits<double>::infinity()},
        {"sample time far beyond 64 bits",
         [](AUEventSampleTime) { return std::vector<AURenderEvent>{parameterEvent(5, kGateMix, 0.5f)}; },
         {},
         -1e300},
        {"addresses 12 to 15 and huge",
         [](AUEventSampleTime start)
         {
             // Addresses 12 to 15, 2^40 and all bits set must not disturb the render, and the
             // valid gain event after them must still apply.
             std::vector<AURenderEvent> events;
             for (const AUParameterAddress address :
                  {AUParameterAddress{12}, AUParameterAddress{13}, AUParameterAddress{14},
                   AUParameterAddress{15}, AUParameterAddress{1} << 40, ~AUParameterAddress{0}})
                 events.push_back(parameterEvent(start + 10, address, 0.5f));
             events.push_back(parameterEvent(start + 20, kGateGain, 0.375f));
             return events;
         },
         {{kGateGain, 0.375f}}},
        {"non-finite values",
         [](AUEventSampleTime start)
         {
             // Threshold gets 0.125 at sample 1. At sample 2 every address gets NaN, +infinity and
             // -infinity, then a NaN ramp hits the ratio. Afterwards threshold must read 0.125 and
             // ratio, final limiter and mode 0.5, 1 and 0, so none of the non-finite events took
             // hold.
             std::vector<AURenderEvent> events;
             events.push_back(parameterEvent(start + 1, kGateThreshold, 0.125f));
             for (const float bad : {kNaN, kInfinity, -kInfinity})
                 for (AUParameterAddress address = 0; address < kGateParameterCount; ++address)
                     events.push_back(parameterEvent(start + 2, address, bad));
             events.push_back(parameterEvent(start + 3, kGateRatio, kNaN, 100, AURenderEventParameterRamp));
             return events;
         },
         {{kGateThreshold, 0.125f}, {kGateRatio, 0.5f}, {kGateFinalLimiter, 1.0f}, {kGateMode, 0.0f}}},
        {"unknown event types",
         [](AUEventSampleTime start)
         {
             // Event types 0, 4, 9, 42 and 255, none of them the parameter or ramp type, carry
             // gain 0.875. The gain must read 0.5 afterwards, so none of them is applied as a
             // parameter change.
             std::vector<AURenderEvent> events;
             for (const int type : {0, 4, 9, 42, 255})
                 events.push_back(
                     parameterEvent(start + 5, kGateGain, 0.875f, 0, static_cast<AURenderEventType>(type)));
             return events;
         },
         {{kGateGain, 0.5f}}},
        {"long MIDI",
         [](AUEventSampleTime start)
         {
             // Declared lengths of 3, 4, 65535 and 0 bytes must be handled without regard to the
             // three bytes actually filled in.
             return std::vector<AURenderEvent>{midiEvent(start + 1, 3), midiEvent(start + 2, 4),
                                               midiEvent(start + 3, 65535), midiEvent(start + 4, 0)};
         },
         {}},
    };
    return cases;
}

// Runs the storm test once per row, with GetParam() being the row's index in stormCases().
class AutomationStorm : public yoxtest::StressFixture, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(AutomationStorm, RendersFiniteAndEndsAtTheLastGoodEventPerAddress)
{
    const StormCase& row = stormCases()[GetParam()];
    // A MIDI output, so that MIDI events are passed on (and read) too.
    int midiSent = 0;
    // Installs a MIDI output so the MIDI events are passed on; it counts each message that arrives
    // with a positive length and non-null bytes.
    unit->setMIDIOutputEventBlock(
        [&midiSent](AUEventSampleTime, uint8_t, NSInteger length, const uint8_t* bytes)
        {
            midiSent += length > 0 && bytes != nullptr ? 1 : 0;
            return noErr;
        });
    ASSERT_TRUE(host.configure(48000.0, 4096));
    // One plain block is rendered first; the storm block's events are then placed from
    // host.sampleTime as read after it.
    ASSERT_EQ(host.render(kBlock), noErr);
    const auto start = static_cast<AUEventSampleTime>(host.sampleTime);
    std::vector<AURenderEvent> events = row.events(start);
    host.out.prepare(kBlock);
    // AudioTimeStamp's first member is mSampleTime, so this sets only the sample time, either to
    // the row's override or to the host's current time.
    AudioTimeStamp time{row.timestamp != 0.0 ? row.timestamp : host.sampleTime};
    // Renders on bus 0 with the linked events; an empty row passes a null list.
    ASSERT_EQ(host.renderPrepared(kBlock, link(events), 0, &time), noErr) << row.name;
    // An empty string from checkBlock and checkMeters is a pass; any other text is printed with
    // the row's name.
    EXPECT_EQ(host.checkBlock(kBlock, 1.0f), "") << row.name;
    EXPECT_EQ(checkMeters(), "") << row.name;
    // Every address is checked for a finite value, not only the listed ones, because the
    // non-finite row reaches all of them.
    for (AUParameterAddress address = 0; address < kGateParameterCount; ++address)
        EXPECT_TRUE(std::isfinite(unit->getParameter(static_cast<int32_t>(address)))) << row.name;
    // Exact float equality: each value must be stored as sent, so for example 510.0f / 512 reads
    // back bit for bit.
    for (const auto& [address, value] : row.finalValues)
        EXPECT_EQ(unit->getParameter(static_cast<int32_t>(address)), value)
            << row.name << ", parameter " << address;
    // And the unit goes on well.
    for (int i = 0; i < 4; ++i)
    {
        // Four ordinary blocks follow the storm, each checked, so any state the storm left that
        // breaks later rendering is caught.
        ASSERT_EQ(host.render(kBlock), noErr) << row.name;
        ASSERT_EQ(host.checkBlock(kBlock, 1.0f), "") << row.name;
    }
    // The host's counts of heap calls on the render path must stay at zero.
    EXPECT_EQ(host.allocations, 0u) << row.name;
    EXPECT_EQ(host.frees, 0u) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, AutomationStorm, ::testing::Range<size_t>(0, stormCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info)
                         {
                             // gtest names allow only letters, digits and underscores, so "one
                             // event per sample" becomes one_event_per_sample.
                             std::string name = stormCases()[info.param].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

class ParameterCorners : public yoxtest::StressFixture
{
};

TEST_F(ParameterCorners, EveryMinMaxCombinationRendersFiniteWithinTheCeiling)
{
    ASSERT_TRUE(host.configure(48000.0, 4096));
    // Bit a of the combination picks parameter a's maximum when set and its minimum when clear;
    // combination 5 (binary 101) sets parameters 0 and 2 to their maxima.
    const uint64_t combinations = uint64_t{1} << kGateParameterCount;
    // Under the sanitizers every 7th combination (all twelve bits still take both ends).
    const uint64_t stride = yoxtest::kSanitized ? 7 : 1;
    uint64_t rendered = 0;
    for (uint64_t combination = 0; combination < combinations; combination += stride)
    {
        for (size_t a = 0; a < kGateParameterCount; ++a)
        {
            const GateParameterInfo& info = kGateParameters[a];
            setParameter(info.address, (combination >> a) & 1 ? info.maximum : info.minimum);
        }
        // The limiter's value in this combination decides whether checkBlock gets the 1.0 ceiling
        // or 0.0.
        const bool limiterOn = unit->getParameter(kGateFinalLimiter) == 1.0f;
        // Odd render counts use a null output list and even ones separate buffers, so both paths
        // see the extremes.
        ASSERT_EQ(host.render(128, rendered % 2 ? StressHost::Output::null : StressHost::Output::separate),
                  noErr);
        ASSERT_EQ(host.checkBlock(128, limiterOn ? 1.0f : 0.0f), "") << "combination " << combination;
        ASSERT_EQ(checkMeters(), "") << "combination " << combination;
        ++rendered;
        if (rendered % 512 == 0)
            drain();
    }
    EXPECT_EQ(host.allocations, 0u);
    std::printf("[ figures  ] %llu combinations rendered\n", static_cast<unsigned long long>(rendered));
}

TEST_F(ParameterCorners, MinMaxDefaultAndMidpointReadBackExactly)
{
    for (const GateParameterInfo& info : kGateParameters)
    {
        // Non-generic units get the midpoint rounded to a whole number (std::round rounds halves
        // away from zero), so a range of 0 to 3 tests 2 rather than 1.5.
        const float midpoint = info.unit == GateParameterUnit::generic
                                   ? (info.minimum + info.maximum) / 2.0f
                                   : std::round((info.minimum + info.maximum) / 2.0f);
        for (const float value : {info.minimum, info.maximum, info.defaultValue, midpoint})
        {
            const auto parameter = unit->parameterTree()->parameterWithAddress(info.address);
            // Written through the parameter tree and read back from both the tree and the unit's
            // getter.
            parameter->setValue(value);
            EXPECT_EQ(parameter->value(), value) << info.identifier;
            EXPECT_EQ(unit->getParameter(static_cast<int32_t>(info.address)), value) << info.identifier;
            // Setting the default first means the unit's own setter then makes a real write, so
            // the second pair of reads sees that write and not the value left by the tree.
            unit->setParameter(static_cast<int32_t>(info.address), info.defaultValue);
            unit->setParameter(static_cast<int32_t>(info.address), value);
            EXPECT_EQ(parameter->value(), value) << info.identifier;
            EXPECT_EQ(unit->getParameter(static_cast<int32_t>(info.address)), value) << info.identifier;
            // Saved and restored into a fresh unit.
            const auto other = makeUnit();
            other->setFullState(unit->fullState());
            EXPECT_EQ(other->getParameter(static_cast<int32_t>(info.address)), value) << info.identifier;
        }
    }
}

TEST_F(ParameterCorners, BadValuesByEveryRouteApplyNothingNonFinite)
{
    ASSERT_TRUE(host.configure(48000.0, 4096));
    // Finite extremes (±1e30, the smallest denormal, -0.0) are included as well; the test asserts
    // only that the applied value ends finite.
    static constexpr float kBad[] = {
        kNaN, kInfinity, -kInfinity, 1e30f, -1e30f, std::numeric_limits<float>::denorm_min(), -0.0f};
    for (const GateParameterInfo& info : kGateParameters)
    {
        for (const float bad : kBad)
        {
            const std::string context = std::string(info.identifier) + " = " + std::to_string(bad);
            // The tree.
            unit->parameterTree()->parameterWithAddress(info.address)->setValue(bad);
            // The unit's own setter.
            unit->setParameter(static_cast<int32_t>(info.address), bad);
            // A render event.
            std::vector<AURenderEvent> events{
                parameterEvent(static_cast<AUEventSampleTime>(host.sampleTime) + 3, info.address, bad)};
            // The render event sits 3 frames into a 256-frame block.
            host.out.prepare(256);
            ASSERT_EQ(host.renderPrepared(256, link(events)), noErr) << context;
            // A preset dictionary.
            auto state = unit->fullState().value();
            PlistValue::Dictionary& group = *state.at("group 0").dictionary();
            (*group.at("param " + std::to_string(info.address)).dictionary())["value"] =
                PlistValue(double(bad));
            unit->setFullState(state);

            // By now all four routes have delivered the same bad value, and both the getter and
            // the tree must show a finite one.
            const float applied = unit->getParameter(static_cast<int32_t>(info.address));
            EXPECT_TRUE(std::isfinite(applied)) << context;
            EXPECT_TRUE(std::isfinite(unit->parameterTree()->parameterWithAddress(info.address)->value()))
                << context;
            const bool limiterOn = unit->getParameter(kGateFinalLimiter) == 1.0f;
            // Two blocks using the limiter state of the moment must each pass checkBlock.
            for (int i = 0; i < 2; ++i)
            {
                ASSERT_EQ(host.render(256), noErr) << context;
                ASSERT_EQ(host.checkBlock(256, limiterOn ? 1.0f : 0.0f), "") << context;
            }
            // Reset to the default and drained, so each bad value starts from the same state.
            unit->setParameter(static_cast<int32_t>(info.address), info.defaultValue);
            drain();
        }
    }
    EXPECT_EQ(host.allocations, 0u);
}

} // namespace
