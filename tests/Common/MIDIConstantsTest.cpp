// The MIDI status, controller and meta-event names and their values.

#include "Common/MIDIConstants.h"

#include <gtest/gtest.h>

// STATUS_META shares the reserved status value 0xFD, so the two cannot be told apart by value.
static_assert(STATUS_META == STATUS_RESERVED4 && STATUS_META == 0xFD);
// These meta names all share 0xFF with META_UNKNOWN, so code that compares against one of them
// also matches the others.
static_assert(META_UNKNOWN == META_EXTENDEDNOTE && META_EXTENDEDNOTE == META_AUPARAMETER &&
              META_AUPARAMETER == META_AUPRESET && META_AUPRESET == 0xFF);
// The meta sysex type uses the same byte as the sysex status, 0xF0.
static_assert(META_SYSEX == STATUS_SYSEX);

// Each channel voice status has its low four bits, the channel, set to zero, so 0x90 is note-on
// for channel zero.
TEST(MIDIConstants, ChannelVoiceStatusBytesCarryChannelZero)
{
    const struct
    {
        uint8_t value;
        uint8_t expected;
    } cases[] = {
        {STATUS_NOTEOFF, 0x80}, {STATUS_NOTEON, 0x90},    {STATUS_PPRESSURE, 0xA0}, {STATUS_CONTROLLER, 0xB0},
        {STATUS_PROGRAM, 0xC0}, {STATUS_CPRESSURE, 0xD0}, {STATUS_PITCHBEND, 0xE0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, c.expected);
}

TEST(MIDIConstants, SystemStatusBytesRunFromF0ToFFInOrder)
{
    const uint8_t system[] = {STATUS_SYSEX,       STATUS_TIMECODE,  STATUS_SONGPOSITION,  STATUS_SONGSELECT,
                              STATUS_RESERVED1,   STATUS_RESERVED2, STATUS_TUNEREQUEST,   STATUS_EOX,
                              STATUS_TIMINGCLOCK, STATUS_RESERVED3, STATUS_START,         STATUS_CONTINUE,
                              STATUS_STOP,        STATUS_RESERVED4, STATUS_ACTIVESENSING, STATUS_RESET};
    // Entry i must equal 0xF0 + i, so any reorder or gap in the constants fails at its index.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(system[i], 0xF0 + i) << "entry " << i;
}

TEST(MIDIConstants, NamedControllersHaveTheirMidiNumbers)
{
    const struct
    {
        uint8_t value;
        // The expected value is an int, so it compares as a number against the uint8_t constant.
        int expected;
    } cases[] = {
        {CONTROLLER_BANKSELECT_MSB, 0},
        {CONTROLLER_MODWHEEL, 1},
        {CONTROLLER_DATA_MSB, 6},
        {CONTROLLER_VOLUME, 7},
        {CONTROLLER_PAN, 10},
        {CONTROLLER_EXPRESSION, 11},
        {CONTROLLER_BANKSELECT_LSB, 32},
        {CONTROLLER_SUSTAIN, 64},
        {CONTROLLER_PORTA, 65},
        {CONTROLLER_HOLD2, 69},
        {CONTROLLER_RESONANCE, 71},
        {CONTROLLER_RELEASE, 72},
        {CONTROLLER_ATTACK, 73},
        {CONTROLLER_CUTOFF, 74},
        {CONTROLLER_DECAY, 75},
        {CONTROLLER_SUSTAIN2, 76},
        {CONTROLLER_RESET_CONTROLLERS, 121},
        {CONTROLLER_SOUNDS_OFF, 120},
        {CONTROLLER_NOTES_OFF, 123},
        // Numbered names carry their number.
        {CONTROLLER_003, 3},
        {CONTROLLER_016, 16},
        {CONTROLLER_031, 31},
        {CONTROLLER_102, 102},
        {CONTROLLER_112, 112},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, c.expected);
}

// The values are the type bytes that follow 0xFF in a Standard MIDI File meta event. The last two
// entries are the shared 0xF0 and 0xFF values checked above.
TEST(MIDIConstants, MetaEventTypesFollowTheFileFormat)
{
    const struct
    {
        uint8_t value;
        uint8_t expected;
    } cases[] = {
        {META_SEQUENCENUMBER, 0x00},
        {META_TEXT, 0x01},
        {META_COPYRIGHT, 0x02},
        {META_TRACKNAME, 0x03},
        {META_INSTRUMENTNAME, 0x04},
        {META_LYRICS, 0x05},
        {META_MARKER, 0x06},
        {META_CUEPOINT, 0x07},
        {META_PROGRAMNAME, 0x08},
        {META_DEVICENAME, 0x09},
        {META_CHANNELPREFIX, 0x20},
        {META_MIDIPORT, 0x21},
        {META_EOT, 0x2F},
        {META_SETTEMPO, 0x51},
        {META_SMTPOFFSET, 0x54},
        {META_TIMESIGNATURE, 0x58},
        {META_KEYSIGNATURE, 0x59},
        {META_SPECIFIC, 0x7F},
        {META_SYSEX, 0xF0},
        {META_UNKNOWN, 0xFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, c.expected);
}
