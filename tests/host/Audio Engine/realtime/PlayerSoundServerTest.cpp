// The player's output and its sound server: real sound on JACK dummy servers that the tests start
// themselves (one at a time, under this process's private server name), with a JACK client of the
// test's own counting the audible frames that reach the server.
// - JACK first: with a default ALSA device present (a "null" device in a private ALSA
//   configuration, standing for a sound card), Play before any server runs plays to that device
//   through ALSA's default output; a server started after that, at 96 kHz, is found at the next Play
//   and the sound reaches it through the JACK output.
// - A server that comes and goes, again and again, while the output is asked and started: nothing
//   aborts, no library writes a line of its own, and each start plays to JACK when the server
//   answered and to ALSA's default output when none was there.
// - A server restarted at another rate between two Plays: the second Play plays at the new rate,
//   the plug-in formatted and the loop read at it.
// - A server that goes away while a loop plays (killed, or stopped in order): Stop, or quitting,
//   returns, or Play goes off by itself; one line of ours says that the output was lost; Play works
//   again once a new server runs. Nothing of the servers is left in /dev/shm (a killed one's
//   registry place is freed: see DummyJackServer.h). PlayerServerStagesTest.cpp takes the server
//   away at every stage, many times over.

#include "tests/host/e2e/JackCapture.h"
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

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace
{

using namespace platform;
namespace fs = std::filesystem;

constexpr const char* kLostLine = "AVAudioEngine: The audio output was lost: its sound server went away.\n";
constexpr uint32_t kPeriod = 256;
constexpr uint64_t kAudibleFrames = 2400; // 50 ms at 48 kHz, both channels counted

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

// A private ALSA configuration whose default device is a "null" device (it takes the sound and
// plays none), for this process while the object lives.
class NullAlsaDefault
{
public:
    NullAlsaDefault()
    {
        std::ofstream(folder_ / "asound.conf") << "pcm.!default {\n    type null\n}\n";
        setenv("ALSA_CONFIG_PATH", (folder_ / "asound.conf").c_str(), 1);
    }
    ~NullAlsaDefault() { unsetenv("ALSA_CONFIG_PATH"); }
    NullAlsaDefault(const NullAlsaDefault&) = delete;
    NullAlsaDefault& operator=(const NullAlsaDefault&) = delete;

private:
    yoxtest::TempFolder folder_;
};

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
    void makePlayer()
    {
        device = std::make_shared<SystemOutputDevice>();
        player = AUEnginePlayer::make({device, [] { return 1; }, Bundle(folder.path(), "test.server")});
        player->setDelegate(state);
        player->connect(node);
    }

    // Play, until the server has received kAudibleFrames audible frames from the player (10 s at
    // most); the player keeps playing.
    ::testing::AssertionResult playIntoJack(const yoxtest::DummyJackServer& server)
    {
        yoxtest::JackCapture capture(server.name(), 10.0);
        if (!capture.isOpen())
            return ::testing::AssertionFailure() << "the test's JACK client found no server";
        if (!player->toggle())
            return ::testing::AssertionFailure() << "Play failed: " << console.text();
        RunLoop::main().runUntil([&] { return !capture.otherOutputPorts().empty(); }, 10.0);
        if (!capture.connectFrom(capture.otherOutputPorts()))
            return ::testing::AssertionFailure() << "the player's ports never reached the server";
        RunLoop::main().runUntil([&] { return capture.audibleFrames() >= kAudibleFrames; }, 10.0);
        if (capture.audibleFrames() < kAudibleFrames)
            return ::testing::AssertionFailure()
                   << "no sound reached the server: " << capture.audibleFrames();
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
    const NullAlsaDefault alsa;
    unsetenv("JACK_DEFAULT_SERVER");
    makePlayer();
    ASSERT_TRUE(player->toggle()) << "the default ALSA device plays: " << console.text();
    EXPECT_FALSE(device->playsToJack());
    RunLoop::main().runUntil([&] { return device->alsa().framesRendered() > 4800; }, 5.0);
    EXPECT_GT(device->alsa().framesRendered(), 4800);
    EXPECT_FALSE(player->toggle());

    yoxtest::DummyJackServer server(kPeriod, "/dev/null", 96000);
    ASSERT_TRUE(server.waitUntilReady()) << "jackd could not be started";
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
    ASSERT_TRUE(server->waitUntilReady()) << "jackd could not be started";
    makePlayer();
    ASSERT_TRUE(playIntoJack(*server));
    EXPECT_EQ(player->file()->processingFormat().sampleRate(), 48000.0);
    EXPECT_FALSE(player->toggle());

    server->end(SIGTERM);
    server.emplace(kPeriod, "/dev/null", 44100);
    ASSERT_TRUE(server->waitUntilReady()) << "jackd could not be started again";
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
    const NullAlsaDefault alsa;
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
        SystemOutputDevice device(JackDevice::Options{"YOX_Gate", std::chrono::milliseconds(500), {}});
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
                    if (server.waitUntilReady())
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
            const JackDevice::Answer answer = device.jack().answer();
            std::string error;
            const bool started = device.start(renderer, error);
            if (answer == JackDevice::Answer::noServer)
            {
                EXPECT_FALSE(device.playsToJack());
                EXPECT_TRUE(started) << "ALSA's default output plays: " << error;
                EXPECT_TRUE(started &&
                            RunLoop::main().runUntil([&] { return renderer.frames.load() > 0; }, 5.0));
                ++onAlsa;
            }
            else
            {
                EXPECT_TRUE(device.playsToJack());
                if (answer == JackDevice::Answer::slow)
                {
                    EXPECT_EQ(error, JackDevice::kSlowText);
                }
                started ? ++onJack : ++jackFailed;
            }
            device.stop();
        }
        servers.join();
    }
    EXPECT_GT(onJack, 0) << ready.load() << " of " << kRounds << " servers came up";
    EXPECT_GT(onAlsa, 0);
    // libjack's metadata store (Berkeley DB in /dev/shm/jack_db-<uid>) writes its own line straight to
    // standard error, past libjack's error function, when a server that goes away removes its files
    // while a client opens: a line no interface of libjack's silences, dropped here.
    std::string lines = errors.take();
    for (auto at = lines.find("/dev/shm/jack_db-"); at != std::string::npos;
         at = lines.find("/dev/shm/jack_db-"))
        lines.erase(at, lines.find('\n', at) == std::string::npos ? std::string::npos
                                                                  : lines.find('\n', at) - at + 1);
    EXPECT_EQ(lines, "") << "no line of a library's own (" << onJack << " starts on JACK, " << onAlsa
                         << " on ALSA, " << jackFailed << " failed on JACK)";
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
    ASSERT_TRUE(server->waitUntilReady()) << "jackd could not be started";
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
        RunLoop::main().runUntil([&] { return state->changes >= 2 && !state->playing; }, 10.0);
        break;
    case Then::quit:
        player->finalize();
        player.reset();
        break;
    }
    // The next server, under the same name.
    server.emplace(kPeriod, "/dev/null", 48000);
    ASSERT_TRUE(server->waitUntilReady()) << "jackd could not be started again";
    RunLoop::main().drain(); // what the stop posted
    EXPECT_EQ(errors.take(), "") << "no line of JACK's own";
    if (player)
    {
        EXPECT_FALSE(player->isPlaying());
        EXPECT_FALSE(state->playing) << "the main screen shows Play";
        EXPECT_TRUE(player->engine()->outputLost());
    }
    EXPECT_EQ(occurrences(console.text(), kLostLine), 1u) << console.text();

    if (!player)
        makePlayer(); // the program started again
    ASSERT_TRUE(playIntoJack(*server)) << "Play works again";
    EXPECT_TRUE(state->playing || RunLoop::main().runUntil([&] { return state->playing; }, 1.0));
    EXPECT_FALSE(player->toggle());
    RunLoop::main().drain();
    EXPECT_EQ(occurrences(console.text(), kLostLine), 1u) << console.text();

    player->finalize();
    player.reset();
    server.reset();
    EXPECT_EQ(shmFilesOf(name), std::vector<std::string>{}) << "JACK's files of the servers are gone";
}

INSTANTIATE_TEST_SUITE_P(Servers, PlayerServerGone,
                         ::testing::Values(GoneCase{"KilledThenStop", SIGKILL, Then::pressStop},
                                           GoneCase{"StoppedInOrderThenStop", SIGTERM, Then::pressStop},
                                           GoneCase{"KilledThenNothing", SIGKILL, Then::waitForPlay},
                                           GoneCase{"StoppedInOrderThenNothing", SIGTERM, Then::waitForPlay},
                                           GoneCase{"KilledThenQuit", SIGKILL, Then::quit},
                                           GoneCase{"StoppedInOrderThenQuit", SIGTERM, Then::quit}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
