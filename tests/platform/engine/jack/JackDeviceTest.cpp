// The JACK output's host side against fake output programs (tests/platform/engine/jack/fake/): one
// that never answers, answers late, dies at start, dies or ends while playing, sends a message that
// is short, long, out of order, unknown or not ours, never consumes, changes its period or ignores
// quit. No sound server is needed: the device must hold whatever its program does. Every call into
// the device returns (a watchdog ends the program, naming the call, should one hang).

#include "tests/platform/engine/jack/JackDeviceTesting.h"
#include "tests/support/CallWatchdog.h"
#include "tests/support/ConsoleCapture.h"

#include "platform/engine/JackDevice.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace platform;
using yoxtest::returns;
using namespace std::chrono_literals;
using namespace jacktesting;

// Builds options that run the fake output program in the named mode. answerWithin bounds how long
// an ask waits for the program's answer, and giveUpAfter is when a program that never answered is
// ended. The ten- and twenty-second defaults keep a loaded machine from turning a slow answer into
// a failure, so only tests that pass shorter bounds exercise them.
JackDevice::Options fake(const std::string& mode, std::chrono::milliseconds answerWithin = 10s,
                         std::chrono::milliseconds giveUpAfter = 20s)
{
    JackDevice::Options options;
    options.program = YOX_FAKE_OUTPUT_PROGRAM;
    options.testArguments = {"--fake=" + mode};
    options.answerWithin = answerWithin;
    options.giveUpAfter = giveUpAfter;
    return options;
}

// The fixture captures everything the device prints, so each test can require one exact console
// line or none at all.
class JackDeviceTest : public ::testing::Test
{
protected:
    yoxtest::ConsoleCapture console;
};

// The "plays" mode reports a rate of 48000 and periods of 256 frames. Three Stop and Play rounds
// must keep the one program and must render nothing in between.
TEST_F(JackDeviceTest, AProgramThatPlaysIsFedInItsPeriodsAndStopAndPlayKeepTheSameProgram)
{
    CountingRenderer renderer;
    JackDevice device(fake("plays"));
    ASSERT_TRUE(plays(device, renderer));
    EXPECT_EQ(device.answer(), JackDevice::Answer::answered);
    EXPECT_EQ(device.format().sampleRate(), 48000.0);
    EXPECT_EQ(device.largestCall(), 256u);
    // This id is kept to show, after the rounds, that no Stop or Play replaced the program.
    const pid_t program = device.programId();
    for (int round = 0; round < 3; ++round)
    {
        returns("Stop", [&] { device.stop(); });
        const int64_t afterStop = renderer.calls.load();
        const int64_t served = device.framesServed();
        // More than four periods served after Stop shows that the program still runs its periods,
        // while the renderer count taken at Stop must not move.
        ASSERT_TRUE(eventually([&] { return device.framesServed() > served + 4 * 256; }))
            << "the program goes on while stopped";
        EXPECT_EQ(renderer.calls.load(), afterStop) << "nothing renders after Stop";
        ASSERT_TRUE(plays(device, renderer));
    }
    EXPECT_EQ(device.programId(), program);
    EXPECT_EQ(device.programsStarted(), 1);
    EXPECT_EQ(renderer.largest.load(), 256u);
    // With both the smallest and the largest request at 256, every render call was exactly one
    // period; a split or merged call would move one of them.
    EXPECT_EQ(renderer.smallest.load(), 256u) << "one render call a period";
    returns("Stop", [&] { device.stop(); });
    EXPECT_EQ(console.text(), "");
}

TEST_F(JackDeviceTest, APeriodChangeIsFollowed)
{
    CountingRenderer renderer;
    JackDevice device(fake("period-change"));
    ASSERT_TRUE(plays(device, renderer));
    // The device's largest call and the renderer's largest request are waited for separately,
    // since each reaches 512 on its own time.
    EXPECT_TRUE(eventually([&] { return device.largestCall() == 512u; }));
    EXPECT_TRUE(eventually([&] { return renderer.largest.load() == 512u; }));
    device.stop();
}

// A program that never consumes leaves no room in the queue, so the renderer is called only to
// fill the kQueuedPeriods periods once.
TEST_F(JackDeviceTest, AProgramThatNeverConsumesIsFedOnlyTheQueueStopReturnsAndPlayRefillsIt)
{
    CountingRenderer renderer;
    JackDevice device(fake("never-consumes"));
    std::string error;
    bool started = false;
    started = askAndStart(device, renderer, error, "ask and start");
    ASSERT_TRUE(started) << error;
    ASSERT_TRUE(eventually([&] { return renderer.calls.load() >= JackDevice::kQueuedPeriods; }));
    // The pause gives any render call beyond the queue time to show up before the count is checked
    // exactly.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(renderer.calls.load(), int64_t{JackDevice::kQueuedPeriods}) << "never ahead of the queue";
    returns("Stop", [&] { device.stop(); });
    // An idle program that is still alive does not count as a lost output.
    EXPECT_FALSE(device.outputLost());
    // What Stop dropped is no longer queued, whether the program has looked at the ring since or not:
    // the next Play fills the queue again at once.
    returns("Play again", [&] { started = device.start(renderer, error); });
    ASSERT_TRUE(started) << error;
    // Exactly twice the queue means the first fill plus one whole new fill, because Stop emptied
    // the queue.
    EXPECT_TRUE(eventually([&] { return renderer.calls.load() == 2 * int64_t{JackDevice::kQueuedPeriods}; }));
    returns("Stop", [&] { device.stop(); });
}

