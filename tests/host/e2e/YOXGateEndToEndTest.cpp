// The whole program: starts the real YOX_Gate from the build folder on the test's X display and a
// JACK server with the dummy driver, waits for the plug-in's face, shows it with the unit button,
// drags the attack knob up with synthetic pointer input, presses Play and waits (up to 20 s) until
// JACK has received 4 800 audible frames (a tenth of a second at 48 kHz), then stops and closes the
// window. The knob's parameter must have moved (the kernel's parameter line), audio must have
// reached JACK, and the window is saved as a picture:
//   <build>/test-output/yox_gate_window.png and a half-size yox_gate_window_small.png
// Run it with: xvfb-run -a ctest --test-dir build -L display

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
#include <optional>
#include <thread>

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

// The JACK server is killed while the loop plays: the program says so in one line and Play goes
// off by itself; a new server is found at the next Play, which plays again.
TEST(YOXGateEndToEnd, AJackServerKilledWhilePlayingTurnsPlayOffAndTheNextServerPlays)
{
    constexpr const char* kLost = "AVAudioEngine: The audio output was lost: its sound server went away.";
    yoxtest::XSession x;
    ASSERT_TRUE(x.isOpen()) << "needs an X display: xvfb-run -a";
    const fs::path output = fs::path(YOX_TEST_OUTPUT_DIR);
    fs::create_directories(output);
    yoxtest::TempFolder home;

    std::optional<yoxtest::DummyJackServer> jack(std::in_place, 1024,
                                                 (output / "yox_gate_lost_jackd.log").string());
    ASSERT_TRUE(jack->waitUntilReady()) << "the JACK dummy server did not come up";
    yoxtest::ChildProcess gate({YOX_GATE_EXECUTABLE},
                               {"HOME=" + home.path().string(),
                                "XDG_CONFIG_HOME=" + (home / "config").string(),
                                "XDG_DATA_HOME=" + (home / "data").string()},
                               output / "yox_gate_lost.log");
    ASSERT_TRUE(gate.started());
    ASSERT_TRUE(x.waitForWindow("YOX Gate", 20.0)) << gate.output();
    ASSERT_TRUE(gate.waitForOutput(kFaceConnected, 20.0)) << gate.output();
    // Plays until the server has received a tenth of a second of sound.
    auto playIntoJack = [&](std::size_t starts)
    {
        yoxtest::JackCapture capture(jack->name(), 10.0);
        EXPECT_TRUE(capture.isOpen());
        x.click(kPlayButtonX, kBarMiddle);
        EXPECT_TRUE(
            waitUntil([&] { return gate.count("AUEnginePlayer: Audio engine starting.") == starts; }, 10.0))
            << gate.output();
        EXPECT_TRUE(waitUntil([&] { return !capture.otherOutputPorts().empty(); }, 10.0));
        EXPECT_TRUE(capture.connectFrom(capture.otherOutputPorts()));
        return waitUntil([&] { return capture.audibleFrames() > 4800; }, 20.0);
    };
    ASSERT_TRUE(playIntoJack(1)) << "no sound reached JACK";

    jack->end(SIGKILL);
    jack.emplace(1024, (output / "yox_gate_lost_jackd2.log").string());
    EXPECT_TRUE(gate.waitForOutput(kLost, 5.0)) << gate.output();
    EXPECT_TRUE(waitUntil([&] { return gate.count("AUEnginePlayer: Audio engine stopping.") == 1; }, 5.0))
        << "Play goes off by itself: " << gate.output();
    ASSERT_TRUE(jack->waitUntilReady()) << "jackd could not be started again";
    EXPECT_TRUE(playIntoJack(2)) << "the next server plays: " << gate.output();
    EXPECT_EQ(gate.count(kLost), 1u) << gate.output();

    x.click(kPlayButtonX, kBarMiddle); // stop sits where play was
    EXPECT_TRUE(waitUntil([&] { return gate.count("AUEnginePlayer: Audio engine stopping.") == 2; }, 10.0))
        << gate.output();
    x.requestClose();
    EXPECT_EQ(gate.waitForExit(15.0), 0) << gate.output();
}
