// The peak-limiter wrapper: its defaults, the range it keeps each value in, and what it writes to
// the limiter's parameter handle.

#include "unit/AUPeakLimiter.h"

#include "RecordingEffectUnit.h"
#include "tests/support/ConsoleCapture.h"

#include "platform/audio/AudioComponentRegistry.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{

using yoxtest::RecordingEffectUnit;
using Write = RecordingEffectUnit::Write;

// Each test gets the recording unit registered first, then a limiter wrapping it, and a pointer to
// that unit to read back the writes.
class PeakLimiterWrapper : public ::testing::Test
{
protected:
    PeakLimiterWrapper()
    {
        RecordingEffectUnit::registerOnce();
        // The limiter is optional so it can be built here, only after registration, rather than in
        // the member list.
        limiter.emplace(platform::AVAudioUnitEffect::make(RecordingEffectUnit::kDescription));
        // Null if the wrapped unit is not a RecordingEffectUnit; the first test asserts against
        // that.
        unit = std::dynamic_pointer_cast<RecordingEffectUnit>(limiter->auAudioUnit());
    }

    // Declared before the limiter, so the capture is already running when construction prints its
    // line.
    yoxtest::ConsoleCapture console;
    std::optional<AUPeakLimiter> limiter;
    std::shared_ptr<RecordingEffectUnit> unit;
};

TEST_F(PeakLimiterWrapper, ConstructionWritesTheThreeDefaultsAndSaysSo)
{
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(limiter->attackTime(), 0.012);
    EXPECT_EQ(limiter->decayTime(), 0.024);
    EXPECT_EQ(limiter->preGain(), 0.0);
    // The first field is the parameter id (0 attack, 1 decay, 2 pre-gain) and the fourth the value
    // as a float; the other fields stay zero in every write.
    const std::vector<Write> expected{{0, 0, 0, 0.012f, 0}, {1, 0, 0, 0.024f, 0}, {2, 0, 0, 0.0f, 0}};
    EXPECT_EQ(unit->writes(), expected);
    // Printed straight away, not queued.
    EXPECT_EQ(console.text(), "System Peak Limiter AudioUnit created and initialized.\n");
}

