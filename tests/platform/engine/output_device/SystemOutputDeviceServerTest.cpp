// The sound output with its real program (YOX_Gate_SoundOutput) on JACK dummy servers of the suite's
// own, watched through JACK's command-line tools and the tests' own JACK programs, so that no libjack
// runs in the test: one program and one client kept while the server runs, Stop and Play without a
// new program and the user's routing kept, the server's period followed, the playback ports a server
// has, a server that refuses the client or its ports, and the next server after a lost one; without a
// server, ALSA's default PCM of a private configuration (a null PCM, none at all). Behaviour is checked
// under a generous bound; the default bound has its own test (SystemOutputDeviceTest.cpp).

#include "tests/platform/engine/output_device/OutputDeviceTesting.h"
#include "tests/support/AlsaDefaultScope.h"
#include "tests/support/CallWatchdog.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/DummyJackServer.h"
#include "tests/support/JackCommandTools.h"
#include "tests/support/JackToolProcess.h"
#include "tests/support/SilentSocketServer.h"
#include "tests/support/TempFolder.h"

#include "platform/engine/SystemOutputDevice.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace
{

using namespace platform;
using namespace outputtesting;
using yoxtest::JackCommandTools;
using yoxtest::returns;

// Every dummy server's period in frames, and so the size expected of each render call.
constexpr uint32_t kPeriod = 256;

// Options for the real program, with bounds generous enough that a loaded machine does not cause a
// timeout; the default bound is tested elsewhere.
SystemOutputDevice::Options realProgram()
{
    SystemOutputDevice::Options options;
    options.program = YOX_SOUND_OUTPUT_PROGRAM;
    options.answerWithin = 10s;
    options.giveUpAfter = 20s;
    return options;
}

// The tool yields nothing when it did not answer. Mapping that to "(no answer)" makes a comparison
// fail with a readable value instead of matching an empty set.
std::set<std::string> connections(const std::string& port)
{
    return JackCommandTools::connections(port).value_or(std::set<std::string>{"(no answer)"});
}

class OutputDeviceServerTest : public ::testing::Test
{
protected:
    // JACK_NO_START_SERVER keeps libjack clients from starting a server of their own, so only the
    // suite's dummy servers exist; the destructor removes the variable again.
    OutputDeviceServerTest() { setenv("JACK_NO_START_SERVER", "1", 1); }
    ~OutputDeviceServerTest() override { unsetenv("JACK_NO_START_SERVER"); }

    yoxtest::ConsoleCapture console;
};

TEST_F(OutputDeviceServerTest, StopAndPlayKeepTheProgramAndTheUsersRoutingAndTheDevicesEndRemovesTheClient)
{
    yoxtest::DummyJackServer server(kPeriod);
    ASSERT_TRUE(server.waitUntilReady());
    CountingRenderer renderer;
    auto device = std::make_unique<SystemOutputDevice>(realProgram());
    ASSERT_TRUE(plays(*device, renderer));
    EXPECT_EQ(device->answer(), SystemOutputDevice::Answer::answered);
    EXPECT_EQ(device->format().sampleRate(), 48000.0);
    EXPECT_EQ(device->largestCall(), kPeriod);
    // The default routing sends out_1 to playback_1 and out_2 to playback_2.
    EXPECT_EQ(connections("YOX_Gate:out_1"), std::set<std::string>{"system:playback_1"});
    EXPECT_EQ(connections("YOX_Gate:out_2"), std::set<std::string>{"system:playback_2"});
    const pid_t program = device->programId();

    // The user routes the left output elsewhere.
    ASSERT_TRUE(JackCommandTools::disconnect("YOX_Gate:out_1", "system:playback_1"));
    ASSERT_TRUE(JackCommandTools::connect("YOX_Gate:out_1", "system:playback_2"));
    for (int round = 0; round < 3; ++round)
    {
        returns("Stop", [&] { device->stop(); });
        const int64_t afterStop = renderer.calls.load();
        const int64_t served = device->framesServed();
        // More than four periods served after Stop shows that the client is still being called
        // while the renderer is not.
        ASSERT_TRUE(eventually([&] { return device->framesServed() > served + 4 * kPeriod; }))
            << "the client stays active while stopped";
        EXPECT_EQ(renderer.calls.load(), afterStop) << "nothing renders after Stop";
        ASSERT_TRUE(plays(*device, renderer));
    }
    EXPECT_EQ(device->programId(), program);
    EXPECT_EQ(device->programsStarted(), 1) << "Stop and Play start no program";
    // The route the user changed survives three Stop and Play rounds, so Play does not reconnect
    // the ports.
    EXPECT_EQ(connections("YOX_Gate:out_1"), std::set<std::string>{"system:playback_2"});
    // Exactly one client under the name shows that no round opened a second one.
    EXPECT_EQ(JackCommandTools::clients("YOX_Gate"), std::set<std::string>{"YOX_Gate"});

    // The server's period followed.
    ASSERT_TRUE(JackCommandTools::setPeriod(512));
    EXPECT_TRUE(eventually([&] { return device->largestCall() == 512u; }));
    EXPECT_TRUE(eventually([&] { return renderer.largest.load() == 512u; }));
    returns("Stop", [&] { device->stop(); });
    returns("the device's end", [&] { device.reset(); });
    EXPECT_TRUE(processGone(program));
    // The device's destructor closes the client, so no client of that name is left.
    EXPECT_EQ(JackCommandTools::clients("YOX_Gate"), std::set<std::string>{}) << "the client is closed";
    EXPECT_EQ(console.text(), "");
}

// A change of the server's period while sound plays costs at most a period of the old size: the
// program's period callback waits until the host has queued a period of the new size. The tests'
// capture counts the silent frames heard between audible ones (the renderer never writes silence).
class OutputDevicePeriodChange : public OutputDeviceServerTest, public ::testing::WithParamInterface<uint32_t>
{
};

TEST_P(OutputDevicePeriodChange, CostsAtMostOnePeriodOfTheOldSizeEachWay)
{
    const uint32_t small = GetParam();
    // The large period of 8192 frames is changed to and from each small period.
    constexpr uint32_t kLarge = 8192;
    yoxtest::DummyJackServer server(small);
    ASSERT_TRUE(server.waitUntilReady());
    // The capture client is started and open before the device, so that it hears from the first
    // frame on.
    yoxtest::JackToolProcess capture(yoxtest::JackToolProcess::captureCommand(server.name(), "YOX_Gate:"));
    ASSERT_TRUE(capture.waitForLine("open", 15.0));
    CountingRenderer renderer;
    SystemOutputDevice device(realProgram());
    ASSERT_TRUE(plays(device, renderer));
    yoxtest::JackToolProcess::Heard heard;
    // Two channels of 24000 frames each make half a second at 48000 Hz; the report is kept in
    // heard.
    ASSERT_TRUE(capture.waitForAudible(2 * 24000, 10.0, &heard)) << "half a second of sound";
    // The gaps heard before any change are only printed, to give context if the check fails.
    const int64_t before = heard.gapFrames;

    // Each way: the new period followed, then two of its periods heard.
    const auto change = [&](uint32_t to) -> int64_t
    {
        // The latest capture report is used, or the last one kept if there is no newer one, so the
        // count starts from what has been heard so far.
        const int64_t gaps = capture.heard().value_or(heard).gapFrames;
        EXPECT_TRUE(JackCommandTools::setPeriod(to));
        EXPECT_TRUE(eventually([&] { return device.largestCall() == to; }));
        const int64_t audible = capture.heard().value_or(heard).audible;
        // Two channels times two periods of kLarge must be heard beyond the audible count at the
        // change, which covers two periods of the new size either way.
        EXPECT_TRUE(capture.waitForAudible(audible + 2 * 2 * int64_t{kLarge}, 10.0, &heard));
        // The silent frames heard across this one change.
        return heard.gapFrames - gaps;
    };
    const int64_t up = change(kLarge);
    const int64_t down = change(small);
    device.stop();
    // Each change may cost at most one period of the old size. From 64, going up allows 64 silent
    // frames and coming down allows 8192.
    EXPECT_LE(up, int64_t{small}) << small << " -> " << kLarge << " (before the changes: " << before << ")";
    EXPECT_LE(down, int64_t{kLarge}) << kLarge << " -> " << small;
    // The renderer was asked for the large period, so the device passed the new size through to
    // it.
    EXPECT_EQ(renderer.largest.load(), kLarge);
}

// The cases are named From64 and From256.
INSTANTIATE_TEST_SUITE_P(Periods, OutputDevicePeriodChange, ::testing::Values(64u, 256u),
                         [](const auto& info) { return "From" + std::to_string(info.param); });

struct PlaybackPortsCase
{
    uint32_t ports;
    const char* left;  // where out_1 goes ("" none)
    const char* right; // where out_2 goes
};

class OutputDevicePlaybackPorts : public OutputDeviceServerTest,
                                  public ::testing::WithParamInterface<PlaybackPortsCase>
{
};

TEST_P(OutputDevicePlaybackPorts, BothChannelsGoWhereTheServerPlaysOrOneLineSaysToConnectThemByHand)
{
    const auto& param = GetParam();
    // The server offers param.ports playback ports, so routing can be checked for zero, one and
    // two.
    yoxtest::DummyJackServer server(kPeriod, "/dev/null", 48000, param.ports);
    ASSERT_TRUE(server.waitUntilReady());
    CountingRenderer renderer;
    SystemOutputDevice device(realProgram());
    ASSERT_TRUE(plays(device, renderer)) << "plays on a server with " << param.ports << " playback ports";
    const auto expected = [](const char* port)
    { return *port ? std::set<std::string>{port} : std::set<std::string>{}; };
    EXPECT_EQ(connections("YOX_Gate:out_1"), expected(param.left));
    EXPECT_EQ(connections("YOX_Gate:out_2"), expected(param.right));
    const std::string line =
        "SystemOutputDevice: the JACK server has no playback ports: connect the ports of YOX_Gate by hand.\n";
    // Only a server without playback ports makes the device print its line.
    EXPECT_EQ(console.text(), param.ports == 0 ? line : "");
    device.stop();
}

// With one port both channels go to playback_1; with two ports each channel gets its own.
INSTANTIATE_TEST_SUITE_P(Servers, OutputDevicePlaybackPorts,
                         ::testing::Values(PlaybackPortsCase{0, "", ""},
                                           PlaybackPortsCase{1, "system:playback_1", "system:playback_1"},
                                           PlaybackPortsCase{2, "system:playback_1", "system:playback_2"}),
                         [](const auto& info) { return std::to_string(info.param.ports) + "PlaybackPorts"; });

TEST_F(OutputDeviceServerTest, AServerThatRefusesClientsGetsItsLineAndTheNextServerPlays)
{
    yoxtest::DummyJackServer server(kPeriod);
    ASSERT_TRUE(server.waitUntilReady());
    CountingRenderer renderer;
    SystemOutputDevice device(realProgram());
    {
        // The filler opens clients until the server refuses one, then prints how many it opened.
        yoxtest::JackToolProcess filler({YOX_TEST_JACK_FILL, server.name()});
        ASSERT_TRUE(filler.started());
        const auto opened = filler.readLine(60.0);
        ASSERT_TRUE(opened) << "the filler says how many clients it opened";
        std::printf("the server refused a client after %s\n", opened->c_str());
        std::string error;
        bool started = true;
        started = askAndStart(device, renderer, error, "ask and start on a full server");
        // Refused, or taken in by a server that made room since; either way the ask came back.
        std::printf("the device's start on it: %s\n", started ? "played" : error.c_str());
        // The answer decides which expectation holds, since the server may free a slot between the
        // filler and the device.
        if (device.answer() == SystemOutputDevice::Answer::refused)
        {
            EXPECT_FALSE(started);
            EXPECT_EQ(error, SystemOutputDevice::kRefusedText);
        }
        else
        {
            EXPECT_TRUE(started) << error;
            device.stop();
        }
    }
    // The same server object is ended and started again with the same period. The device is not
    // recreated and must play on the new server at its next ask.
    server.end(SIGTERM);
    ASSERT_TRUE(server.restart(kPeriod));
    ASSERT_TRUE(server.waitUntilReady());
    EXPECT_TRUE(plays(device, renderer)) << "the next ask, on the next server";
    device.stop();
}

TEST_F(OutputDeviceServerTest, AServerThatRefusesThePortsGetsItsLineAndNoClientIsLeft)
{
    // The dummy card's four ports and room for one of the program's two.
    yoxtest::DummyJackServer server(kPeriod, "/dev/null", 48000, 2, 6);
    ASSERT_TRUE(server.waitUntilReady());
    CountingRenderer renderer;
    SystemOutputDevice device(realProgram());
    // Both asks start a program, and each must fail the same way; the first refusal leaves nothing
    // that changes the second.
    for (int ask = 0; ask < 2; ++ask)
    {
        std::string error;
        bool started = true;
        started = askAndStart(device, renderer, error, "ask and start");
        EXPECT_FALSE(started);
        EXPECT_EQ(device.answer(), SystemOutputDevice::Answer::failed);
        EXPECT_EQ(error, SystemOutputDevice::kPortsRefusedText);
    }
    // Each refused program must end and take its client with it, or the name would still be
    // listed.
    EXPECT_TRUE(eventually([&] { return JackCommandTools::clients("YOX_Gate") == std::set<std::string>{}; }))
        << "each refused program is gone with its client";
}

struct LossCase
{
    const char* name;
    int signal;
};

class OutputDeviceServerLost : public OutputDeviceServerTest, public ::testing::WithParamInterface<LossCase>
{
};

TEST_P(OutputDeviceServerLost, ThePlayingOutputIsLostOnceAndTheNextAskPlaysOnTheNextServer)
{
    yoxtest::DummyJackServer server(kPeriod);
    ASSERT_TRUE(server.waitUntilReady());
    CountingRenderer renderer;
    SystemOutputDevice device(realProgram());
    ASSERT_TRUE(plays(device, renderer));
    const pid_t first = device.programId();
    // SIGKILL ends the server abruptly, while SIGTERM lets it stop in order; both must be heard as
    // a loss.
    server.end(GetParam().signal);
    ASSERT_TRUE(eventually([&] { return device.outputLost(); })) << "the loss is heard";
    EXPECT_TRUE(eventually([&] { return processGone(first); })) << "the program ended and was reaped";
    returns("Stop", [&] { device.stop(); });
    ASSERT_TRUE(server.restart(kPeriod));
    ASSERT_TRUE(server.waitUntilReady());
    ASSERT_TRUE(plays(device, renderer)) << "Play on the next server";
    // The new program starts without the loss flag of the old one.
    EXPECT_FALSE(device.outputLost());
    EXPECT_EQ(JackCommandTools::clients("YOX_Gate"), std::set<std::string>{"YOX_Gate"});
    device.stop();
    EXPECT_EQ(console.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, OutputDeviceServerLost,
                         ::testing::Values(LossCase{"Killed", SIGKILL}, LossCase{"StoppedInOrder", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutputDeviceServerTest, WithoutAServerOrADefaultDeviceTheAnswerIsDeviceUnavailableAndNoProgramIsLeft)
{
    // The default server name is made unique per process, so no server by that name exists.
    setenv("JACK_DEFAULT_SERVER", ("yox-none-" + std::to_string(::getpid())).c_str(), 1);
    const yoxtest::AlsaDefaultScope alsa(yoxtest::AlsaDefaultScope::kMissing);
    SystemOutputDevice device(realProgram());
    CountingRenderer renderer;
    std::string error;
    EXPECT_FALSE(askAndStart(device, renderer, error));
    EXPECT_EQ(device.answer(), SystemOutputDevice::Answer::noDevice);
    // The text for a missing device is the literal "Device unavailable", not one of the device's
    // named texts.
    EXPECT_EQ(error, "Device unavailable");
    EXPECT_TRUE(eventually([&] { return device.programId() == -1; }));
    EXPECT_EQ(console.text(), "");
    unsetenv("JACK_DEFAULT_SERVER");
}

TEST_F(OutputDeviceServerTest, WithoutAServerTheDefaultDevicePlaysUntilStopAndTheNextPlayAsksJackFirst)
{
    setenv("JACK_DEFAULT_SERVER", ("yox-later-" + std::to_string(::getpid())).c_str(), 1);
    // Without a JACK server, a null PCM as the ALSA default lets the program play.
    const yoxtest::AlsaDefaultScope alsa(yoxtest::AlsaDefaultScope::kNull);
    SystemOutputDevice device(realProgram());
    CountingRenderer renderer;
    ASSERT_TRUE(plays(device, renderer));
    EXPECT_FALSE(device.playsToJack());
    EXPECT_EQ(device.format().sampleRate(), 48000.0);
    const pid_t first = device.programId();
    returns("Stop", [&] { device.stop(); });
    // On ALSA, Stop ends the program and releases the PCM, unlike JACK, where Stop keeps the
    // program.
    EXPECT_TRUE(eventually([&] { return processGone(first); })) << "the default PCM is let go at Stop";
    {
        yoxtest::DummyJackServer server(kPeriod);
        ASSERT_TRUE(server.waitUntilReady());
        // With a server running now, Play tries JACK before the default PCM.
        ASSERT_TRUE(plays(device, renderer)) << "a server started since is asked first";
        EXPECT_TRUE(device.playsToJack());
        device.stop();
    }
    EXPECT_EQ(console.text(), "");
    unsetenv("JACK_DEFAULT_SERVER");
}

TEST_F(OutputDeviceServerTest,
       ADefaultDeviceThatNeverAnswersHoldsAPlayNoLongerThanItsBoundAndIsEndedAfterTheGiveUp)
{
    setenv("JACK_DEFAULT_SERVER", ("yox-none-" + std::to_string(::getpid())).c_str(), 1);
    yoxtest::TempFolder folder;
    // A socket server that never answers, with the ALSA default pointed at it, so that opening the
    // default hangs.
    const yoxtest::SilentSocketServer hung((folder / "sound-server").string());
    // The scope is held in an optional so that it can be replaced by a null PCM later while the
    // device lives.
    std::optional<yoxtest::AlsaDefaultScope> alsa(
        std::in_place, yoxtest::AlsaDefaultScope::hungServer((folder / "sound-server").string()));
    SystemOutputDevice::Options options = realProgram();
    options.answerWithin = SystemOutputDevice::Options{}.answerWithin;
    options.giveUpAfter = 1500ms;
    SystemOutputDevice device(options);
    CountingRenderer renderer;
    std::string error;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(askAndStart(device, renderer, error));
    // With the default 250 ms bound, the ask and start must return well under 900 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 900ms) << "Play waits its bound, no more";
    EXPECT_EQ(error, SystemOutputDevice::kDeviceSlowText);
    const pid_t program = device.programId();
    ASSERT_GT(program, 0);
    EXPECT_TRUE(eventually([&] { return processGone(program); })) << "ended after the give-up and reaped";
    // Once reaped, the device holds no program.
    EXPECT_EQ(device.programId(), -1);

    alsa.emplace(yoxtest::AlsaDefaultScope::kNull);
    // Each poll asks again, so a program started after the give-up opens the null default and
    // answers.
    ASSERT_TRUE(eventually(
        [&]
        {
            device.refreshFormat();
            return device.answer() == SystemOutputDevice::Answer::answered;
        }))
        << "the next Play with a sane default";
    ASSERT_TRUE(plays(device, renderer));
    EXPECT_FALSE(device.playsToJack());
    device.stop();
    EXPECT_EQ(console.text(), "");
    unsetenv("JACK_DEFAULT_SERVER");
}

TEST_F(OutputDeviceServerTest, WithoutAServerAProgramSlowerThanTheBoundNamesNoJackServerAndTheNextPlayPlays)
{
    setenv("JACK_DEFAULT_SERVER", ("yox-none-" + std::to_string(::getpid())).c_str(), 1);
    const yoxtest::AlsaDefaultScope alsa(yoxtest::AlsaDefaultScope::kNull);
    SystemOutputDevice::Options options = realProgram();
    options.answerWithin = SystemOutputDevice::Options{}.answerWithin;
    // The SIGCONT below lets the held program continue.
    options.testArguments = {"--stop-at=begin"}; // held before it says anything, as a cold start is
    SystemOutputDevice device(options);
    CountingRenderer renderer;
    std::string error;
    EXPECT_FALSE(askAndStart(device, renderer, error));
    // Without a server, a program that stays silent is reported as slow to start rather than as a
    // slow device.
    EXPECT_EQ(error, SystemOutputDevice::kStartingSlowText);
    const pid_t program = device.programId();
    ASSERT_GT(program, 0);
    ::kill(program, SIGCONT);
    ASSERT_TRUE(eventually(
        [&]
        {
            device.refreshFormat();
            return device.answer() == SystemOutputDevice::Answer::answered;
        }));
    ASSERT_TRUE(plays(device, renderer)) << "the next Play plays on the program that was slow";
    EXPECT_FALSE(device.playsToJack());
    // The next Play plays on the program that was slow rather than on a new one, as the count of 1
    // confirms.
    EXPECT_EQ(device.programId(), program);
    EXPECT_EQ(device.programsStarted(), 1);
    device.stop();
    // Nothing printed may mention JACK, since no JACK server was involved.
    EXPECT_EQ(console.text().find("JACK"), std::string::npos) << console.text();
    unsetenv("JACK_DEFAULT_SERVER");
}

} // namespace