// A fake mode whose program ends during playback.
struct EndingCase
{
    const char* mode;
    JackDevice::Answer answer;
};

class JackDeviceProgramEndsWhilePlaying : public JackDeviceTest,
                                          public ::testing::WithParamInterface<EndingCase>
{
};

TEST_P(JackDeviceProgramEndsWhilePlaying, TheOutputIsLostNothingRendersAndTheNextAskStartsAnotherThatPlays)
{
    CountingRenderer renderer;
    JackDevice device(fake(GetParam().mode));
    ASSERT_TRUE(plays(device, renderer));
    const pid_t first = device.programId();
    ASSERT_TRUE(eventually([&] { return device.outputLost(); }));
    const int64_t calls = renderer.calls.load();
    // At 256 frames and 48000 Hz a period lasts about 5.3 ms, so 50 ms would show some nine render
    // calls if rendering went on.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(renderer.calls.load(), calls) << "nothing renders once the output is lost";
    returns("Stop", [&] { device.stop(); });
    // Stop is the point by which the ended program must be reaped; eventually allows up to ten
    // seconds.
    EXPECT_TRUE(eventually([&] { return processGone(first); })) << "the ended program is reaped";
    ASSERT_TRUE(plays(device, renderer)) << "the next Play";
    EXPECT_EQ(device.programsStarted(), 2);
    EXPECT_NE(device.programId(), first);
    device.stop();
    EXPECT_EQ(console.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, JackDeviceProgramEndsWhilePlaying,
                         ::testing::Values(EndingCase{"dies-playing", JackDevice::Answer::failed},
                                           EndingCase{"ends-gone", JackDevice::Answer::gone}),
                         [](const auto& info)
                         {
                             // gtest parameter names allow only letters, digits and underscores,
                             // so dashes are dropped; "dies-playing" becomes "diesplaying".
                             std::string name = info.param.mode;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// A mode the host rejects during the start, with the exact console output expected.
struct BrokenCase
{
    const char* mode;
    const char* line; // what the host says, or "" for nothing
};

class JackDeviceBrokenProgram : public JackDeviceTest, public ::testing::WithParamInterface<BrokenCase>
{
};

TEST_P(JackDeviceBrokenProgram, TheStartFailsWithOneLineTheProgramIsEndedAndTheNextAskTriesAnother)
{
    CountingRenderer renderer;
    JackDevice device(fake(GetParam().mode));
    std::string error;
    bool started = true;
    pid_t program = -1;
    returns("ask and start",
            [&]
            {
                device.refreshFormat();
                // The id is read between the ask and the start, while the program may still run,
                // so that afterwards the test can check that this very process is gone.
                program = device.programId();
                started = device.start(renderer, error);
            });
    EXPECT_FALSE(started);
    EXPECT_EQ(device.answer(), JackDevice::Answer::failed);
    EXPECT_EQ(error, JackDevice::kProgramFailedText);
    EXPECT_EQ(renderer.calls.load(), 0);
    // -1 means the device holds no program: it was ended and reaped.
    EXPECT_TRUE(eventually([&] { return device.programId() == -1; })) << "ended and reaped";
    // processGone is false for an id that is not positive, so without this guard a program that
    // never got an id would fail the check.
    if (program > 0)
    {
        EXPECT_TRUE(processGone(program));
    }
    // "dies-at-start" prints nothing; each of the other modes prints exactly its one line.
    EXPECT_EQ(console.text(), GetParam().line);
    returns("ask again", [&] { device.refreshFormat(); });
    // The ask after the failure starts a fresh program, taking the count from 1 to 2.
    EXPECT_EQ(device.programsStarted(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, JackDeviceBrokenProgram,
    ::testing::Values(
        BrokenCase{"dies-at-start", ""},
        BrokenCase{"short", "JackDevice: the JACK output program sent a short message; it is ended.\n"},
        BrokenCase{"long", "JackDevice: the JACK output program sent a long message; it is ended.\n"},
        BrokenCase{"out-of-order",
                   "JackDevice: the JACK output program sent a message out of order; it is ended.\n"},
        BrokenCase{
            "unknown",
            "JackDevice: the JACK output program sent an unknown or misplaced message; it is ended.\n"},
        BrokenCase{"not-ours",
                   "JackDevice: the JACK output program sent a message that is not ours; it is ended.\n"}),
    [](const auto& info)
    {
        std::string name = info.param.mode;
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

TEST_F(JackDeviceTest, AMissingProgramFailsTheStartWithOneLineNamingIt)
{
    JackDevice::Options options;
    options.program = "/nonexistent/YOX_Gate_JackOutput";
    // Only the program path is set. The start error is followed by the path and the system's text
    // for the spawn failure.
    JackDevice device(options);
    CountingRenderer renderer;
    std::string error;
    bool started = true;
    started = askAndStart(device, renderer, error, "ask and start");
    EXPECT_FALSE(started);
    EXPECT_EQ(error, JackDevice::kProgramFailedText);
    EXPECT_EQ(console.text(), "JackDevice: the JACK output program could not be started: "
                              "/nonexistent/YOX_Gate_JackOutput: No such file or directory.\n");
}

TEST_F(JackDeviceTest, AProgramThatNeverAnswersIsSlowOnceThenAnswersAtOnceAndIsEndedAfterTheGiveUpBound)
{
    // A one-second answer bound and a 2.5-second give-up bound keep the test short while leaving
    // the second ask clearly under the first bound.
    constexpr auto kAnswerWithin = 1000ms;
    JackDevice device(fake("silent", kAnswerWithin, 2500ms));
    returns("the first ask", [&] { device.refreshFormat(); });
    EXPECT_EQ(device.answer(), JackDevice::Answer::slow);
    const pid_t program = device.programId();
    ASSERT_GT(program, 0);
    // A second ask while the same start is pending does not wait again: a wait would take the whole
    // bound.
    const auto began = std::chrono::steady_clock::now();
    returns("the second ask", [&] { device.refreshFormat(); });
    EXPECT_LT(std::chrono::steady_clock::now() - began, kAnswerWithin);
    EXPECT_EQ(device.answer(), JackDevice::Answer::slow);
    CountingRenderer renderer;
    std::string error;
    // A start while the answer is still pending fails at once with kSlowText and starts no second
    // program.
    EXPECT_FALSE(device.start(renderer, error));
    EXPECT_EQ(error, JackDevice::kSlowText);
    EXPECT_EQ(device.programsStarted(), 1);
    // Past the give-up bound the program is ended and reaped, and the next ask starts another.
    EXPECT_TRUE(eventually([&] { return processGone(program); }));
    returns("an ask after the give-up", [&] { device.refreshFormat(); });
    EXPECT_EQ(device.programsStarted(), 2);
}

TEST_F(JackDeviceTest, TheDefaultBoundHoldsAnAskAQuarterOfASecondAtMost)
{
    JackDevice::Options options = fake("silent");
    // Only answerWithin is taken from a default-constructed Options, so the fake's mode and
    // give-up bound stay.
    options.answerWithin = JackDevice::Options{}.answerWithin;
    ASSERT_EQ(options.answerWithin, 250ms);
    JackDevice device(options);
    const auto began = std::chrono::steady_clock::now();
    returns("ask", [&] { device.refreshFormat(); });
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(device.answer(), JackDevice::Answer::slow);
    EXPECT_GE(took, 250ms) << "the ask waited its bound";
    EXPECT_LT(took, 5s) << "and not much more (a generous margin for a loaded machine)";
}

TEST_F(JackDeviceTest, AProgramThatAnswersLateIsTheOneTheNextPlayPlaysOn)
{
    JackDevice device(fake("late", 300ms));
    returns("ask", [&] { device.refreshFormat(); });
    EXPECT_EQ(device.answer(), JackDevice::Answer::slow);
    // Each poll repeats the ask so that the late answer is picked up. A count of 1 afterwards
    // shows that the answer came from the first program.
    ASSERT_TRUE(eventually(
        [&]
        {
            device.refreshFormat();
            return device.answer() == JackDevice::Answer::answered;
        }));
    CountingRenderer renderer;
    ASSERT_TRUE(plays(device, renderer));
    EXPECT_EQ(device.programsStarted(), 1);
    device.stop();
}

TEST_F(JackDeviceTest, TheDevicesEndEndsAProgramThatIgnoresQuitAndSigterm)
{
    CountingRenderer renderer;
    // The device is held by a unique_ptr so that its destructor runs under the watchdog, at a
    // point the test chooses, through reset.
    auto device = std::make_unique<JackDevice>(fake("ignores-quit"));
    ASSERT_TRUE(plays(*device, renderer));
    const pid_t program = device->programId();
    device->stop();
    returns("the device's end", [&] { device.reset(); });
    // This is checked at once, not eventually: the destructor itself must have killed and reaped
    // the program before returning.
    EXPECT_TRUE(processGone(program)) << "killed and reaped";
}

} // namespace
