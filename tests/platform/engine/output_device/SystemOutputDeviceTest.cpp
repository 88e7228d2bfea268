// The sound output's host side against fake output programs (tests/platform/engine/output_device/fake/):
// one that never answers (or says what it waits on), answers late, dies at start, dies or ends while
// playing, sends a message that is short, long, out of order, unknown, not ours or out of range,
// never consumes, takes frames as fast as it can, lies in its count, tries to shrink the ring,
// changes its period, plays the default PCM or ignores quit. No sound server is needed: the device
// must hold whatever its program does. Every call into the device returns (a watchdog ends the
// program, naming the call, should one hang).

#include "tests/platform/engine/output_device/OutputDeviceTesting.h"
#include "tests/support/CallWatchdog.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/StandardErrorCapture.h"

#include "platform/engine/SystemOutputDevice.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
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
using namespace outputtesting;

// Builds Options that start the fake program in one mode. The fake reads its mode from argv[3],
// strips the "--fake=" prefix, and plays when the argument is absent. answerWithin bounds how long
// an ask waits for a first answer. giveUpAfter bounds how long an unanswered program, or an
// answered default-device one nobody plays on, is kept. The 10 s and 20 s defaults mean only tests
// that pass shorter bounds ever reach them.
SystemOutputDevice::Options fake(const std::string& mode, std::chrono::milliseconds answerWithin = 10s,
                                 std::chrono::milliseconds giveUpAfter = 20s)
{
    SystemOutputDevice::Options options;
    options.program = YOX_FAKE_OUTPUT_PROGRAM;
    options.testArguments = {"--fake=" + mode};
    options.answerWithin = answerWithin;
    options.giveUpAfter = giveUpAfter;
    return options;
}

// Shared fixture for every test below; most tests end by asserting the exact console text, or ""
// when nothing may be printed.
class OutputDeviceTest : public ::testing::Test
{
protected:
    // Catches what the device prints, so a test can assert the one line a failure prints, or that
    // none was printed.
    yoxtest::ConsoleCapture console;
};

// The plays fake announces 48 kHz with a 256-frame period, then takes a period every 256/48000 s
// (about 5.3 ms) until quit. The device must keep that same process across three Stop/Play rounds.
TEST_F(OutputDeviceTest, AProgramThatPlaysIsFedInItsPeriodsAndStopAndPlayKeepTheSameProgram)
{
    CountingRenderer renderer;
    SystemOutputDevice device(fake("plays"));
    ASSERT_TRUE(plays(device, renderer));
    EXPECT_EQ(device.answer(), SystemOutputDevice::Answer::answered);
    EXPECT_EQ(device.format().sampleRate(), 48000.0);
    EXPECT_EQ(device.largestCall(), 256u);
    const pid_t program = device.programId();
    for (int round = 0; round < 3; ++round)
    {
        returns("Stop", [&] { device.stop(); });
        const int64_t afterStop = renderer.calls.load();
        const int64_t served = device.framesServed();
        // Four periods (1024 frames) arrive in about 21 ms. framesServed must pass that while
        // renderer.calls stays put, so while stopped the program is fed without any render call.
        ASSERT_TRUE(eventually([&] { return device.framesServed() > served + 4 * 256; }))
            << "the program goes on while stopped";
        EXPECT_EQ(renderer.calls.load(), afterStop) << "nothing renders after Stop";
        ASSERT_TRUE(plays(device, renderer));
    }
    EXPECT_EQ(device.programId(), program);
    // One process for the whole test: neither Stop nor the Play after it spawns a new program.
    EXPECT_EQ(device.programsStarted(), 1);
    EXPECT_EQ(renderer.largest.load(), 256u);
    // With smallest and largest both 256, every render call covered exactly one period.
    EXPECT_EQ(renderer.smallest.load(), 256u) << "one render call a period";
    returns("Stop", [&] { device.stop(); });
    EXPECT_EQ(console.text(), "");
}

// After 20 periods the fake sends a period message with 512. Both the device's largest call and
// the renderer's largest request must reach 512.
TEST_F(OutputDeviceTest, APeriodChangeIsFollowed)
{
    CountingRenderer renderer;
    SystemOutputDevice device(fake("period-change"));
    ASSERT_TRUE(plays(device, renderer));
    EXPECT_TRUE(eventually([&] { return device.largestCall() == 512u; }));
    EXPECT_TRUE(eventually([&] { return renderer.largest.load() == 512u; }));
    device.stop();
}

