// The player's JACK output and a server that goes away at any moment: killed (SIGKILL) or stopped in
// order (SIGTERM) while Play asks for the server (the client's open), inside the open (as libjack
// starts the thread that waits for the server to connect back), while the output starts
// (activation), while a loop plays, while Stop runs and while the program quits (the device's end
// deactivates its client). The signal is sent from another thread a random moment after the
// device's thread reaches that call (Stop makes none: after Stop begins), so each case lands before,
// inside and after it; each case runs many times (YOX_STAGE_REPEATS, 20 by default; `make test`
// runs fewer, `make test-stages` the default). Every time: nothing aborts, every call returns (a
// watchdog ends the test program, naming the call, should one hang), the armed call was reached, at
// most one line says the output was lost and exactly one when a loop was playing on the server, Play
// ends up off, nothing of JACK's own reaches standard error, and Play then works on the next server
// under the same name.
//
// A server that stops answering (SIGSTOP) while a loop plays: Stop, Play and quitting return (Stop
// and Play make no call to the server), and the loop plays on once the server answers again
// (SIGCONT).

#include "tests/support/CallWatchdog.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/DummyJackServer.h"
#include "tests/support/EncodedFixture.h"
#include "tests/support/GatePlugIn.h"
#include "tests/support/PlayState.h"
#include "tests/support/StandardErrorCapture.h"
#include "tests/support/TempFolder.h"

#include "AUEnginePlayer.h"
#include "platform/engine/SystemOutputDevice.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace
{

using namespace platform;
using yoxtest::returns;
namespace fs = std::filesystem;

constexpr const char* kLostLine = "AVAudioEngine: The audio output was lost: its sound server went away.\n";
constexpr uint32_t kPeriod = 256;

int repeats()
{
    const char* text = std::getenv("YOX_STAGE_REPEATS");
    return text && std::atoi(text) > 0 ? std::atoi(text) : 20;
}

std::size_t occurrences(const std::string& text, const std::string& line)
{
    std::size_t count = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

// The loop the player draws: half a second of ALAC as "1.m4a" in the folder's Resources/ (true when
// it could be made).
bool putLoopIn(const yoxtest::TempFolder& folder)
{
    fs::create_directories(folder / "Resources");
    const auto fixture = yoxtest::encodeFixture(folder.path(), 1, 24000, "alac");
    if (fixture.path.empty())
        return false;
    fs::copy_file(fixture.path, folder / "Resources" / "1.m4a");
    return true;
}

// Where the server goes away.
enum class Stage
{
    scan,   // Play asks for the server: the client's open
    inOpen, // inside the open: libjack starts the thread the server connects back to
    start,  // the output starts: activation
    play,   // a loop plays
    stop,   // Stop (no call to the server)
    quit,   // the program ends: the player finalised and destroyed, the client deactivated
};

const char* callAt(Stage stage)
{
    switch (stage)
    {
    case Stage::scan:
        return "open";
    case Stage::inOpen:
        return "open thread";
    case Stage::start:
        return "activate";
    case Stage::quit:
        return "deactivate";
    case Stage::stop:
    case Stage::play:
        break;
    }
    return "";
}

struct StageCase
{
    const char* name;
    Stage stage;
    int signal;
};

class PlayerServerStages : public ::testing::TestWithParam<StageCase>
{
protected:
    PlayerServerStages()
    {
        RunLoop::bindMainThread();
        setenv("JACK_NO_START_SERVER", "1", 1);
        putLoopIn(folder);
    }
    ~PlayerServerStages() override
    {
        joinSignaller();
        if (player)
            returns("the last quit", [&] { endPlayer(); });
        RunLoop::main().drain();
        unsetenv("JACK_NO_START_SERVER");
    }

    // A player on the system's output with the gate connected, as the program makes it; the device
    // calls back before each server call.
    void makePlayer()
    {
        JackDevice::Options options;
        options.beforeServerCall = [this](const char* call) { reached(call); };
        device = std::make_shared<SystemOutputDevice>(options);
        player = AUEnginePlayer::make({device, [] { return 1; }, Bundle(folder.path(), "test.stages")});
        player->setDelegate(state);
        player->connect(node);
    }

    void endPlayer()
    {
        player->finalize();
        player.reset();
        device.reset();
    }

    // The device's thread, before a server call: the armed call sends the signal from another
    // thread, a random moment (0 to 3 ms) later.
    void reached(const char* call)
    {
        std::lock_guard lock(armMutex);
        if (!armedCall || std::string(call) != armedCall)
            return;
        armedCall = nullptr;
        armedReached = true;
        signalSoon();
    }

    // Sends the case's signal to the server from another thread, 0 to 3 ms from now. armMutex held.
    void signalSoon()
    {
        const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random));
        signaller = std::thread(
            [delay, pid = server->pid(), signal = GetParam().signal]
            {
                std::this_thread::sleep_for(delay);
                ::kill(pid, signal);
            });
    }

    void arm(const char* call)
    {
        std::lock_guard lock(armMutex);
        armedCall = call;
        armedReached = false;
    }

    // Whether the armed call was reached since arm().
    bool reachedArmed()
    {
        std::lock_guard lock(armMutex);
        return armedReached;
    }

    void joinSignaller()
    {
        std::thread running;
        {
            std::lock_guard lock(armMutex);
            running = std::move(signaller);
        }
        if (running.joinable())
            running.join();
    }

    // Play on the server until the device has handed the engine a few periods.
    ::testing::AssertionResult playsOnTheServer()
    {
        bool started = false;
        returns("Play", [&] { started = player->toggle(); });
        if (!started)
            return ::testing::AssertionFailure() << "Play failed: " << console.text();
        if (!device->playsToJack())
            return ::testing::AssertionFailure() << "Play did not choose JACK";
        RunLoop::main().runUntil([&] { return device->jack().framesRendered() >= 8 * kPeriod; }, 10.0);
        if (device->jack().framesRendered() < 8 * kPeriod)
            return ::testing::AssertionFailure() << "the server never called the output";
        return ::testing::AssertionSuccess();
    }

    yoxtest::ConsoleCapture console;
    yoxtest::TempFolder folder;
    yoxtest::GatePlugIn plugIns;
    const std::shared_ptr<AVAudioUnit> node = plugIns.instantiate();
    const std::shared_ptr<yoxtest::PlayState> state = std::make_shared<yoxtest::PlayState>();
    std::shared_ptr<SystemOutputDevice> device;
    std::shared_ptr<AUEnginePlayer> player;
    std::optional<yoxtest::DummyJackServer> server;
    std::mutex armMutex; // guards what follows
    const char* armedCall = nullptr;
    bool armedReached = false;
    std::thread signaller;
    std::mt19937 random{20261215};
};

