// The player's JACK output and a server that goes away at any moment: killed (SIGKILL) or stopped in
// order (SIGTERM).
//
// At each step of the output program's bring-up (before the client's open, right after it, before
// the shutdown notice is set, before the process callback is set, before the ports are registered,
// before the activation, before the connections): the program is started with --stop-at=<step> and
// stops itself there (SIGSTOP); the test signals the server while it is stopped and lets the
// program go on (SIGCONT) 100 ms later, the server gone or still on its way out. The Play in
// progress returns within its bound and either fails with the server's line (went away, slow,
// refused), plays on ALSA's default output when no server answered the open at all, or plays and
// then loses the server, saying so in one line; then Play on the next server under the same name
// plays (the sound reaches the server) and the server shows one client of ours.
//
// While a loop plays, while Stop runs (the signal sent a random moment after Stop begins, so that it
// lands before, inside and after it) and while the program quits (the quitting side in a process of
// its own, this test binary running a hidden case, which must exit with status 0 within a generous
// bound): nothing aborts, every call returns (a watchdog ends the test program, naming the call,
// should one hang), at most one line says the output was lost and exactly one when a loop was
// playing on the server, Play ends up off, nothing of JACK's own reaches standard error, and Play
// then works on the next server.
//
// Each case runs YOX_STAGE_REPEATS times (20 by default; `make test` runs fewer, `make test-stages`
// the default).
//
// A server that stops answering (SIGSTOP) while a loop plays: Stop, Play and quitting return (Stop
// and Play make no call to the server), and the loop plays on once the server answers again
// (SIGCONT).

#include "SoundOutputTesting.h"

