// The player's output and its sound server: real sound on JACK dummy servers that the tests start
// themselves (one at a time, under this process's private server name), through the JACK output
// program the device starts, with the tests' own capture program counting the audible samples that
// reach the server (no test process links libjack).
// - JACK first: with a default ALSA device present (a "null" device in a private ALSA
//   configuration, standing for a sound card), Play before any server runs plays to that device
//   through ALSA's default output; a server started after that, at 96 kHz, is found at the next Play
//   and the sound reaches it through the JACK output.
// - A server that comes and goes, again and again, while the output is asked and started: nothing
//   aborts, no library writes a line of its own, and each start plays to JACK when the server
//   answered and to ALSA's default output when none was there.
// - A server that comes and goes for a minute and a half (started, killed, stopped in order, stopped
//   answering for a while) while Play and Stop are pressed over and over at the window's bound: then
//   Play on a server that stays plays, through one JACK client and one output program.
// - A server whose client table is full: Play fails with one line saying the server refused the
//   client, and plays once there is room.
// - A server restarted at another rate between two Plays: the second Play plays at the new rate,
//   the plug-in formatted and the loop read at it.
// - A server that goes away while a loop plays (killed, or stopped in order): Stop, or quitting,
//   returns, or Play goes off by itself saying in one line of ours that the output was lost (a Stop
//   or a quit at once may come before the loss is known, and says nothing); Play works again once a
//   new server runs. Nothing of the servers is left in /dev/shm (a killed one's registry place is
//   freed: see DummyJackServer.h). PlayerServerStagesTest.cpp takes the server away at every stage,
//   many times over.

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
#include "tests/support/SilentSocketServer.h"
#include "tests/support/StandardErrorCapture.h"
#include "tests/support/TempFolder.h"