TEST_P(PlayerServerStages, NeverAbortsNorHangsSaysSoOnceAndPlayWorksOnTheNextServer)
{
    const auto& param = GetParam();
    ASSERT_TRUE(node);
    server.emplace(kPeriod, "/dev/null", 48000);
    ASSERT_TRUE(server->waitUntilReady()) << "jackd could not be started";
    const int rounds = repeats();
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        console.clear();
        if (!player)
            makePlayer();
        yoxtest::StandardErrorCapture errors;
        bool wasPlayingOnTheServer = false;

        switch (param.stage)
        {
        case Stage::scan:
        case Stage::inOpen:
        case Stage::start:
            arm(callAt(param.stage));
            returns("Play", [&] { player->toggle(); });
            EXPECT_TRUE(reachedArmed()) << "Play reached " << callAt(param.stage);
            break;
        case Stage::play:
            ASSERT_TRUE(playsOnTheServer());
            wasPlayingOnTheServer = true;
            {
                const auto delay =
                    std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random));
                std::this_thread::sleep_for(delay);
            }
            server->send(param.signal);
            RunLoop::main().runUntil([&] { return !player->isPlaying() && !state->playing; }, 5.0);
            break;
        case Stage::stop:
            ASSERT_TRUE(playsOnTheServer());
            {
                std::lock_guard lock(armMutex);
                signalSoon();
            }
            returns("Stop", [&] { player->stop(); });
            break;
        case Stage::quit:
            ASSERT_TRUE(playsOnTheServer());
            arm(callAt(param.stage));
            returns("quit", [&] { endPlayer(); });
            EXPECT_TRUE(reachedArmed()) << "quitting reached " << callAt(param.stage);
            break;
        }
        joinSignaller();
        arm(nullptr);
        server->end(param.signal); // reaped (sent once more when the armed call was never reached)

        if (player && (player->isPlaying() || state->playing))
        {
            // Playing still: on the default output (the server went before it was asked), or on the
            // server until its loss turns Play off, which is done once the main screen has been told
            // (the stop posts that to the main queue).
            RunLoop::main().runUntil([&] { return !player->isPlaying() && !state->playing; }, 5.0);
            if (player->isPlaying())
            {
                EXPECT_FALSE(device->playsToJack()) << "Play stayed on with its server gone";
                returns("Stop", [&] { player->stop(); });
            }
        }
        RunLoop::main().drain();
        const auto text = console.text();
        const std::size_t lost = occurrences(text, kLostLine);
        EXPECT_LE(lost, 1u) << text;
        if (wasPlayingOnTheServer)
        {
            EXPECT_EQ(lost, 1u) << text;
        }
        if (player)
        {
            EXPECT_FALSE(player->isPlaying());
            EXPECT_FALSE(state->playing) << "the main screen shows Play";
        }
        EXPECT_EQ(errors.take(), "") << "no line of JACK's or ALSA's own";

        // The next server, under the same name: Play works on it (the next round's Play shows it
        // where that round begins by playing on the server).
        ASSERT_TRUE(server->restart(kPeriod));
        ASSERT_TRUE(server->waitUntilReady()) << "jackd could not be started again";
        if (!player)
            makePlayer(); // the program started again
        const bool nextRoundPlaysFirst =
            param.stage != Stage::scan && param.stage != Stage::inOpen && param.stage != Stage::start;
        if (round + 1 == rounds || !nextRoundPlaysFirst)
        {
            ASSERT_TRUE(playsOnTheServer()) << "Play works on the next server";
            returns("Stop", [&] { player->stop(); });
            RunLoop::main().drain();
        }
        // The client's open is the first Play's: the next round's asks on a program started again.
        if (!nextRoundPlaysFirst)
            returns("quit", [&] { endPlayer(); });
        if (::testing::Test::HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, PlayerServerStages,
                         ::testing::Values(StageCase{"KilledWhileAsked", Stage::scan, SIGKILL},
                                           StageCase{"StoppedInOrderWhileAsked", Stage::scan, SIGTERM},
                                           StageCase{"KilledInsideTheOpen", Stage::inOpen, SIGKILL},
                                           StageCase{"StoppedInOrderInsideTheOpen", Stage::inOpen, SIGTERM},
                                           StageCase{"KilledWhileStarting", Stage::start, SIGKILL},
                                           StageCase{"StoppedInOrderWhileStarting", Stage::start, SIGTERM},
                                           StageCase{"KilledWhilePlaying", Stage::play, SIGKILL},
                                           StageCase{"StoppedInOrderWhilePlaying", Stage::play, SIGTERM},
                                           StageCase{"KilledWhileStopping", Stage::stop, SIGKILL},
                                           StageCase{"StoppedInOrderWhileStopping", Stage::stop, SIGTERM},
                                           StageCase{"KilledWhileQuitting", Stage::quit, SIGKILL},
                                           StageCase{"StoppedInOrderWhileQuitting", Stage::quit, SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that stops answering while a loop plays, and answers again later.
TEST(PlayerSilentServer, StopPlayAndQuitReturnAndTheLoopPlaysOnOnceTheServerAnswers)
{
    RunLoop::bindMainThread();
    setenv("JACK_NO_START_SERVER", "1", 1);
    yoxtest::ConsoleCapture console;
    yoxtest::TempFolder folder;
    ASSERT_TRUE(putLoopIn(folder));
    yoxtest::GatePlugIn plugIns;
    const auto node = plugIns.instantiate();
    ASSERT_TRUE(node);
    yoxtest::DummyJackServer server(kPeriod, "/dev/null", 48000);
    ASSERT_TRUE(server.waitUntilReady()) << "jackd could not be started";

    auto device = std::make_shared<SystemOutputDevice>();
    auto player = AUEnginePlayer::make({device, [] { return 1; }, Bundle(folder.path(), "test.silent")});
    player->connect(node);
    const auto rendersOn = [&]
    {
        const int64_t before = device->jack().framesRendered();
        return RunLoop::main().runUntil(
            [&] { return device->jack().framesRendered() >= before + 8 * kPeriod; }, 10.0);
    };
    bool started = false;
    returns("Play", [&] { started = player->toggle(); });
    ASSERT_TRUE(started && rendersOn()) << console.text();

    server.send(SIGSTOP);
    returns("Stop on a silent server", [&] { player->stop(); });
    EXPECT_FALSE(player->isPlaying());
    returns("Play on a silent server", [&] { started = player->toggle(); });
    EXPECT_TRUE(started) << "Play makes no call to the server: " << console.text();

    server.send(SIGCONT);
    EXPECT_TRUE(rendersOn()) << "the loop plays once the server answers: " << console.text();

    server.send(SIGSTOP);
    returns("quit on a silent server",
            [&]
            {
                player->finalize();
                player.reset();
                device.reset();
            });
    server.send(SIGCONT);
    RunLoop::main().drain();
    EXPECT_EQ(console.text().find("Could not start audio engine"), std::string::npos) << console.text();
    unsetenv("JACK_NO_START_SERVER");
}

// A server gone by the time the output is activated: the start fails and its line says why.
TEST(PlayerServerGoneAtStart, TheFailedStartSaysTheServerWentAway)
{
    RunLoop::bindMainThread();
    setenv("JACK_NO_START_SERVER", "1", 1);
    yoxtest::ConsoleCapture console;
    yoxtest::TempFolder folder;
    ASSERT_TRUE(putLoopIn(folder));
    yoxtest::DummyJackServer server(kPeriod, "/dev/null", 48000);
    ASSERT_TRUE(server.waitUntilReady()) << "jackd could not be started";

    JackDevice::Options options;
    options.beforeServerCall = [&](const char* call)
    {
        if (std::string(call) == "activate")
            server.end(SIGKILL); // gone before the activation is asked for
    };
    auto player = AUEnginePlayer::make({std::make_shared<SystemOutputDevice>(options), [] { return 1; },
                                        Bundle(folder.path(), "test.goneatstart")});
    bool started = true;
    returns("Play", [&] { started = player->toggle(); });
    EXPECT_FALSE(started);
    returns("quit",
            [&]
            {
                player->finalize();
                player.reset();
            });
    RunLoop::main().drain();
    EXPECT_NE(console.text().find(
                  "AUEnginePlayer::ERROR: Could not start audio engine. error: the JACK server went away.\n"),
              std::string::npos)
        << console.text();
    unsetenv("JACK_NO_START_SERVER");
}

} // namespace
