// The whole program: starts the real YOX_Gate from the build folder on the test's X display and a
// JACK server with the dummy driver, waits for the plug-in's face, shows it with the unit button,
// drags the attack knob up with synthetic pointer input, presses Play and waits (up to 20 s) until
// JACK has received 4 800 audible samples (the tests' own capture program counts them: no test
// process links libjack), then stops and closes the window. The knob's parameter must have moved
// (the kernel's parameter line), audio must have reached JACK, and the window is saved as a picture:
//   <build>/test-output/yox_gate_window.png and a half-size yox_gate_window_small.png
// Run it with: xvfb-run -a ctest --test-dir build -L display
//
// A Play that answers "slow" (the window waits a quarter of a second for the sound-output program,
// which a loaded machine may take longer to start) is pressed again: the program goes on starting
// and the next Play plays on it. YOX_Gate and its sound-output program (its child) both ignore
// SIGPIPE.
//
// A JACK server that goes away while the loop plays: killed (the program says so in one line, Play
// goes off, the next server plays), or stopped in order or killed just as the window is closed (the
// YOX_Gate process exits by itself with status 0 within 20 s, says so at most once, leaves no JACK
// output program behind, and neither libjack nor alsa-lib writes a line of its own). A program that
// does not end is killed, after its threads' stacks have been written to
// <build>/test-output/yox_gate_hang_<pid>.txt (gdb). Repeated runs of the latter:
// repeat_server_stop.sh beside this file.

#include "ChildProcess.h"
#include "XSession.h"

#include "tests/support/DummyJackServer.h"
#include "tests/support/JackToolProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Window geometry of the main screen (MainStoryboard): a 44-point bar, buttons 72 wide from x 8.
constexpr int kBarMiddle = 22;
constexpr int kUnitButtonX = 8 + 36;
constexpr int kPlayButtonX = 8 + 72 + 8 + 36;
constexpr int kInfoButtonX = 760 - 8 - 72 - 8 - 72 + 36;
constexpr int kCloseButtonX = 8 + 36; // on the page screen
// The attack knob's centre: the face's 512 x 340 design canvas fitted into the 760 x 516 container
// below the bar (scale 760 / 512, centred vertically), the knob at (83, 94) on the canvas.
constexpr double kFaceScale = 760.0 / 512.0;
constexpr int kAttackX = static_cast<int>(83.0 * kFaceScale);
constexpr int kAttackY = static_cast<int>(44.0 + (516.0 - 340.0 * kFaceScale) / 2.0 + 94.0 * kFaceScale);
// The last line of the plug-in face's first mirror of the parameters: the face is connected.
constexpr const char* kFaceConnected = "editor received parameter : address: 11,";

constexpr const char* kLost = "AVAudioEngine: The audio output was lost: its sound server went away.";
constexpr const char* kStarting = "AUEnginePlayer: Audio engine starting.";
constexpr const char* kStopping = "AUEnginePlayer: Audio engine stopping.";
constexpr const char* kStartFailed = "AUEnginePlayer::ERROR: Could not start audio engine.";
constexpr const char* kSlow = "error: the JACK server is slow to answer.";
constexpr int64_t kAudibleSamples = 4800;