// The never-consumes fake sends ready, then only polls for quit every 10 ms and never advances its
// read count. The host may render only until the queue is full, then must wait for a consumed
// signal that never comes.
TEST_F(OutputDeviceTest, AProgramThatNeverConsumesIsFedOnlyTheQueueStopReturnsAndPlayRefillsIt)
{
    CountingRenderer renderer;
    SystemOutputDevice device(fake("never-consumes"));
    std::string error;
    bool started = false;
    started = askAndStart(device, renderer, error, "ask and start");
    ASSERT_TRUE(started) << error;
    ASSERT_TRUE(eventually([&] { return renderer.calls.load() >= SystemOutputDevice::kQueuedPeriods; }));
    // The 300 ms pause lets any extra render show up before the exact count is checked.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(renderer.calls.load(), int64_t{SystemOutputDevice::kQueuedPeriods})
        << "never ahead of the queue";
    returns("Stop", [&] { device.stop(); });
    // A program that merely stops taking frames is not treated as lost.
    EXPECT_FALSE(device.outputLost());
    // What Stop dropped is no longer queued, whether the program has looked at the ring since or not:
    // the next Play fills the queue again at once.
    returns("Play again", [&] { started = device.start(renderer, error); });
    ASSERT_TRUE(started) << error;
    // Exactly twice kQueuedPeriods means Stop discarded what was queued, and Play refilled the
    // whole queue without the program reading anything.
    EXPECT_TRUE(
        eventually([&] { return renderer.calls.load() == 2 * int64_t{SystemOutputDevice::kQueuedPeriods}; }));
    returns("Stop", [&] { device.stop(); });
}

// One way a playing program ends, paired with the exact lossText the device must report for it.
struct EndingCase
{
    const char* mode;
    const char* lossLine; // what the engine would print after "The audio output was lost: "
};

class OutputDeviceProgramEndsWhilePlaying : public OutputDeviceTest,
                                            public ::testing::WithParamInterface<EndingCase>
{
};