#include "AUEnginePlayer.h"
#include "platform/engine/SystemOutputDevice.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace
{

using namespace platform;
namespace fs = std::filesystem;

constexpr const char* kLostLine = "AVAudioEngine: The audio output was lost: its sound server went away.\n";
constexpr uint32_t kPeriod = 256;
constexpr int64_t kAudibleFrames = 2400; // 50 ms at 48 kHz, both channels counted
constexpr const char* kClientName = "YOX_Gate";

std::size_t occurrences(const std::string& text, const std::string& line)
{
    std::size_t count = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

std::string rateLine(uint32_t rate)
{
    return "AUExtension: New wrapped unit output samplerate: " + std::to_string(rate) + ".0.\n";
}

// The files JACK keeps in /dev/shm for a server of this name (its segments and its clients'
// semaphores).
std::vector<std::string> shmFilesOf(const std::string& server)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev/shm", error))
        if (const auto name = entry.path().filename().string();
            name.find("_" + server + "_") != std::string::npos)
            found.push_back(name);
    return found;
}

// libjack's metadata store (Berkeley DB in /dev/shm/jack_db-<uid>) writes its own line straight to
// standard error, past libjack's error function, when a server that goes away removes its files
// while a client (the output program, whose standard error is the host's) opens: a line no interface
// of libjack's silences, dropped here.
std::string withoutMetadataStoreLines(std::string lines)
{
    for (auto at = lines.find("/dev/shm/jack_db-"); at != std::string::npos;
         at = lines.find("/dev/shm/jack_db-"))
    {
        const auto end = lines.find('\n', at);
        lines.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
    }
    return lines;
}

using yoxtest::PlayState;

class PlayerSoundServer : public ::testing::Test
{
protected:
    PlayerSoundServer()
    {
        RunLoop::bindMainThread();
        setenv("JACK_NO_START_SERVER", "1", 1);
        fs::create_directories(folder / "Resources");
        const auto fixture = yoxtest::encodeFixture(folder.path(), 1, 24000, "alac"); // half a second
        if (!fixture.path.empty())
            fs::copy_file(fixture.path, folder / "Resources" / "1.m4a");
    }
    ~PlayerSoundServer() override
    {
        if (player)
            player->finalize();
        player.reset();
        RunLoop::main().drain();
        unsetenv("JACK_NO_START_SERVER");
    }

    // A player on the system's output with the gate connected, as the program makes it.
    void makePlayer(SystemOutputDevice::Options options = yoxtest::soundOutputOptions())
    {
        device = std::make_shared<SystemOutputDevice>(std::move(options));
        player = AUEnginePlayer::make({device, [] { return 1; }, Bundle(folder.path(), "test.server")});
        player->setDelegate(state);
        player->connect(node);
    }

    // Play, until the server has received kAudibleFrames audible samples from the player (10 s at
    // most); the player keeps playing. The tests' capture program counts them.
    ::testing::AssertionResult playIntoJack(const yoxtest::DummyJackServer& server)
    {
        yoxtest::JackToolProcess capture(
            yoxtest::JackToolProcess::captureCommand(server.name(), "YOX_Gate:"));
        if (!capture.waitForLine("open", 15.0))
            return ::testing::AssertionFailure() << "the test's capture found no server";
        if (!player->toggle())
            return ::testing::AssertionFailure() << "Play failed: " << console.text();
        return heardFromThePlayer(capture);
    }

    // Waits until `capture` has heard kAudibleFrames audible samples (10 s at most), running the main
    // loop meanwhile.
    ::testing::AssertionResult heardFromThePlayer(yoxtest::JackToolProcess& capture)
    {
        yoxtest::JackToolProcess::Heard heard;
        yoxtest::pumpUntil(
            [&]
            {
                const auto now = capture.heard();
                heard = now.value_or(heard);
                return !now || now->audible >= kAudibleFrames;
            },
            10.0);
        if (heard.audible < kAudibleFrames)
            return ::testing::AssertionFailure()
                   << "no sound reached the server: " << heard.audible << " audible samples, "
                   << heard.connections << " connections into the capture";
        return ::testing::AssertionSuccess();
    }

    yoxtest::ConsoleCapture console;
    yoxtest::TempFolder folder;
    yoxtest::GatePlugIn plugIns;
    const std::shared_ptr<AVAudioUnit> node = plugIns.instantiate();
    const std::shared_ptr<PlayState> state = std::make_shared<PlayState>();
    std::shared_ptr<SystemOutputDevice> device;
    std::shared_ptr<AUEnginePlayer> player;
};

TEST_F(PlayerSoundServer,
       BesideADefaultAlsaDeviceAJackServerStartedLaterIsFoundAtTheNextPlayAndPlayedAtItsRate)
{
    ASSERT_TRUE(node);
    const yoxtest::AlsaDefaultScope alsa(yoxtest::AlsaDefaultScope::kNull);
    unsetenv("JACK_DEFAULT_SERVER");
    makePlayer();
    ASSERT_TRUE(player->toggle()) << "the default ALSA device plays: " << console.text();
    EXPECT_FALSE(device->playsToJack());
    yoxtest::pumpUntil([&] { return device->framesRendered() > 4800; }, 5.0);
    EXPECT_GT(device->framesRendered(), 4800);
    EXPECT_FALSE(player->toggle());

    yoxtest::DummyJackServer server(kPeriod, "/dev/null", 96000);
    ASSERT_TRUE(yoxtest::JackToolProcess::serverAnswers(server.name())) << "jackd could not be started";
    ASSERT_TRUE(playIntoJack(server));
    EXPECT_TRUE(device->playsToJack());
    EXPECT_EQ(device->format().sampleRate(), 96000.0);
    ASSERT_TRUE(player->file());
    EXPECT_EQ(player->file()->processingFormat().sampleRate(), 96000.0)
        << "the loop read at the server's rate";
    EXPECT_FALSE(player->toggle());
    RunLoop::main().drain();
    const auto text = console.text();
    EXPECT_NE(text.find(rateLine(96000)), std::string::npos) << text;
    EXPECT_EQ(text.find("sample time jumped"), std::string::npos) << text;
}

TEST_F(PlayerSoundServer, AServerRestartedAtAnotherRateBetweenTwoPlaysIsPlayedAtItsNewRate)
{
    ASSERT_TRUE(node);
    std::optional<yoxtest::DummyJackServer> server(std::in_place, kPeriod, "/dev/null", 48000);
    ASSERT_TRUE(yoxtest::JackToolProcess::serverAnswers(server->name())) << "jackd could not be started";
    makePlayer();
    ASSERT_TRUE(playIntoJack(*server));
    EXPECT_EQ(player->file()->processingFormat().sampleRate(), 48000.0);
    EXPECT_FALSE(player->toggle());

    server->end(SIGTERM);
    server.emplace(kPeriod, "/dev/null", 44100);
    ASSERT_TRUE(yoxtest::JackToolProcess::serverAnswers(server->name()))
        << "jackd could not be started again";
    ASSERT_TRUE(playIntoJack(*server));
    EXPECT_EQ(device->format().sampleRate(), 44100.0);
    EXPECT_EQ(player->file()->processingFormat().sampleRate(), 44100.0)
        << "the loop read again at the new rate";
    EXPECT_FALSE(player->toggle());
    RunLoop::main().drain();
    const auto text = console.text();
    EXPECT_NE(text.find(rateLine(48000)), std::string::npos) << text;
    EXPECT_NE(text.find(rateLine(44100)), std::string::npos) << text;
    EXPECT_EQ(text.find("Invalid sample rate"), std::string::npos) << text;
}

// Counts the frames a device asks for.
class CountingRenderer : public AudioDeviceRenderer
{
public:
    void renderDevice(AUAudioFrameCount frames, float* const* channels,
                      uint32_t channelCount) noexcept override
    {
        for (uint32_t channel = 0; channel < channelCount; ++channel)
            std::fill(channels[channel], channels[channel] + frames, 0.0f);
        this->frames.fetch_add(frames);
    }
    void deliverCompletions() override {}
    std::atomic<int64_t> frames{0};
};

// A JACK server started and taken away (stopped in order or killed, in turn) round after round on
// a thread of its own, while the output is asked and started over and over: the scene in which a
// default output that opened a JACK client of its own aborted the program. Each start goes to JACK
// when the server answered the ask, to ALSA's default output (the null device) when no server was
// there, and fails with JACK's line when the server did not answer in time or went away while asked.
TEST_F(PlayerSoundServer, AServerComingAndGoingWhileTheOutputIsAskedNeverAbortsAndEachStartGoesWhereItShould)
{
    constexpr int kRounds = 8;
    const yoxtest::AlsaDefaultScope alsa(yoxtest::AlsaDefaultScope::kNull);
    // Set before the server thread sets them again (to the same values), so that the environment's
    // table is never resized while this thread's clients read it.
    setenv("JACK_DEFAULT_SERVER", ("yox-" + std::to_string(::getpid())).c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    yoxtest::StandardErrorCapture errors;
    int onJack = 0;
    int onAlsa = 0;
    int jackFailed = 0;
    std::atomic<int> ready{0}; // servers that came up (JACK's registry of eight places can be full)
    {
        SystemOutputDevice device(yoxtest::soundOutputOptions());
        std::atomic<bool> done{false};
        std::thread servers(
            [&]
            {
                // One object: each server takes the place of the one before (a killed one's too).
                yoxtest::DummyJackServer server(kPeriod, "/dev/null", 48000);
                for (int round = 0; round < kRounds; ++round)
                {
                    if (round > 0)
                        server.restart(kPeriod);
                    if (yoxtest::JackToolProcess::serverAnswers(server.name()))
                        ready.fetch_add(1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    server.end(round % 2 ? SIGKILL : SIGTERM);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                done.store(true);
            });
        while (!done.load())
        {
            CountingRenderer renderer;
            device.refreshFormat();
            const SystemOutputDevice::Answer answer = device.answer();
            std::string error;
            const bool started = device.start(renderer, error);
            if (started && !device.playsToJack())
            {
                EXPECT_TRUE(yoxtest::pumpUntil([&] { return renderer.frames.load() > 0; }, 5.0))
                    << "ALSA's default output plays";
                ++onAlsa;
            }
            else if (started)
                ++onJack;
            else
            {
                EXPECT_NE(answer, SystemOutputDevice::Answer::noDevice) << "the null PCM is there: " << error;
                if (answer == SystemOutputDevice::Answer::slow)
                {
                    EXPECT_TRUE(error == SystemOutputDevice::kJackSlowText ||
                                error == SystemOutputDevice::kStartingSlowText)
                        << error;
                }
                ++jackFailed;
            }
            device.stop();
        }
        servers.join();
    }
    EXPECT_GT(onJack, 0) << ready.load() << " of " << kRounds << " servers came up";
    EXPECT_GT(onAlsa, 0);
    EXPECT_EQ(withoutMetadataStoreLines(errors.take()), "")
        << "no line of a library's own (" << onJack << " starts on JACK, " << onAlsa << " on ALSA, "
        << jackFailed << " failed on JACK)";
}

// How long the server comes and goes while Play is pressed: YOX_CHURN_SECONDS, 90 by default.
double churnSeconds()
{
    const char* text = std::getenv("YOX_CHURN_SECONDS");
    return text && std::atof(text) > 0 ? std::atof(text) : 90.0;
}

// A JACK server that comes and goes on a thread of its own for a minute and a half (each life up to
// a second and a half long, ended in order, killed, or stopped answering for a while and then ended
// either way), while Play and Stop are pressed over and over at random moments with the window's
// own bound on each ask. No press hangs (a watchdog ends the program, naming the press), nothing
// aborts, and no library writes a line of its own. Then, on a server that stays, Play plays (a slow
// answer is pressed again, as the window's user would): the sound reaches the server, which shows
// one client of ours, and one output program runs, none left behind.
TEST_F(PlayerSoundServer,
       AServerComingAndGoingForAMinuteAndAHalfWhilePlayIsPressedLeavesPlayWorkingWithOneClient)
{
    ASSERT_TRUE(node);
    const yoxtest::AlsaDefaultScope alsa(yoxtest::AlsaDefaultScope::kNull);
    // Set before the server thread sets them again (to the same values), so that the environment's
    // table is never resized while the device starts its programs.
    setenv("JACK_DEFAULT_SERVER", ("yox-" + std::to_string(::getpid())).c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    SystemOutputDevice::Options windowBound = yoxtest::soundOutputOptions();
    windowBound.answerWithin = SystemOutputDevice::Options{}.answerWithin;
    windowBound.giveUpAfter = SystemOutputDevice::Options{}.giveUpAfter;
    makePlayer(windowBound);

    const auto seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::atomic<bool> done{false};
    std::atomic<int> lives{0};
    std::optional<yoxtest::StandardErrorCapture> errors(std::in_place);
    std::thread servers(
        [&]
        {
            std::mt19937 random(seed);
            const auto pause = [&](int from, int to)
            {
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::uniform_int_distribution<int>(from, to)(random)));
            };
            // One object: each server takes the place of the one before (a killed one's too).
            yoxtest::DummyJackServer server(kPeriod, "/dev/null", 48000);
            while (!done.load())
            {
                if (lives.fetch_add(1) > 0)
                    server.restart(kPeriod);
                // A server is taken away only once it is up: one killed while it makes JACK's
                // metadata store (/dev/shm/jack_db-<uid>) would leave it unusable for every JACK
                // program after it.
                if (!yoxtest::JackToolProcess::serverAnswers(server.name(), 10.0))
                {
                    server.end(SIGTERM);
                    continue;
                }
                pause(0, 1500);
                switch (std::uniform_int_distribution<int>(0, 3)(random))
                {
                case 0:
                    server.end(SIGTERM);
                    break;
                case 1:
                    server.end(SIGKILL);
                    break;
                case 2:
                    server.send(SIGSTOP);
                    pause(100, 1500);
                    server.send(SIGCONT);
                    pause(0, 500);
                    server.end(SIGTERM);
                    break;
                default:
                    server.send(SIGSTOP);
                    pause(100, 1500);
                    server.end(SIGKILL);
                    break;
                }
                pause(0, 300);
            }
        });

    // A press that does not return within 20 s ends the program with a line naming it.
    std::atomic<int> presses{0};
    std::atomic<bool> pressing{true};
    std::thread watchdog(
        [&]
        {
            int seen = -1;
            auto since = std::chrono::steady_clock::now();
            while (pressing.load())
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (presses.load() != seen)
                {
                    seen = presses.load();
                    since = std::chrono::steady_clock::now();
                }
                else if (std::chrono::steady_clock::now() - since > yoxtest::kHang)
                {
                    std::fprintf(stderr, "hung: press %d (Play or Stop) on a server that comes and goes\n",
                                 seen);
                    std::abort();
                }
            }
        });
    int onJack = 0;
    int onAlsa = 0;
    int failed = 0;
    std::mt19937 random(seed + 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(churnSeconds());
    while (std::chrono::steady_clock::now() < until)
    {
        const bool pressedPlay = !player->isPlaying();
        const bool playing = player->toggle();
        presses.fetch_add(1);
        if (pressedPlay)
            (playing ? (device->playsToJack() ? onJack : onAlsa) : failed) += 1;
        // Between presses the main loop runs: Play goes off there when the output is lost.
        yoxtest::pumpUntil([] { return false; }, std::uniform_int_distribution<int>(0, 300)(random) / 1000.0);
    }
    done.store(true);
    servers.join();
    if (player->isPlaying())
        player->stop();
    yoxtest::pumpUntil([&] { return !state->playing; }, 5.0);
    pressing.store(false);
    watchdog.join();
    const std::string written = withoutMetadataStoreLines(errors->take());
    errors.reset();
    std::printf("%d presses (%d Plays on JACK, %d on ALSA's default output, %d failed) over %d lives of the "
                "server; %d output programs started\n",
                presses.load(), onJack, onAlsa, failed, lives.load(), device->programsStarted());
    EXPECT_EQ(written, "") << "no line of a library's own";
    EXPECT_GT(onJack, 0) << "some Plays found the server";

    // A server that stays.
    yoxtest::DummyJackServer server(kPeriod, "/dev/null", 48000);
    ASSERT_TRUE(yoxtest::JackToolProcess::serverAnswers(server.name())) << "jackd could not be started";
    yoxtest::JackToolProcess capture(yoxtest::JackToolProcess::captureCommand(server.name(), "YOX_Gate:"));
    ASSERT_TRUE(capture.waitForLine("open", 15.0)) << "the test's capture found no server";
    int finalPresses = 0;
    const bool plays = yoxtest::pumpUntil(
        [&]
        {
            if (player->isPlaying() && device->playsToJack())
                return true;
            if (player->isPlaying())
                player->stop();
            ++finalPresses;
            return player->toggle() && device->playsToJack();
        },
        30.0);
    ASSERT_TRUE(plays) << finalPresses << " presses of Play: " << console.text();
    // What the device's program did, should the sound not reach the server.
    const auto programReport = [&]
    {
        SystemOutputDevice& jack = *device;
        const int64_t served = jack.framesServed();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return std::to_string(jack.programsStarted()) + " programs started; the current one, " +
               std::to_string(jack.programId()) + " (state '" + yoxtest::processState(jack.programId()) +
               "'), served " + std::to_string(served) + " frames, then " +
               std::to_string(jack.framesServed()) + " half a second later; " +
               std::to_string(jack.framesRendered()) + " frames taken since Play";
    };
    EXPECT_TRUE(heardFromThePlayer(capture)) << finalPresses << " presses of Play; " << programReport();
    EXPECT_EQ(yoxtest::JackCommandTools::clients(kClientName),
              std::optional(std::set<std::string>{kClientName}))
        << "one client of ours on the server";
    EXPECT_EQ(yoxtest::outputProgramsOfThisProcess().size(), 1u) << "one output program, none left behind";
    EXPECT_FALSE(player->toggle());
    yoxtest::pumpUntil([&] { return !state->playing; }, 5.0);
}

// A server whose client table is full (the tests' filler holds every place): Play fails with one
// line of ours saying the server refused the client, and nothing of JACK's own; once the filler has
// let its places go, Play plays.
TEST_F(PlayerSoundServer, AServerWhoseClientTableIsFullRefusesPlayInOneLineAndPlaysOnceThereIsRoom)
{
    ASSERT_TRUE(node);
    yoxtest::DummyJackServer server(kPeriod, "/dev/null", 48000);
    ASSERT_TRUE(yoxtest::JackToolProcess::serverAnswers(server.name())) << "jackd could not be started";
    yoxtest::JackToolProcess capture(yoxtest::JackToolProcess::captureCommand(server.name(), "YOX_Gate:"));
    ASSERT_TRUE(capture.waitForLine("open", 15.0)) << "the test's capture found no server";
    std::optional<yoxtest::JackToolProcess> filler(std::in_place,
                                                   yoxtest::JackToolProcess::fillCommand(server.name()));
    const std::optional<int> filled = filler->clientsOpened();
    ASSERT_TRUE(filled) << "the filler did not say how many clients it opened";
    ASSERT_GT(*filled, 0);

    makePlayer();
    const std::string refused = std::string("AUEnginePlayer::ERROR: Could not start audio engine. error: ") +
                                SystemOutputDevice::kRefusedText + ".\n";
    {
        yoxtest::StandardErrorCapture errors;
        EXPECT_FALSE(player->toggle());
        RunLoop::main().drain();
        EXPECT_EQ(occurrences(console.text(), refused), 1u) << console.text();
        EXPECT_EQ(device->answer(), SystemOutputDevice::Answer::refused)
            << "a live server that refuses is not passed over for ALSA";
        EXPECT_EQ(errors.take(), "") << "no line of JACK's own";
    }

    EXPECT_EQ(filler->finish(30.0), 0) << "the filler closed its " << *filled << " clients";
    filler.reset();
    ASSERT_TRUE(player->toggle()) << "Play once there is room: " << console.text();
    EXPECT_TRUE(heardFromThePlayer(capture));
    EXPECT_EQ(yoxtest::JackCommandTools::clients(kClientName),
              std::optional(std::set<std::string>{kClientName}));
    EXPECT_FALSE(player->toggle());
    RunLoop::main().drain();
    EXPECT_EQ(occurrences(console.text(), refused), 1u) << console.text();
}

// What the user does once the server has gone away while a loop plays.
enum class Then
{
    pressStop,   // Stop at once
    waitForPlay, // nothing: Play goes off by itself
    quit,        // the program ends (the player finalised and destroyed) at once
};

struct GoneCase
{
    const char* name;
    int signal;
    Then then;
};

class PlayerServerGone : public PlayerSoundServer, public ::testing::WithParamInterface<GoneCase>
{
};

TEST_P(PlayerServerGone, StopAndQuitReturnAtOnceOneLineSaysSoAndPlayWorksWithTheNextServer)
{
    const auto& param = GetParam();
    ASSERT_TRUE(node);
    std::optional<yoxtest::DummyJackServer> server(std::in_place, kPeriod, "/dev/null", 48000);
    ASSERT_TRUE(yoxtest::JackToolProcess::serverAnswers(server->name())) << "jackd could not be started";
    const std::string name = server->name();
    makePlayer();
    ASSERT_TRUE(playIntoJack(*server));

    yoxtest::StandardErrorCapture errors;
    server->end(param.signal);
    switch (param.then)
    {
    case Then::pressStop:
        player->stop();
        break;
    case Then::waitForPlay:
        yoxtest::pumpUntil([&] { return state->changes >= 2 && !state->playing; }, 10.0);
        break;
    case Then::quit:
        player->finalize();
        player.reset();
        break;
    }
    // The next server, under the same name.
    server.emplace(kPeriod, "/dev/null", 48000);
    ASSERT_TRUE(yoxtest::JackToolProcess::serverAnswers(server->name()))
        << "jackd could not be started again";
    RunLoop::main().drain(); // what the stop posted
    EXPECT_EQ(errors.take(), "") << "no line of JACK's own";
    if (player)
    {
        EXPECT_FALSE(player->isPlaying());
        EXPECT_FALSE(state->playing) << "the main screen shows Play";
        EXPECT_TRUE(player->engine()->outputLost());
    }
    // The loss reaches the engine from the output program, through the device, a moment after the
    // server has gone: Play going off by itself says so; a Stop or a quit at once may come first.
    const std::size_t lost = occurrences(console.text(), kLostLine);
    if (param.then == Then::waitForPlay)
    {
        EXPECT_EQ(lost, 1u) << console.text();
    }
    EXPECT_LE(lost, 1u) << console.text();

    if (!player)
        makePlayer(); // the program started again
    ASSERT_TRUE(playIntoJack(*server)) << "Play works again";
    EXPECT_TRUE(yoxtest::pumpUntil([&] { return state->playing; }, 5.0));
    EXPECT_FALSE(player->toggle());
    RunLoop::main().drain();
    EXPECT_EQ(occurrences(console.text(), kLostLine), lost) << "no line more: " << console.text();

    player->finalize();
    player.reset();
    server.reset();
    EXPECT_EQ(shmFilesOf(name), std::vector<std::string>{}) << "JACK's files of the servers are gone";
}

// No JACK server, and a default PCM whose sound server never answers: Play holds the window no longer
// than its bound and says what was slow; the program is ended after the give-up time; once the
// default PCM answers, the next Play plays; no program is left behind.
TEST_F(PlayerSoundServer, AHungDefaultSoundServerHoldsPlayOnlyItsBoundAndTheNextSaneDefaultPlays)
{
    ASSERT_TRUE(node);
    setenv("JACK_DEFAULT_SERVER", ("yox-none-" + std::to_string(::getpid())).c_str(), 1);
    const yoxtest::SilentSocketServer hung((folder / "sound-server").string());
    std::optional<yoxtest::AlsaDefaultScope> alsa(
        std::in_place, yoxtest::AlsaDefaultScope::hungServer((folder / "sound-server").string()));
    SystemOutputDevice::Options options = yoxtest::soundOutputOptions();
    options.answerWithin = SystemOutputDevice::Options{}.answerWithin;
    options.giveUpAfter = std::chrono::milliseconds(1500);
    makePlayer(options);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(player->toggle());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(900))
        << "the window's wait";
    RunLoop::main().drain();
    EXPECT_EQ(occurrences(console.text(),
                          "AUEnginePlayer::ERROR: Could not start audio engine. error: the default "
                          "sound output is slow to answer.\n"),
              1u)
        << console.text();
    const pid_t program = device->programId();
    EXPECT_TRUE(yoxtest::pumpUntil([&] { return program > 0 && yoxtest::processState(program) == 0; }, 10.0))
        << "ended after the give-up time";

    alsa.emplace(yoxtest::AlsaDefaultScope::kNull);
    EXPECT_TRUE(yoxtest::pumpUntil([&] { return player->toggle(); }, 10.0))
        << "the next Play: " << console.text();
    EXPECT_TRUE(yoxtest::pumpUntil([&] { return device->framesRendered() > 4800; }, 5.0));
    EXPECT_FALSE(player->toggle());
    player->finalize();
    player.reset();
    device.reset();
    EXPECT_EQ(yoxtest::outputProgramsOfThisProcess(), std::vector<pid_t>{}) << "no program left";
    unsetenv("JACK_DEFAULT_SERVER");
}

// The sound-output program killed while a loop plays, its server running on: Play goes off by itself
// with one line that says the program ended (not that the server went away), and the next Play plays.
class PlayerProgramKilled : public PlayerSoundServer, public ::testing::WithParamInterface<int>
{
};

TEST_P(PlayerProgramKilled, TurnsPlayOffWithTheProgramsOwnLineOnceAndTheNextPlayPlays)
{
    ASSERT_TRUE(node);
    yoxtest::DummyJackServer server(kPeriod, "/dev/null", 48000);
    ASSERT_TRUE(yoxtest::JackToolProcess::serverAnswers(server.name())) << "jackd could not be started";
    makePlayer();
    ASSERT_TRUE(playIntoJack(server));
    const pid_t program = device->programId();
    ASSERT_GT(program, 0);
    ::kill(program, GetParam());
    EXPECT_TRUE(yoxtest::pumpUntil([&] { return state->changes >= 2 && !state->playing; }, 10.0))
        << "Play goes off by itself";
    const std::string programLost =
        "AVAudioEngine: The audio output was lost: the sound output program ended.\n";
    EXPECT_EQ(occurrences(console.text(), programLost), 1u) << console.text();
    EXPECT_EQ(occurrences(console.text(), kLostLine), 0u) << "the server runs on: " << console.text();
    ASSERT_TRUE(playIntoJack(server)) << "the next Play";
    EXPECT_NE(device->programId(), program);
    EXPECT_FALSE(player->toggle());
    RunLoop::main().drain();
    EXPECT_EQ(occurrences(console.text(), programLost), 1u) << "no line more: " << console.text();
}

INSTANTIATE_TEST_SUITE_P(Signals, PlayerProgramKilled, ::testing::Values(SIGKILL, SIGTERM, SIGSEGV),
                         [](const auto& info)
                         {
                             return std::string(info.param == SIGKILL   ? "Killed"
                                                : info.param == SIGTERM ? "Terminated"
                                                                        : "Segfaulted");
                         });

INSTANTIATE_TEST_SUITE_P(Servers, PlayerServerGone,
                         ::testing::Values(GoneCase{"KilledThenStop", SIGKILL, Then::pressStop},
                                           GoneCase{"StoppedInOrderThenStop", SIGTERM, Then::pressStop},
                                           GoneCase{"KilledThenNothing", SIGKILL, Then::waitForPlay},
                                           GoneCase{"StoppedInOrderThenNothing", SIGTERM, Then::waitForPlay},
                                           GoneCase{"KilledThenQuit", SIGKILL, Then::quit},
                                           GoneCase{"StoppedInOrderThenQuit", SIGTERM, Then::quit}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