#include "tests/support/AlsaDefaultScope.h"
#include "tests/support/CallWatchdog.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/DummyJackServer.h"
#include "tests/support/EncodedFixture.h"
#include "tests/support/GatePlugIn.h"
#include "tests/support/JackCommandTools.h"
#include "tests/support/JackToolProcess.h"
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
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace
{

using namespace platform;
using yoxtest::returns;
namespace fs = std::filesystem;

constexpr const char* kLostLine = "AVAudioEngine: The audio output was lost: its sound server went away.\n";
constexpr const char* kStartFailed = "AUEnginePlayer::ERROR: Could not start audio engine. error: ";
constexpr const char* kClientName = "YOX_Gate";
constexpr uint32_t kPeriod = 256;
constexpr int64_t kAudibleFrames = 2400; // 50 ms at 48 kHz, both channels counted

int repeats()
{
    const char* text = std::getenv("YOX_STAGE_REPEATS");
    return text && std::atoi(text) > 0 ? std::atoi(text) : 20;
}

// The bring-up steps are many (seven, each with two signals) and each round starts a player, a
// program and two servers: they run a quarter as many rounds, the quitting side (a test process
// started each round) half as many.
int bringUpRounds()
{
    return std::max(1, repeats() / 4);
}
int quitRounds()
{
    return std::max(1, repeats() / 2);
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

const char* answerName(SystemOutputDevice::Answer answer)
{
    switch (answer)
    {
    case SystemOutputDevice::Answer::gone:
        return "went away";
    case SystemOutputDevice::Answer::slow:
        return "slow";
    case SystemOutputDevice::Answer::refused:
        return "refused";
    default:
        return "other";
    }
}

// Reaps a server that was sent `signal`: one stopped in order that has not exited within 2 s (jackd
// can wait on a client that is closing as it stops) is killed rather than waited for (what the tests
// show does not depend on how jackd ends); sent `signal` once more when it never got it.
void reap(yoxtest::DummyJackServer& server, int signal)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (signal == SIGTERM && yoxtest::processState(server.pid()) != 'Z' &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.end(signal == SIGTERM && yoxtest::processState(server.pid()) != 'Z' ? SIGKILL : signal);
}

// Lets go on (SIGCONT) every output program of this process that has stopped itself at its stop step
// (it looks every 20 ms). Armed, the next one found stopped is let go only after the armed action
// (the server taken away) has run on this object's thread and 100 ms more have passed.
class ProgramReleaser
{
public:
    ProgramReleaser() : thread_([this] { run(); }) {}
    ~ProgramReleaser()
    {
        ending_.store(true);
        thread_.join();
    }
    ProgramReleaser(const ProgramReleaser&) = delete;
    ProgramReleaser& operator=(const ProgramReleaser&) = delete;

    void arm(std::function<void()> action)
    {
        std::lock_guard lock(mutex_);
        action_ = std::move(action);
        state_ = State::armed;
    }

    // Waits until the armed action has run (true), at most `seconds` unless it is running; false, and
    // disarmed, when no program stopped in time.
    bool waitUntilTaken(double seconds)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                          [&] { return state_ == State::taken; });
        if (state_ == State::armed)
        {
            state_ = State::idle;
            action_ = nullptr;
            return false;
        }
        changed_.wait(lock, [&] { return state_ == State::taken; });
        state_ = State::idle;
        return true;
    }

private:
    enum class State
    {
        idle,
        armed,
        taking,
        taken,
    };

    void run()
    {
        while (!ending_.load())
        {
            for (const pid_t pid : yoxtest::outputProgramsOfThisProcess())
            {
                if (yoxtest::processState(pid) != 'T')
                    continue;
                std::function<void()> action;
                {
                    std::lock_guard lock(mutex_);
                    if (state_ == State::armed)
                    {
                        action = std::move(action_);
                        state_ = State::taking;
                    }
                }
                if (action)
                {
                    action();
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    std::lock_guard lock(mutex_);
                    state_ = State::taken;
                    changed_.notify_all();
                }
                ::kill(pid, SIGCONT);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::mutex mutex_; // guards what follows
    std::condition_variable changed_;
    State state_ = State::idle;
    std::function<void()> action_;
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

// The player and what it needs, as the program makes them.
class PlayerServerFixture
{
protected:
    PlayerServerFixture()
    {
        RunLoop::bindMainThread();
        setenv("JACK_NO_START_SERVER", "1", 1);
        putLoopIn(folder);
    }
    ~PlayerServerFixture()
    {
        if (player)
            returns("the last quit", [&] { endPlayer(); });
        RunLoop::main().drain();
        unsetenv("JACK_NO_START_SERVER");
    }

    // A player on the system's output with the gate connected; the output programs it starts get
    // `testArguments`.
    void makePlayer(std::vector<std::string> testArguments = {})
    {
        device = std::make_shared<SystemOutputDevice>(yoxtest::soundOutputOptions(std::move(testArguments)));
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

    // Play on the server until the program has taken a few periods.
    ::testing::AssertionResult playsOnTheServer()
    {
        bool started = false;
        returns("Play", [&] { started = player->toggle(); });
        if (!started)
            return ::testing::AssertionFailure() << "Play failed: " << console.text();
        if (!device->playsToJack())
            return ::testing::AssertionFailure() << "Play did not choose JACK";
        if (!yoxtest::pumpUntil([&] { return device->framesRendered() >= 8 * kPeriod; }, 10.0))
            return ::testing::AssertionFailure() << "the server never called the output";
        return ::testing::AssertionSuccess();
    }

    // Play on `server`: the sound reaches it (the tests' capture counts it) and it shows one client of
    // ours; then Stop.
    ::testing::AssertionResult playsIntoTheServer(const yoxtest::DummyJackServer& server)
    {
        yoxtest::JackToolProcess capture(
            yoxtest::JackToolProcess::captureCommand(server.name(), "YOX_Gate:"));
        if (!capture.waitForLine("open", 15.0))
            return ::testing::AssertionFailure() << "the test's capture found no server";
        bool started = false;
        returns("Play", [&] { started = player->toggle(); });
        if (!started || !device->playsToJack())
            return ::testing::AssertionFailure() << "Play failed: " << console.text();
        yoxtest::JackToolProcess::Heard heard;
        yoxtest::pumpUntil(
            [&]
            {
                const auto now = capture.heard();
                heard = now.value_or(heard);
                return !now || now->audible >= kAudibleFrames;
            },
            10.0);
        const auto clients = yoxtest::JackCommandTools::clients(kClientName);
        returns("Stop", [&] { player->stop(); });
        RunLoop::main().drain();
        if (heard.audible < kAudibleFrames)
            return ::testing::AssertionFailure()
                   << "no sound reached the server: " << heard.audible << " audible samples, "
                   << heard.connections << " connections";
        if (!clients)
            return ::testing::AssertionFailure() << "jack_lsp got no answer from the server";
        if (clients != std::set<std::string>{kClientName})
            return ::testing::AssertionFailure()
                   << "the server shows " << clients->size() << " clients of ours";
        return ::testing::AssertionSuccess();
    }

    // A server under this process's name; true once it lets a client in. After a server that was
    // killed, the next takes its place in JACK's registry; after one stopped in order, whose clients'
    // files (a stopped program's semaphore) may be left behind, the object ends and a new one starts,
    // which removes them (see DummyJackServer.h), its output kept in a log shown should it not answer.
    ::testing::AssertionResult startServer(bool afterKill = false)
    {
        const fs::path log = folder / ("jackd_" + std::to_string(++servers) + ".log");
        if (afterKill && server && server->restart(kPeriod))
            return serverAnswers(log);
        server.reset();
        server.emplace(kPeriod, log.string(), 48000);
        return serverAnswers(log);
    }

    ::testing::AssertionResult serverAnswers(const fs::path& log)
    {
        if (yoxtest::JackToolProcess::serverAnswers(server->name()))
            return ::testing::AssertionSuccess();
        std::ifstream in(log);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return ::testing::AssertionFailure() << "jackd did not let a client in (its state '"
                                             << yoxtest::processState(server->pid()) << "'): " << said;
    }

    // Without a server the output falls back on ALSA's default PCM: none here, so that every case
    // ends the same on any machine.
    const yoxtest::AlsaDefaultScope alsa{yoxtest::AlsaDefaultScope::kMissing};
    yoxtest::ConsoleCapture console;
    yoxtest::TempFolder folder;
    yoxtest::GatePlugIn plugIns;
    const std::shared_ptr<AVAudioUnit> node = plugIns.instantiate();
    const std::shared_ptr<yoxtest::PlayState> state = std::make_shared<yoxtest::PlayState>();
    std::shared_ptr<SystemOutputDevice> device;
    std::shared_ptr<AUEnginePlayer> player;
    std::optional<yoxtest::DummyJackServer> server;
    int servers = 0;
};

// --- the bring-up --------------------------------------------------------------------------------

struct BringUpCase
{
    const char* name;
    const char* step; // the program's stop step
    int signal;
};

class PlayerBringUpStages : public PlayerServerFixture, public ::testing::TestWithParam<BringUpCase>
{
};

TEST_P(PlayerBringUpStages, PlayAnswersWithinItsBoundSaysWhyAndTheNextServerPlays)
{
    const auto& param = GetParam();
    ASSERT_TRUE(node);
    ASSERT_TRUE(startServer());
    ProgramReleaser releaser;
    std::map<std::string, int> outcomes;
    const int rounds = bringUpRounds();
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        console.clear();
        // A program started again for each round: only a new one goes through its bring-up.
        makePlayer({std::string("--stop-at=") + param.step});
        std::optional<yoxtest::StandardErrorCapture> errors(std::in_place);

        // The signal goes to the server while the program is stopped; the program goes on 100 ms
        // later, with the server gone or still going.
        releaser.arm([&] { server->send(param.signal); });
        bool started = false;
        returns("Play", [&] { started = player->toggle(); });
        EXPECT_TRUE(releaser.waitUntilTaken(10.0)) << "the program never stopped at " << param.step;
        reap(*server, param.signal);
        if (started && device->playsToJack())
        {
            // It played, and then lost the server: Play goes off by itself, in one line.
            EXPECT_TRUE(yoxtest::pumpUntil([&] { return !player->isPlaying() && !state->playing; }, 10.0))
                << "Play stayed on with its server gone";
            EXPECT_EQ(occurrences(console.text(), kLostLine), 1u) << console.text();
            ++outcomes["played, then lost"];
        }
        else if (device->answer() == SystemOutputDevice::Answer::noDevice)
        {
            // No server answered the open: ALSA's default PCM was asked, and this suite has none.
            EXPECT_FALSE(started);
            ++outcomes["no server"];
        }
        else
        {
            const std::string text = console.text();
            const bool said =
                occurrences(text, std::string(kStartFailed) + SystemOutputDevice::kGoneText) +
                    occurrences(text, std::string(kStartFailed) + SystemOutputDevice::kJackSlowText) +
                    occurrences(text, std::string(kStartFailed) + SystemOutputDevice::kStartingSlowText) +
                    occurrences(text, std::string(kStartFailed) + SystemOutputDevice::kRefusedText) ==
                1;
            EXPECT_TRUE(said) << "one line: the server went away, is slow, or refused: " << text;
            ++outcomes[answerName(device->answer())];
        }
        RunLoop::main().drain();
        EXPECT_FALSE(player->isPlaying());
        EXPECT_FALSE(state->playing) << "the main screen shows Play";
        EXPECT_LE(occurrences(console.text(), kLostLine), 1u);
        EXPECT_EQ(errors->take(), "") << "no line of JACK's own";
        errors.reset();

        // The next server, under the same name: the next Play (on a program that goes on from its
        // stop step at once) plays into it.
        ASSERT_TRUE(startServer(param.signal == SIGKILL));
        EXPECT_TRUE(playsIntoTheServer(*server)) << "Play works on the next server";
        EXPECT_EQ(device->programsStarted(), 2) << "one output program for each Play";
        returns("quit", [&] { endPlayer(); });
        if (::testing::Test::HasFailure())
            break;
    }
    std::string tally;
    for (const auto& [outcome, count] : outcomes)
        tally += " " + outcome + ": " + std::to_string(count) + ";";
    std::printf("%s, %d rounds:%s\n", param.name, rounds, tally.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PlayerBringUpStages,
    ::testing::Values(BringUpCase{"KilledBeforeTheOpen", "open", SIGKILL},
                      BringUpCase{"StoppedInOrderBeforeTheOpen", "open", SIGTERM},
                      BringUpCase{"KilledOnceOpened", "opened", SIGKILL},
                      BringUpCase{"StoppedInOrderOnceOpened", "opened", SIGTERM},
                      BringUpCase{"KilledBeforeTheNotice", "notice", SIGKILL},
                      BringUpCase{"StoppedInOrderBeforeTheNotice", "notice", SIGTERM},
                      BringUpCase{"KilledBeforeTheProcessCallback", "process", SIGKILL},
                      BringUpCase{"StoppedInOrderBeforeTheProcessCallback", "process", SIGTERM},
                      BringUpCase{"KilledBeforeThePorts", "register", SIGKILL},
                      BringUpCase{"StoppedInOrderBeforeThePorts", "register", SIGTERM},
                      BringUpCase{"KilledBeforeTheActivation", "activate", SIGKILL},
                      BringUpCase{"StoppedInOrderBeforeTheActivation", "activate", SIGTERM},
                      BringUpCase{"KilledBeforeTheConnections", "connect", SIGKILL},
                      BringUpCase{"StoppedInOrderBeforeTheConnections", "connect", SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

// --- playing and stopping ------------------------------------------------------------------------

enum class Stage
{
    play, // a loop plays
    stop, // Stop (no call to the server)
};

struct StageCase
{
    const char* name;
    Stage stage;
    int signal;
};

class PlayerServerStages : public PlayerServerFixture, public ::testing::TestWithParam<StageCase>
{
protected:
    ~PlayerServerStages() override { joinSignaller(); }

    // Sends the case's signal to the server from another thread, 0 to 3 ms from now.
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

    void joinSignaller()
    {
        if (signaller.joinable())
            signaller.join();
    }

    std::thread signaller;
    std::mt19937 random{20261215};
};

TEST_P(PlayerServerStages, NeverAbortsNorHangsSaysSoOnceAndPlayWorksOnTheNextServer)
{
    const auto& param = GetParam();
    ASSERT_TRUE(node);
    ASSERT_TRUE(startServer());
    makePlayer();
    const int rounds = repeats();
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        console.clear();
        yoxtest::StandardErrorCapture errors;
        bool wasPlayingOnTheServer = false;

        switch (param.stage)
        {
        case Stage::play:
            ASSERT_TRUE(playsOnTheServer());
            wasPlayingOnTheServer = true;
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
            server->send(param.signal);
            yoxtest::pumpUntil([&] { return !player->isPlaying() && !state->playing; }, 5.0);
            break;
        case Stage::stop:
            ASSERT_TRUE(playsOnTheServer());
            signalSoon();
            returns("Stop", [&] { player->stop(); });
            break;
        }
        joinSignaller();
        reap(*server, param.signal);

        if (player->isPlaying() || state->playing)
        {
            // Playing still, until the server's loss turns Play off, which is done once the main
            // screen has been told (the stop posts that to the main queue).
            yoxtest::pumpUntil([&] { return !player->isPlaying() && !state->playing; }, 5.0);
            EXPECT_FALSE(player->isPlaying()) << "Play stayed on with its server gone";
            if (player->isPlaying())
                returns("Stop", [&] { player->stop(); });
        }
        RunLoop::main().drain();
        const auto text = console.text();
        const std::size_t lost = occurrences(text, kLostLine);
        EXPECT_LE(lost, 1u) << text;
        if (wasPlayingOnTheServer)
        {
            EXPECT_EQ(lost, 1u) << text;
        }
        EXPECT_FALSE(player->isPlaying());
        EXPECT_FALSE(state->playing) << "the main screen shows Play";
        EXPECT_EQ(errors.take(), "") << "no line of JACK's own";

        // The next server, under the same name: Play works on it (the next round begins by playing
        // on it; the last one shows it here).
        ASSERT_TRUE(startServer(param.signal == SIGKILL));
        if (round + 1 == rounds)
        {
            EXPECT_TRUE(playsIntoTheServer(*server)) << "Play works on the next server";
        }
        if (::testing::Test::HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, PlayerServerStages,
                         ::testing::Values(StageCase{"KilledWhilePlaying", Stage::play, SIGKILL},
                                           StageCase{"StoppedInOrderWhilePlaying", Stage::play, SIGTERM},
                                           StageCase{"KilledWhileStopping", Stage::stop, SIGKILL},
                                           StageCase{"StoppedInOrderWhileStopping", Stage::stop, SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- quitting ------------------------------------------------------------------------------------

constexpr const char* kQuittingChild = "YOX_QUITTING_CHILD";

// The quitting side, run only as a child of PlayerQuitStages (this binary again, with the hidden
// case's filter and kQuittingChild set): plays on the parent's server, says "playing", and quits
// once it reads a line, while the parent takes the server away. Its status is its verdict: every
// call returned (the watchdog aborts otherwise), at most one line said the output was lost, nothing
// of JACK's own reached standard error.
TEST(PlayerQuitStageChild, DISABLED_PlaysThenQuitsWhenTold)
{
    if (!std::getenv(kQuittingChild))
        GTEST_SKIP() << "run by PlayerQuitStages only";
    RunLoop::bindMainThread();
    setenv("JACK_NO_START_SERVER", "1", 1);
    yoxtest::ConsoleCapture console;
    yoxtest::TempFolder folder;
    ASSERT_TRUE(putLoopIn(folder));
    yoxtest::GatePlugIn plugIns;
    const auto node = plugIns.instantiate();
    ASSERT_TRUE(node);
    auto device = std::make_shared<SystemOutputDevice>(yoxtest::soundOutputOptions());
    auto player = AUEnginePlayer::make({device, [] { return 1; }, Bundle(folder.path(), "test.quitting")});
    player->connect(node);
    bool started = false;
    returns("Play", [&] { started = player->toggle(); });
    ASSERT_TRUE(started && device->playsToJack()) << console.text();
    ASSERT_TRUE(yoxtest::pumpUntil([&] { return device->framesRendered() >= 8 * kPeriod; }, 10.0))
        << "the server never called the output";

    std::printf("playing\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    yoxtest::StandardErrorCapture errors;
    returns("quit",
            [&]
            {
                player->finalize();
                player.reset();
                device.reset();
            });
    RunLoop::main().drain();
    EXPECT_LE(occurrences(console.text(), kLostLine), 1u) << console.text();
    EXPECT_EQ(errors.take(), "") << "no line of JACK's own";
}

struct QuitCase
{
    const char* name;
    int signal;
};

class PlayerQuitStages : public ::testing::TestWithParam<QuitCase>
{
};

TEST_P(PlayerQuitStages, TheProgramQuittingAsTheServerGoesAwayExitsWithStatusZero)
{
    const auto& param = GetParam();
    yoxtest::TempFolder logs;
    std::optional<yoxtest::DummyJackServer> server(std::in_place, kPeriod, "/dev/null", 48000);
    ASSERT_TRUE(yoxtest::JackToolProcess::serverAnswers(server->name())) << "jackd could not be started";
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    ASSERT_FALSE(error);
    std::mt19937 random{20261216};
    const int rounds = quitRounds();
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path log = logs / ("child_" + std::to_string(round) + ".log");
        yoxtest::JackToolProcess child(
            {self.string(), "--gtest_filter=PlayerQuitStageChild.*", "--gtest_also_run_disabled_tests"},
            log.string(), {std::string(kQuittingChild) + "=1", "GTEST_OUTPUT="});
        ASSERT_TRUE(child.started());
        const auto said = [&]
        {
            std::ifstream in(log);
            return child.output() + "\nstandard error:\n" +
                   std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        };
        ASSERT_TRUE(child.waitForLine("playing", 60.0)) << said();
        // Quit, and the server goes a random moment (up to 5 ms) later: before, inside or after the
        // device's end.
        child.writeLine("quit");
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 5000)(random)));
        server->send(param.signal);
        const std::optional<int> status = child.finish(20.0);
        EXPECT_EQ(status, 0) << (child.endSignal() ? "ended by signal " + std::to_string(*child.endSignal())
                                                   : std::string(status ? "" : "still running after 20 s"))
                             << "\n"
                             << said();
        // The next server: in a killed one's place; after one stopped in order, a new object, which
        // removes what the old one's clients left behind.
        reap(*server, param.signal);
        if (param.signal != SIGKILL || !server->restart(kPeriod))
        {
            server.reset();
            server.emplace(kPeriod, "/dev/null", 48000);
        }
        ASSERT_TRUE(yoxtest::JackToolProcess::serverAnswers(server->name()))
            << "jackd could not be started again";
        if (::testing::Test::HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, PlayerQuitStages,
                         ::testing::Values(QuitCase{"KilledWhileQuitting", SIGKILL},
                                           QuitCase{"StoppedInOrderWhileQuitting", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a server that stops answering, one gone before the activation -------------------------------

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
    ASSERT_TRUE(yoxtest::JackToolProcess::serverAnswers(server.name())) << "jackd could not be started";

    auto device = std::make_shared<SystemOutputDevice>(yoxtest::soundOutputOptions());
    auto player = AUEnginePlayer::make({device, [] { return 1; }, Bundle(folder.path(), "test.silent")});
    player->connect(node);
    const auto rendersOn = [&]
    {
        const int64_t before = device->framesRendered();
        return yoxtest::pumpUntil([&] { return device->framesRendered() >= before + 8 * kPeriod; }, 10.0);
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

// A server gone by the time the output program activates its client: the start fails and its line
// says why.
TEST(PlayerServerGoneAtStart, TheFailedStartSaysTheServerWentAway)
{
    RunLoop::bindMainThread();
    setenv("JACK_NO_START_SERVER", "1", 1);
    yoxtest::ConsoleCapture console;
    yoxtest::TempFolder folder;
    ASSERT_TRUE(putLoopIn(folder));
    yoxtest::DummyJackServer server(kPeriod, "/dev/null", 48000);
    ASSERT_TRUE(yoxtest::JackToolProcess::serverAnswers(server.name())) << "jackd could not be started";

    ProgramReleaser releaser;
    releaser.arm([&] { server.end(SIGKILL); }); // gone before the activation is asked for
    auto player = AUEnginePlayer::make(
        {std::make_shared<SystemOutputDevice>(yoxtest::soundOutputOptions({"--stop-at=activate"})),
         [] { return 1; }, Bundle(folder.path(), "test.goneatstart")});
    bool started = true;
    returns("Play", [&] { started = player->toggle(); });
    EXPECT_TRUE(releaser.waitUntilTaken(10.0)) << "the program never stopped before its activation";
    EXPECT_FALSE(started);
    returns("quit",
            [&]
            {
                player->finalize();
                player.reset();
            });
    RunLoop::main().drain();
    EXPECT_NE(console.text().find(std::string(kStartFailed) + SystemOutputDevice::kGoneText + ".\n"),
              std::string::npos)
        << console.text();
    unsetenv("JACK_NO_START_SERVER");
}

} // namespace