template <class Predicate> bool waitUntil(Predicate done, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Presses Play until the program says its engine starts for the `starts`-th time. On a loaded
// machine a Play may find the sound-output program still starting and answer "slow" (the window waits
// a quarter of a second at most); the program goes on starting and the next Play plays on it. Any
// other failure, or no answer within 10 s, ends the presses (false).
bool pressPlay(yoxtest::ChildProcess& gate, yoxtest::XSession& x, std::size_t starts)
{
    for (int press = 0; press < 5; ++press)
    {
        const std::size_t slowBefore = gate.count(kSlow);
        const std::size_t failedBefore = gate.count(kStartFailed);
        x.click(kPlayButtonX, kBarMiddle);
        if (!waitUntil([&]
                       { return gate.count(kStarting) >= starts || gate.count(kStartFailed) > failedBefore; },
                       10.0))
            return false;
        if (gate.count(kStarting) >= starts)
            return true;
        if (gate.count(kSlow) == slowBefore)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

// The tests' capture program on the server `server`, connected from YOX_Gate's ports as they appear.
std::vector<std::string> captureOf(const std::string& server)
{
    return yoxtest::JackToolProcess::captureCommand(server, "YOX_Gate:");
}

// A line of /proc/<pid>/status ("SigIgn", "PPid", "Name"), without its name; empty when missing.
std::string statusLine(pid_t pid, const std::string& key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0)
        {
            const auto value = line.find_first_not_of(" \t", key.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    return {};
}

// Whether the process ignores `signal` (its bit, signal - 1, in the SigIgn mask).
bool ignores(pid_t pid, int signal)
{
    const std::string mask = statusLine(pid, "SigIgn");
    return !mask.empty() && ((std::stoull(mask, nullptr, 16) >> (signal - 1)) & 1u) != 0;
}

// The sound-output program YOX_Gate has started: its child of that name (the kernel keeps 15 letters
// of a process's name); -1 when there is none.
pid_t outputProgramOf(pid_t gate)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error))
    {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const auto pid = static_cast<pid_t>(std::stol(name));
        if (statusLine(pid, "PPid") == std::to_string(gate) &&
            std::string("YOX_Gate_SoundOutput").rfind(statusLine(pid, "Name"), 0) == 0)
            return pid;
    }
    return -1;
}

// Whether the process `pid` still runs (a process ended but not yet reaped does not).
bool runs(pid_t pid)
{
    const std::string state = statusLine(pid, "State");
    return !state.empty() && state[0] != 'Z' && state[0] != 'X';
}

} // namespace

TEST(YOXGateEndToEnd, TheFaceShowsAKnobMovesTheLoopPlaysThroughJackAndTheWindowCloses)
{
    yoxtest::XSession x;
    ASSERT_TRUE(x.isOpen()) << "needs an X display: xvfb-run -a";
    const fs::path output = fs::path(YOX_TEST_OUTPUT_DIR);
    fs::create_directories(output); // logs and pictures go there, also when this suite runs first
    yoxtest::TempFolder home;

    yoxtest::DummyJackServer jack(1024, (output / "yox_gate_jackd.log").string());
    ASSERT_TRUE(jack.started());
    yoxtest::JackToolProcess capture(captureOf(jack.name()));
    ASSERT_TRUE(capture.waitForLine("open", 15.0)) << "the JACK dummy server did not come up";

    yoxtest::ChildProcess gate({YOX_GATE_EXECUTABLE},
                               {"HOME=" + home.path().string(),
                                "XDG_CONFIG_HOME=" + (home / "config").string(),
                                "XDG_DATA_HOME=" + (home / "data").string()},
                               output / "yox_gate.log");
    ASSERT_TRUE(gate.started());
    ASSERT_TRUE(x.waitForWindow("YOX Gate", 20.0)) << gate.output();
    // The face is embedded once the plug-in's view controller has connected its parameters.
    ASSERT_TRUE(gate.waitForOutput("WARNING: Audio unit is nil (yet?).", 20.0)) << gate.output();
    ASSERT_TRUE(gate.waitForOutput(kFaceConnected, 20.0)) << gate.output();

    x.click(kUnitButtonX, kBarMiddle);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const std::string attackLine = "unit received parameter : address:0,";
    const std::size_t before = gate.count(attackLine);
    x.drag(kAttackX, kAttackY, kAttackX, kAttackY - 80, 16);
    EXPECT_TRUE(waitUntil([&] { return gate.count(attackLine) > before; }, 5.0)) << gate.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(x.screenshot(output / "yox_gate_window.png"));
    EXPECT_TRUE(x.screenshot(output / "yox_gate_window_small.png", 2));

    ASSERT_TRUE(pressPlay(gate, x, 1)) << gate.output();
    // A little sound is enough to show it flows: the loop is drawn at random, and the gate keeps its
    // quiet stretches silent; a loaded machine may starve the dummy driver for a while.
    EXPECT_TRUE(capture.waitForAudible(kAudibleSamples, 20.0)) << "no sound reached JACK";

    x.click(kPlayButtonX, kBarMiddle); // stop sits where play was
    EXPECT_TRUE(gate.waitForOutput("AUEnginePlayer: Audio engine stopping.", 10.0)) << gate.output();

    x.requestClose();
    EXPECT_EQ(gate.waitForExit(15.0), 0) << gate.output();
}