TEST_F(PeakLimiterWrapper, EachAssignmentIsKeptInRangeAndWritten)
{
    // The enumerators' values 0, 1, 2 double as the parameter ids in the expected writes.
    enum Property
    {
        attack,
        decay,
        preGain
    };
    struct Case
    {
        Property property;
        double assigned;
        double stored;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Attack is kept in 0.001..0.03 and pre-gain in -40..40; decay tops out at 0.06. E.g. attack
    // 0.1 stores 0.03, attack -1e300 stores 0.001, pre-gain 41 stores 40. Values on a bound are
    // kept as given.
    const Case cases[] = {
        {attack, 0.1, 0.03},      {decay, 0.1, 0.06},      {preGain, -0.01, -0.01}, {attack, 0.0, 0.001},
        {preGain, -100.0, -40.0}, {preGain, 41.0, 40.0},   {attack, 0.001, 0.001},  {attack, 0.03, 0.03},
        {decay, 0.001, 0.001},    {decay, 0.06, 0.06},     {preGain, -40.0, -40.0}, {preGain, 40.0, 40.0},
        {decay, 0.02, 0.02},      {attack, -1e300, 0.001}, {preGain, 1e300, 40.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "property " << c.property << " = " << c.assigned);
        // Cleared per case, so each case expects exactly one write.
        unit->clearWrites();
        switch (c.property)
        {
        case attack:
            limiter->setAttackTime(c.assigned);
            EXPECT_EQ(limiter->attackTime(), c.stored);
            break;
        case decay:
            limiter->setDecayTime(c.assigned);
            EXPECT_EQ(limiter->decayTime(), c.stored);
            break;
        case preGain:
            limiter->setPreGain(c.assigned);
            EXPECT_EQ(limiter->preGain(), c.stored);
            break;
        }
        // What is written is the stored (clamped) value, not the assigned one.
        const std::vector<Write> expected{
            {static_cast<platform::AudioUnitParameterID>(c.property), 0, 0, static_cast<float>(c.stored), 0}};
        EXPECT_EQ(unit->writes(), expected);
    }

    // The same value twice is written twice; a value that is not a number is refused.
    unit->clearWrites();
    // No change test: an equal value is still written. NaN and infinity are refused outright, with
    // no write and the old value kept; infinity is not clamped as 1e300 was.
    limiter->setDecayTime(0.05);
    limiter->setDecayTime(0.05);
    limiter->setDecayTime(nan);
    limiter->setAttackTime(std::numeric_limits<double>::infinity());
    EXPECT_EQ(unit->writes(), (std::vector<Write>{{1, 0, 0, 0.05f, 0}, {1, 0, 0, 0.05f, 0}}));
    EXPECT_EQ(limiter->decayTime(), 0.05);
    // Attack still holds 0.001 from the last attack case in the table, since infinity was refused.
    EXPECT_EQ(limiter->attackTime(), 0.001);
}

// With the unit present but its parameter handle missing, construction prints an error line
// instead of the success line, and setters still clamp but neither write nor print.
TEST(PeakLimiterWrapperWithoutHandle, KeepsValuesInRangeWritingAndPrintingNothing)
{
    RecordingEffectUnit::registerOnce();
    yoxtest::ConsoleCapture console;
    // Built after the capture so the construction line is seen.
    AUPeakLimiter limiter(platform::AVAudioUnitEffect::make(RecordingEffectUnit::kDescription,
                                                            platform::AVAudioUnitEffect::WithoutHandle{}));
    EXPECT_EQ(console.text(), "ERROR: Unit (peak limiter) not initialized.\n");
    const auto unit = std::dynamic_pointer_cast<RecordingEffectUnit>(limiter.auAudioUnit());
    ASSERT_NE(unit, nullptr) << "the unit is still there, only the handle is missing";

    // Cleared so only what the setter prints is checked.
    console.clear();
    limiter.setAttackTime(0.5);
    EXPECT_EQ(limiter.attackTime(), 0.03);
    EXPECT_TRUE(unit->writes().empty());
    EXPECT_EQ(console.text(), "");
}

TEST(PeakLimiterWrapperOfThePlatform, WrapsThePlatformLimiter)
{
    yoxtest::ConsoleCapture console;
    // The default constructor wraps the platform's limiter, identified by aufx / lmtr / appl with
    // zero flags.
    AUPeakLimiter limiter;
    ASSERT_NE(limiter.auAudioUnit(), nullptr);
    EXPECT_EQ(limiter.auAudioUnit()->componentDescription(),
              (platform::AudioComponentDescription{platform::fourcc("aufx"), platform::fourcc("lmtr"),
                                                   platform::fourcc("appl"), 0, 0}));
    EXPECT_EQ(console.text(), "System Peak Limiter AudioUnit created and initialized.\n");
}

TEST(PeakLimiterWrapperOfThePlatform, CreateRefusesAnEffectWithoutALimiterUnitWithALineAndTheStatus)
{
    yoxtest::ConsoleCapture console;
    platform::OSStatus status = platform::noErr;
    const platform::AudioComponentDescription missing{platform::fourcc("aufx"), platform::fourcc("nope"),
                                                      platform::fourcc("appl"), 0, 0};
    // No component matches this description, so create gives null, reports NotFound and prints a
    // line; rfind(..., 0) == 0 checks only the line's start and leaves its tail free.
    EXPECT_EQ(AUPeakLimiter::create(platform::AVAudioUnitEffect::make(missing), &status), nullptr);
    EXPECT_EQ(status, platform::kAudioComponentErr_NotFound);
    EXPECT_EQ(console.text().rfind("ERROR: Unit (peak limiter) could not be created: ", 0), 0u)
        << console.text();

    console.clear();
    // A null effect fails too, with the initialisation status instead of NotFound.
    EXPECT_EQ(AUPeakLimiter::create(nullptr, &status), nullptr);
    EXPECT_EQ(status, platform::kAudioUnitErr_FailedInitialization);
    EXPECT_EQ(console.text().rfind("ERROR: Unit (peak limiter) could not be created: ", 0), 0u)
        << console.text();

    console.clear();
    // The overload without an effect builds the platform limiter and reports noErr.
    const auto limiter = AUPeakLimiter::create(&status);
    ASSERT_NE(limiter, nullptr);
    EXPECT_NE(limiter->auAudioUnit(), nullptr);
    EXPECT_EQ(status, platform::noErr);
    EXPECT_EQ(console.text(), "System Peak Limiter AudioUnit created and initialized.\n");
}

} // namespace
