// The whole program: starts the real YOX_Gate from the build folder on the test's X display and a
// JACK server with the dummy driver, waits for the plug-in's face, shows it with the unit button,
// drags the attack knob up with synthetic pointer input, presses Play and waits (up to 20 s) until
// JACK has received 4 800 audible frames (a tenth of a second at 48 kHz), then stops and closes the
// window. The knob's parameter must have moved (the kernel's parameter line), audio must have
// reached JACK, and the window is saved as a picture:
//   <build>/test-output/yox_gate_window.png and a half-size yox_gate_window_small.png
// Run it with: xvfb-run -a ctest --test-dir build -L display
//
// A JACK server that goes away while the loop plays: killed (the program says so in one line, Play
// goes off, the next server plays), or stopped in order or killed just as the window is closed (the
// program ends by itself with status 0 within 20 s, says so at most once, and neither libjack nor
// alsa-lib writes a line of its own). A program that does not end is killed, after its threads'
// stacks have been written to <build>/test-output/yox_gate_hang_<pid>.txt (gdb). Repeated runs of
// the latter: repeat_server_stop.sh beside this file.

#include "ChildProcess.h"
#include "JackCapture.h"
#include "XSession.h"

#include "tests/support/DummyJackServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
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
    yoxtest::JackCapture capture(std::getenv("JACK_DEFAULT_SERVER"), 10.0);
    ASSERT_TRUE(capture.isOpen()) << "the JACK dummy server did not come up";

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

    x.click(kPlayButtonX, kBarMiddle);
    ASSERT_TRUE(gate.waitForOutput("AUEnginePlayer: Audio engine starting.", 10.0)) << gate.output();
    ASSERT_TRUE(waitUntil([&] { return !capture.otherOutputPorts().empty(); }, 10.0));
    EXPECT_TRUE(capture.connectFrom(capture.otherOutputPorts()));
    // A tenth of a second of sound is enough to show it flows: the loop is drawn at random, and the
    // gate keeps its quiet stretches silent; a loaded machine may starve the dummy driver for a while.
    EXPECT_TRUE(waitUntil([&] { return capture.audibleFrames() > 4800; }, 20.0)) << "no sound reached JACK";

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

// Presses Play (the `starts`-th start) and waits until the server `server` has received a tenth of
// a second of sound from it; the test's own client is closed again before this returns.
bool playIntoJack(yoxtest::ChildProcess& gate, yoxtest::XSession& x, const std::string& server,
                  std::size_t starts)
{
    yoxtest::JackCapture capture(server, 10.0);
    EXPECT_TRUE(capture.isOpen());
    x.click(kPlayButtonX, kBarMiddle);
    EXPECT_TRUE(waitUntil([&] { return gate.count(kStarting) == starts; }, 10.0)) << gate.output();
    EXPECT_TRUE(waitUntil([&] { return !capture.otherOutputPorts().empty(); }, 10.0));
    EXPECT_TRUE(capture.connectFrom(capture.otherOutputPorts()));
    return waitUntil([&] { return capture.audibleFrames() > 4800; }, 20.0);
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

    x.click(kPlayButtonX, kBarMiddle); // stop sits where play was
    EXPECT_TRUE(waitUntil([&] { return gate.count(kStopping) == 2; }, 10.0)) << gate.output();
    x.requestClose();
    EXPECT_EQ(gate.waitForExit(15.0), 0) << gate.output();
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
    EXPECT_LE(gate.count(kLost), 1u) << gate.output();
    if (loss.closeWhenPlayOff)
    {
        EXPECT_EQ(gate.count(kLost), 1u) << gate.output();
    }
    EXPECT_EQ(foreignLines(gate.output()), std::vector<std::string>{}) << gate.output();
}

INSTANTIATE_TEST_SUITE_P(JackServer, YOXGateServerLoss, ::testing::ValuesIn(kServerLosses),
                         [](const ::testing::TestParamInfo<ServerLoss>& info) { return info.param.name; });