TEST(YOXGateEndToEnd, TheInfoButtonShowsThePageScreenWithItsWebViewAndCloseReturns)
{
    yoxtest::XSession x;
    ASSERT_TRUE(x.isOpen()) << "needs an X display: xvfb-run -a";
    const fs::path output = fs::path(YOX_TEST_OUTPUT_DIR);
    fs::create_directories(output); // logs and pictures go there, also when this suite runs first
    yoxtest::TempFolder home;
    yoxtest::ChildProcess gate({YOX_GATE_EXECUTABLE},
                               {"HOME=" + home.path().string(),
                                "XDG_CONFIG_HOME=" + (home / "config").string(),
                                "XDG_DATA_HOME=" + (home / "data").string()},
                               output / "yox_gate_info.log");
    ASSERT_TRUE(x.waitForWindow("YOX Gate", 20.0)) << gate.output();
    ASSERT_TRUE(gate.waitForOutput(kFaceConnected, 20.0)) << gate.output();

    x.click(kInfoButtonX, kBarMiddle);
    ASSERT_TRUE(gate.waitForOutput("ShowInfo\nnavigationAction: \nhttps://www.example.com/\n", 10.0))
        << gate.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(x.screenshot(output / "yox_gate_info.png", 2));

    x.click(kCloseButtonX, kBarMiddle);
    x.click(kUnitButtonX, kBarMiddle); // the main screen answers again
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(x.screenshot(output / "yox_gate_after_info.png", 2));
    x.requestClose();
    EXPECT_EQ(gate.waitForExit(15.0), 0) << gate.output();
}

namespace
{

// The program in a fresh home folder, its output to `log` in the test output folder.
yoxtest::ChildProcess startGate(const yoxtest::TempFolder& home, const std::string& log)
{
    return yoxtest::ChildProcess({YOX_GATE_EXECUTABLE},
                                 {"HOME=" + home.path().string(),
                                  "XDG_CONFIG_HOME=" + (home / "config").string(),
                                  "XDG_DATA_HOME=" + (home / "data").string()},
                                 fs::path(YOX_TEST_OUTPUT_DIR) / log);
}

// Presses Play (the `starts`-th start) and waits until the server `server` has received a little
// sound from it; the test's capture program has closed its client again before this returns.
bool playIntoJack(yoxtest::ChildProcess& gate, yoxtest::XSession& x, const std::string& server,
                  std::size_t starts)
{
    yoxtest::JackToolProcess capture(captureOf(server));
    EXPECT_TRUE(capture.waitForLine("open", 15.0)) << "the test's capture found no server";
    EXPECT_TRUE(pressPlay(gate, x, starts)) << gate.output();
    const bool heard = capture.waitForAudible(kAudibleSamples, 20.0);
    EXPECT_EQ(capture.finish(10.0), 0) << "the capture closed its client";
    return heard;
}

// Lines that libjack or alsa-lib write on their own (a server going away under a JACK client, the
// default PCM probed on a machine without a sound card); the program's output devices keep them off
// the console.
std::vector<std::string> foreignLines(const std::string& output)
{
    static const char* const kMarks[] = {
        // alsa-lib's own error lines, and a failed check of any library's.
        "ALSA lib",
        "Assertion",
        // libjack's client side.
        "Cannot read socket",
        "JackSocketClientChannel",
        "CheckRes error",
        "JackShmReadWritePtr",
        "Cannot connect to server",
        "jack server is not running",
    };
    std::vector<std::string> found;
    for (const char* mark : kMarks)
    {
        if (output.find(mark) != std::string::npos)
        {
            found.emplace_back(mark);
        }
    }
    return found;
}

} // namespace

// The libraries mapped into a process (/proc/<pid>/maps) whose file names hold `name`.
bool maps(pid_t pid, const std::string& name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(in, line);)
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