// Each fake plays 100 periods (about 0.53 s) and then ends. dies-playing exits with status 1
// silently, ends-gone sends ended{gone}, and device-lost sends ended{deviceLost} after a
// default-device ready.
TEST_P(OutputDeviceProgramEndsWhilePlaying, TheOutputIsLostNothingRendersAndTheNextAskStartsAnotherThatPlays)
{
    CountingRenderer renderer;
    SystemOutputDevice device(fake(GetParam().mode));
    ASSERT_TRUE(plays(device, renderer));
    const pid_t first = device.programId();
    ASSERT_TRUE(eventually([&] { return device.outputLost(); }));
    EXPECT_EQ(device.lossText(), GetParam().lossLine);
    const int64_t calls = renderer.calls.load();
    // 50 ms is about nine 256-frame periods, enough for a stray render to show.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(renderer.calls.load(), calls) << "nothing renders once the output is lost";
    returns("Stop", [&] { device.stop(); });
    // The process must be gone after Stop; Stop must also leave the device ready to start a fresh
    // program.
    EXPECT_TRUE(eventually([&] { return processGone(first); })) << "the ended program is reaped";
    ASSERT_TRUE(plays(device, renderer)) << "the next Play";
    EXPECT_EQ(device.programsStarted(), 2);
    // A different pid shows the second Play did not reuse the ended process.
    EXPECT_NE(device.programId(), first);
    device.stop();
    // An ending while playing is reported through lossText only, never printed.
    EXPECT_EQ(console.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, OutputDeviceProgramEndsWhilePlaying,
                         ::testing::Values(EndingCase{"dies-playing", SystemOutputDevice::kProgramLostText},
                                           EndingCase{"ends-gone", SystemOutputDevice::kServerLostText},
                                           EndingCase{"device-lost", SystemOutputDevice::kDeviceLostText}),
                         [](const auto& info)
                         {
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so dashes are dropped: "dies-playing" names the case
                             // "diesplaying".
                             std::string name = info.param.mode;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// A program that must fail during its first ask, paired with the exact console line the host
// prints for it.
struct BrokenCase
{
    const char* mode;
    const char* line; // what the host says
};

class OutputDeviceBrokenProgram : public OutputDeviceTest, public ::testing::WithParamInterface<BrokenCase>
{
};

// programId is read right after the ask, so it can already be -1 when the fake died at once. The
// start must fail with kProgramFailedText, and the renderer must never be called.
TEST_P(OutputDeviceBrokenProgram, TheStartFailsWithOneLineTheProgramIsEndedAndTheNextAskTriesAnother)
{
    CountingRenderer renderer;
    SystemOutputDevice device(fake(GetParam().mode));
    std::string error;
    bool started = true;
    pid_t program = -1;
    returns("ask and start",
            [&]
            {
                device.refreshFormat();
                program = device.programId();
                started = device.start(renderer, error);
            });
    EXPECT_FALSE(started);
    EXPECT_EQ(device.answer(), SystemOutputDevice::Answer::failed);
    EXPECT_EQ(error, SystemOutputDevice::kProgramFailedText);
    EXPECT_EQ(renderer.calls.load(), 0);
    EXPECT_TRUE(eventually([&] { return device.programId() == -1; })) << "ended and reaped";
    // Only checked when a process id was actually captured before the program was ended.
    if (program > 0)
    {
        EXPECT_TRUE(processGone(program));
    }
    EXPECT_EQ(console.text(), GetParam().line);
    returns("ask again", [&] { device.refreshFormat(); });
    // The next ask must spawn a fresh program rather than reuse the failed one, so the count
    // reaches 2.
    EXPECT_EQ(device.programsStarted(), 2);
}

// The message fakes send one bad message before a well-formed ready. short cuts the message by 4
// bytes, long adds 8 zero bytes, out-of-order sets sequence 7, unknown uses type 99, and not-ours
// changes magic. The rate and period fakes send ready with that value. dies-at-start's line names
// the program through the concatenated YOX_FAKE_OUTPUT_PROGRAM literal.
INSTANTIATE_TEST_SUITE_P(
    Programs, OutputDeviceBrokenProgram,
    ::testing::Values(
        BrokenCase{"dies-at-start", "SystemOutputDevice: the sound output program " YOX_FAKE_OUTPUT_PROGRAM
                                    " ended before it was "
                                    "ready.\n"},
        BrokenCase{"short",
                   "SystemOutputDevice: the sound output program sent a short message; it is ended.\n"},
        BrokenCase{"long",
                   "SystemOutputDevice: the sound output program sent a long message; it is ended.\n"},
        BrokenCase{
            "out-of-order",
            "SystemOutputDevice: the sound output program sent a message out of order; it is ended.\n"},
        BrokenCase{"unknown", "SystemOutputDevice: the sound output program sent an unknown or misplaced "
                              "message; it is ended.\n"},
        BrokenCase{
            "not-ours",
            "SystemOutputDevice: the sound output program sent a message that is not ours; it is ended.\n"},
        BrokenCase{"rate-1",
                   "SystemOutputDevice: the sound output program sent a message with a value out of "
                   "range; it is ended.\n"},
        BrokenCase{"period-0",
                   "SystemOutputDevice: the sound output program sent a message with a value out of "
                   "range; it is ended.\n"},
        BrokenCase{"period-100000",
                   "SystemOutputDevice: the sound output program sent a message with a value "
                   "out of range; it is ended.\n"}),
    [](const auto& info)
    {
        // Same dash-free naming as the suite above.
        std::string name = info.param.mode;
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

// No testArguments and a path that does not exist: the start fails, and the printed line carries
// the path and the system's text for ENOENT.
TEST_F(OutputDeviceTest, AMissingProgramFailsTheStartWithOneLineNamingIt)
{
    SystemOutputDevice::Options options;
    options.program = "/nonexistent/YOX_Gate_SoundOutput";
    SystemOutputDevice device(options);
    CountingRenderer renderer;
    std::string error;
    bool started = true;
    started = askAndStart(device, renderer, error, "ask and start");
    EXPECT_FALSE(started);
    EXPECT_EQ(error, SystemOutputDevice::kProgramFailedText);
    EXPECT_EQ(console.text(), "SystemOutputDevice: the sound output program could not be started: "
                              "/nonexistent/YOX_Gate_SoundOutput: No such file or directory.\n");
}

// The silent fake never writes or reads. The first ask waits the full 1000 ms and reports slow.
// Past the 2500 ms give-up bound the process must be ended, and only then may an ask spawn a
// second one.
TEST_F(OutputDeviceTest, AProgramThatNeverAnswersIsSlowOnceThenAnswersAtOnceAndIsEndedAfterTheGiveUpBound)
{
    constexpr auto kAnswerWithin = 1000ms;
    SystemOutputDevice device(fake("silent", kAnswerWithin, 2500ms));
    returns("the first ask", [&] { device.refreshFormat(); });
    EXPECT_EQ(device.answer(), SystemOutputDevice::Answer::slow);
    const pid_t program = device.programId();
    ASSERT_GT(program, 0);
    // A second ask while the same start is pending does not wait again: a wait would take the whole
    // bound.
    const auto began = std::chrono::steady_clock::now();
    returns("the second ask", [&] { device.refreshFormat(); });
    EXPECT_LT(std::chrono::steady_clock::now() - began, kAnswerWithin);
    EXPECT_EQ(device.answer(), SystemOutputDevice::Answer::slow);
    CountingRenderer renderer;
    std::string error;
    // start fails without spawning another program; programsStarted stays 1 below.
    EXPECT_FALSE(device.start(renderer, error));
    // kStartingSlowText is the generic slow text, because the fake never sent a waiting message.
    EXPECT_EQ(error, SystemOutputDevice::kStartingSlowText) << "it never said it waits on a server";
    EXPECT_EQ(device.programsStarted(), 1);
    // Past the give-up bound the program is ended and reaped, and the next ask starts another.
    EXPECT_TRUE(eventually([&] { return processGone(program); }));
    returns("an ask after the give-up", [&] { device.refreshFormat(); });
    EXPECT_EQ(device.programsStarted(), 2);
}

TEST_F(OutputDeviceTest, TheDefaultBoundHoldsAnAskAQuarterOfASecondAtMost)
{
    SystemOutputDevice::Options options = fake("silent");
    // Takes the answer bound from a default-constructed Options, so the test follows the class
    // default, then pins it at 250 ms.
    options.answerWithin = SystemOutputDevice::Options{}.answerWithin;
    ASSERT_EQ(options.answerWithin, 250ms);
    SystemOutputDevice device(options);
    const auto began = std::chrono::steady_clock::now();
    returns("ask", [&] { device.refreshFormat(); });
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(device.answer(), SystemOutputDevice::Answer::slow);
    EXPECT_GE(took, 250ms) << "the ask waited its bound";
    // The window runs from 250 ms up to 900 ms.
    EXPECT_LT(took, 900ms) << "and not much more (a margin for a loaded machine, never a second)";
}

struct WaitingCase
{
    const char* mode;
    const char* text;
};

class OutputDeviceSlowProgram : public OutputDeviceTest, public ::testing::WithParamInterface<WaitingCase>
{
};

// With a 300 ms bound each fake stays unanswered. waits-on-jack sends waiting{jackServer},
// waits-on-device sends waiting{defaultDevice}, and silent sends nothing. The start error must
// match exactly what was said, and a slow start prints nothing.
TEST_P(OutputDeviceSlowProgram, ASlowStartNamesWhatTheProgramSaidItWaitsOnAndNothingElse)
{
    SystemOutputDevice device(fake(GetParam().mode, 300ms));
    CountingRenderer renderer;
    std::string error;
    EXPECT_FALSE(askAndStart(device, renderer, error));
    EXPECT_EQ(device.answer(), SystemOutputDevice::Answer::slow);
    EXPECT_EQ(error, GetParam().text);
    EXPECT_EQ(console.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, OutputDeviceSlowProgram,
                         ::testing::Values(WaitingCase{"silent", SystemOutputDevice::kStartingSlowText},
                                           WaitingCase{"waits-on-jack", SystemOutputDevice::kJackSlowText},
                                           WaitingCase{"waits-on-device",
                                                       SystemOutputDevice::kDeviceSlowText}),
                         [](const auto& info)
                         {
                             // Same dash-free naming as the suites above.
                             std::string name = info.param.mode;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// The default-device fake sets kDefaultDevice in its ready flags. Unlike the plays case, Stop must
// end this program, and the next Play must start a second one.
TEST_F(OutputDeviceTest, ADefaultDeviceProgramIsEndedAtStopAndTheNextPlayAsksAgain)
{
    CountingRenderer renderer;
    SystemOutputDevice device(fake("default-device"));
    ASSERT_TRUE(plays(device, renderer));
    EXPECT_FALSE(device.playsToJack());
    const pid_t first = device.programId();
    returns("Stop", [&] { device.stop(); });
    EXPECT_TRUE(eventually([&] { return processGone(first); }))
        << "the default PCM is not held while stopped";
    ASSERT_TRUE(plays(device, renderer));
    EXPECT_EQ(device.programsStarted(), 2);
    device.stop();
    EXPECT_EQ(console.text(), "");
}

TEST_F(OutputDeviceTest, ADefaultDeviceProgramNobodyPlaysOnIsEndedAfterTheGiveUpBound)
{
    // A 500 ms give-up bound with a 10 s answer bound: the ask is answered, and then the unused
    // program must be ended within the give-up bound.
    SystemOutputDevice device(fake("default-device", 10s, 500ms));
    returns("ask", [&] { device.refreshFormat(); });
    ASSERT_EQ(device.answer(), SystemOutputDevice::Answer::answered);
    const pid_t program = device.programId();
    EXPECT_TRUE(eventually([&] { return processGone(program); }))
        << "the default PCM is not held for nothing";
    CountingRenderer renderer;
    ASSERT_TRUE(plays(device, renderer)) << "the next Play starts another";
    EXPECT_EQ(device.programsStarted(), 2);
    device.stop();
}

// Before its ready, the fake calls ftruncate on the ring's descriptor with size 0 and writes
// "shrunk" or "not shrunk" to standard error. errors catches that. The host must still render 20
// more calls into the ring afterwards.
TEST_F(OutputDeviceTest, AProgramCannotShrinkTheRingUnderTheHost)
{
    CountingRenderer renderer;
    yoxtest::StandardErrorCapture errors;
    SystemOutputDevice device(fake("truncates-ring"));
    ASSERT_TRUE(plays(device, renderer)) << "the host renders into the ring after the program's attempt";
    const int64_t calls = renderer.calls.load();
    EXPECT_TRUE(eventually([&] { return renderer.calls.load() > calls + 20; }));
    device.stop();
    const std::string written = errors.take();
    EXPECT_NE(written.find("the ring was not shrunk"), std::string::npos) << written;
}

// Every 100 µs the count-ahead fake sets its read count to written + 100000, past anything
// written. The host must end it with kProgramLostText. Its renders must stop within the first
// queue fill plus one burst.
TEST_F(OutputDeviceTest, AProgramWhoseCountGoesPastWhatWasWrittenIsEndedWithItsLineAndRendersNoMore)
{
    CountingRenderer renderer;
    SystemOutputDevice device(fake("count-ahead"));
    std::string error;
    ASSERT_TRUE(askAndStart(device, renderer, error)) << error;
    ASSERT_TRUE(eventually([&] { return device.outputLost(); }));
    EXPECT_EQ(device.lossText(), SystemOutputDevice::kProgramLostText);
    EXPECT_TRUE(eventually([&] { return device.programId() == -1; })) << "ended and reaped";
    const int64_t calls = renderer.calls.load();
    EXPECT_LE(calls, int64_t{SystemOutputDevice::kQueuedPeriods + SystemOutputDevice::kBurstPeriods});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(renderer.calls.load(), calls);
    device.stop();
    EXPECT_EQ(console.text(),
              "SystemOutputDevice: the sound output program's count of the frames it took went "
              "wrong; it is ended.\n");
}

// After 20 periods the fake moves its read count back four periods (1024 frames); the host ends it
// with the same line as a count that runs ahead.
TEST_F(OutputDeviceTest, AProgramWhoseCountGoesBackIsEndedWithItsLine)
{
    CountingRenderer renderer;
    SystemOutputDevice device(fake("count-back"));
    ASSERT_TRUE(plays(device, renderer));
    ASSERT_TRUE(eventually([&] { return device.outputLost(); }));
    device.stop();
    EXPECT_EQ(console.text(),
              "SystemOutputDevice: the sound output program's count of the frames it took went "
              "wrong; it is ended.\n");
}

// Every 100 µs the greedy fake sets read equal to written, taking everything at once. Feeding must
// still follow the 48 kHz clock.
TEST_F(OutputDeviceTest, AProgramThatTakesEverythingAtOnceIsFedNoFasterThanTheClock)
{
    CountingRenderer renderer;
    SystemOutputDevice device(fake("greedy"));
    std::string error;
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(askAndStart(device, renderer, error)) << error;
    std::this_thread::sleep_for(500ms);
    const int64_t calls = renderer.calls.load();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    device.stop();
    // Example: over 0.5 s, 48000 × 0.5 / 256 = 93.75 periods, scaled by kClockAllowance, plus the
    // queue, one burst and one call of slack. began is taken before the start, so the window only
    // widens the bound.
    const double allowed = 48000.0 * seconds * SystemOutputDevice::kClockAllowance / 256.0 +
                           SystemOutputDevice::kQueuedPeriods + SystemOutputDevice::kBurstPeriods + 1;
    EXPECT_LE(static_cast<double>(calls), allowed) << "256-frame periods at 48 kHz over " << seconds << " s";
    // 40 calls is well under the roughly 94 periods real time gives in 0.5 s, so a stalled feed
    // fails.
    EXPECT_GT(calls, 40) << "yet fed at real time";
    // read never passes written here, so the count stays valid and the output must not be marked
    // lost.
    EXPECT_FALSE(device.outputLost()) << "an honest count";
}

TEST_F(OutputDeviceTest, TheProgramGetsOnlyItsSixDescriptorsWhateverTheHostHasOpen)
{
    // A descriptor opened without O_CLOEXEC survives exec unless the device closes it in the
    // child.
    const int inheritable = ::open("/dev/null", O_RDONLY); // no close-on-exec
    ASSERT_GE(inheritable, 0);
    CountingRenderer renderer;
    SystemOutputDevice device(fake("plays"));
    ASSERT_TRUE(plays(device, renderer));
    std::vector<int> open;
    const std::string folder = "/proc/" + std::to_string(device.programId()) + "/fd";
    // Lists the program's open descriptors through /proc, skipping "." and "..". If the folder
    // cannot be opened, open stays empty and the expectation fails.
    if (DIR* listing = ::opendir(folder.c_str()))
    {
        while (const dirent* entry = ::readdir(listing))
            if (entry->d_name[0] != '.')
                open.push_back(std::atoi(entry->d_name));
        ::closedir(listing);
    }
    std::sort(open.begin(), open.end());
    // Exactly descriptors 0 to 5 must be open in the program: the inheritable descriptor and
    // anything else the test process holds must not appear.
    EXPECT_EQ(open, (std::vector<int>{0, 1, 2, 3, 4, 5})) << "descriptor " << inheritable << " stays ours";
    device.stop();
    ::close(inheritable);
}

// The late fake sends ready only after 1.5 s, so the first ask with a 300 ms bound is slow.
// Repeated asks then poll until the same process answers, and Play must use it without starting
// another.
TEST_F(OutputDeviceTest, AProgramThatAnswersLateIsTheOneTheNextPlayPlaysOn)
{
    SystemOutputDevice device(fake("late", 300ms));
    returns("ask", [&] { device.refreshFormat(); });
    EXPECT_EQ(device.answer(), SystemOutputDevice::Answer::slow);
    ASSERT_TRUE(eventually(
        [&]
        {
            device.refreshFormat();
            return device.answer() == SystemOutputDevice::Answer::answered;
        }));
    CountingRenderer renderer;
    ASSERT_TRUE(plays(device, renderer));
    EXPECT_EQ(device.programsStarted(), 1);
    device.stop();
}

// The ignores-quit fake ignores SIGTERM, never checks for quit while playing, and would pause
// forever after. Destroying the device through reset, under the watchdog, must still end the
// process.
TEST_F(OutputDeviceTest, TheDevicesEndEndsAProgramThatIgnoresQuitAndSigterm)
{
    CountingRenderer renderer;
    auto device = std::make_unique<SystemOutputDevice>(fake("ignores-quit"));
    ASSERT_TRUE(plays(*device, renderer));
    const pid_t program = device->programId();
    device->stop();
    returns("the device's end", [&] { device.reset(); });
    // Checked at once, not through eventually, so the device's destruction must have killed and
    // reaped the program before it returned.
    EXPECT_TRUE(processGone(program)) << "killed and reaped";
}

} // namespace