// A write to a peer that has gone (a dead server's socket, the other end of the channel between
// YOX_Gate and its sound-output program) must fail where it is made rather than end the process:
// both ignore SIGPIPE. And while a loop plays, YOX_Gate maps no sound library: libjack and
// alsa-lib are its program's alone.
TEST(YOXGateEndToEnd, YOXGateAndItsSoundOutputProgramIgnoreSigpipe)
{
    yoxtest::XSession x;
    ASSERT_TRUE(x.isOpen()) << "needs an X display: xvfb-run -a";
    const fs::path output = fs::path(YOX_TEST_OUTPUT_DIR);
    fs::create_directories(output);
    yoxtest::TempFolder home;

    yoxtest::DummyJackServer jack(1024, (output / "yox_gate_sigpipe_jackd.log").string());
    ASSERT_TRUE(jack.waitUntilReady()) << "the JACK dummy server did not come up";
    yoxtest::ChildProcess gate = startGate(home, "yox_gate_sigpipe.log");
    ASSERT_TRUE(gate.started());
    ASSERT_TRUE(x.waitForWindow("YOX Gate", 20.0)) << gate.output();
    ASSERT_TRUE(gate.waitForOutput(kFaceConnected, 20.0)) << gate.output();
    ASSERT_TRUE(playIntoJack(gate, x, jack.name(), 1)) << "no sound reached JACK";

    const pid_t program = outputProgramOf(gate.pid());
    ASSERT_GT(program, 0) << "the sound-output program runs as YOX_Gate's child";
    EXPECT_TRUE(ignores(gate.pid(), SIGPIPE)) << "YOX_Gate's SigIgn: " << statusLine(gate.pid(), "SigIgn");
    EXPECT_TRUE(ignores(program, SIGPIPE))
        << "the output program's SigIgn: " << statusLine(program, "SigIgn");
    EXPECT_FALSE(maps(gate.pid(), "libasound")) << "alsa-lib is the sound-output program's";
    EXPECT_FALSE(maps(gate.pid(), "libjack")) << "libjack is the sound-output program's";
    EXPECT_TRUE(maps(program, "libjack"));

    x.click(kPlayButtonX, kBarMiddle); // stop sits where play was
    EXPECT_TRUE(gate.waitForOutput(kStopping, 10.0)) << gate.output();
    x.requestClose();
    EXPECT_EQ(gate.waitForExit(15.0), 0) << gate.output();
    EXPECT_TRUE(waitUntil([&] { return !runs(program); }, 10.0)) << "the output program ended with YOX_Gate";
}

// The JACK server is killed while the loop plays: the program says so in one line and Play goes
// off by itself; a new server is found at the next Play, which plays again.
TEST(YOXGateEndToEnd, AJackServerKilledWhilePlayingTurnsPlayOffAndTheNextServerPlays)
{
    yoxtest::XSession x;
    ASSERT_TRUE(x.isOpen()) << "needs an X display: xvfb-run -a";
    const fs::path output = fs::path(YOX_TEST_OUTPUT_DIR);
    fs::create_directories(output);
    yoxtest::TempFolder home;

    std::optional<yoxtest::DummyJackServer> jack(std::in_place, 1024,
                                                 (output / "yox_gate_lost_jackd.log").string());
    ASSERT_TRUE(jack->waitUntilReady()) << "the JACK dummy server did not come up";
    yoxtest::ChildProcess gate = startGate(home, "yox_gate_lost.log");
    ASSERT_TRUE(gate.started());
    ASSERT_TRUE(x.waitForWindow("YOX Gate", 20.0)) << gate.output();
    ASSERT_TRUE(gate.waitForOutput(kFaceConnected, 20.0)) << gate.output();
    ASSERT_TRUE(playIntoJack(gate, x, jack->name(), 1)) << "no sound reached JACK";

    jack->end(SIGKILL);
    jack.emplace(1024, (output / "yox_gate_lost_jackd2.log").string());
    EXPECT_TRUE(gate.waitForOutput(kLost, 5.0)) << gate.output();
    EXPECT_TRUE(waitUntil([&] { return gate.count(kStopping) == 1; }, 5.0))
        << "Play goes off by itself: " << gate.output();
    ASSERT_TRUE(jack->waitUntilReady()) << "jackd could not be started again";
    EXPECT_TRUE(playIntoJack(gate, x, jack->name(), 2)) << "the next server plays: " << gate.output();
    EXPECT_EQ(gate.count(kLost), 1u) << gate.output();

    const pid_t program = outputProgramOf(gate.pid());
    x.click(kPlayButtonX, kBarMiddle); // stop sits where play was
    EXPECT_TRUE(waitUntil([&] { return gate.count(kStopping) == 2; }, 10.0)) << gate.output();
    x.requestClose();
    EXPECT_EQ(gate.waitForExit(15.0), 0) << gate.output();
    EXPECT_TRUE(waitUntil([&] { return !runs(program); }, 10.0)) << "the output program ended with YOX_Gate";
    EXPECT_EQ(foreignLines(gate.output()), std::vector<std::string>{}) << gate.output();
}

namespace
{

struct ServerLoss
{
    const char* name;
    int signal;            // SIGTERM: stopped in order; SIGKILL: killed
    bool closeWhenPlayOff; // the window is closed once Play has gone off, else as the server goes
};

const ServerLoss kServerLosses[] = {
    {"StoppedInOrderClosedAtOnce", SIGTERM, false},
    {"KilledClosedAtOnce", SIGKILL, false},
    {"StoppedInOrderClosedOncePlayIsOff", SIGTERM, true},
};

class YOXGateServerLoss : public ::testing::TestWithParam<ServerLoss>
{
};

} // namespace

// The loop plays into a JACK server that goes away (stopped in order or killed) just as the window
// is closed, or before: the program ends by itself with status 0, says at most once that the output
// was lost, and no line of libjack's or alsa-lib's own reaches the console.
TEST_P(YOXGateServerLoss, AServerGoingAwayAsTheWindowClosesLetsTheProgramEnd)
{
    const ServerLoss loss = GetParam();
    yoxtest::XSession x;
    ASSERT_TRUE(x.isOpen()) << "needs an X display: xvfb-run -a";
    const fs::path output = fs::path(YOX_TEST_OUTPUT_DIR);
    fs::create_directories(output);
    yoxtest::TempFolder home;

    yoxtest::DummyJackServer jack(1024, (output / "yox_gate_loss_jackd.log").string());
    ASSERT_TRUE(jack.waitUntilReady()) << "the JACK dummy server did not come up";
    yoxtest::ChildProcess gate = startGate(home, "yox_gate_loss.log");
    ASSERT_TRUE(gate.started());
    ASSERT_TRUE(x.waitForWindow("YOX Gate", 20.0)) << gate.output();
    ASSERT_TRUE(gate.waitForOutput(kFaceConnected, 20.0)) << gate.output();
    ASSERT_TRUE(playIntoJack(gate, x, jack.name(), 1)) << "no sound reached JACK";
    const pid_t program = outputProgramOf(gate.pid());
    EXPECT_GT(program, 0) << "the sound-output program runs as YOX_Gate's child";

    // The server's end runs on its own thread, so that the close request goes out together with
    // the signal rather than after the server has gone.
    std::latch together(2);
    std::jthread stopper(
        [&]
        {
            together.arrive_and_wait();
            jack.end(loss.signal);
        });
    together.arrive_and_wait();
    if (loss.closeWhenPlayOff)
    {
        EXPECT_TRUE(waitUntil([&] { return gate.count(kStopping) == 1; }, 10.0))
            << "Play goes off by itself: " << gate.output();
    }
    x.requestClose();

    const std::optional<int> status = gate.waitForExit(20.0);
    if (gate.running())
    {
        const fs::path stacks = output / ("yox_gate_hang_" + std::to_string(gate.pid()) + ".txt");
        const bool written = gate.writeStacks(stacks);
        ADD_FAILURE() << "hang: the program did not end within 20 s; its threads' stacks: "
                      << (written ? stacks.string() : "(gdb failed)") << "\n"
                      << gate.output();
        return; // the program is killed when `gate` ends
    }
    EXPECT_FALSE(gate.endSignal().has_value())
        << "abort: the program was ended by signal " << gate.endSignal().value_or(0) << "\n"
        << gate.output();
    EXPECT_EQ(status, 0) << gate.output();
    EXPECT_TRUE(waitUntil([&] { return !runs(program); }, 10.0)) << "the output program ended with YOX_Gate";
    EXPECT_LE(gate.count(kLost), 1u) << gate.output();
    if (loss.closeWhenPlayOff)
    {
        EXPECT_EQ(gate.count(kLost), 1u) << gate.output();
    }
    EXPECT_EQ(foreignLines(gate.output()), std::vector<std::string>{}) << gate.output();
}

INSTANTIATE_TEST_SUITE_P(JackServer, YOXGateServerLoss, ::testing::ValuesIn(kServerLosses),
                         [](const ::testing::TestParamInfo<ServerLoss>& info) { return info.param.name; });
