// Real sound: the player plays a short loop through the real plug-in and the JACK output (its
// output program, YOX_Gate_SoundOutput) for about a second, on a JACK server with the dummy driver
// that the test starts itself under a private name (no sound card needed) and stops again, at 44.1,
// 48 and 96 kHz and at periods of 64 to 8192 frames. The device opens at the server's rate, which
// the plug-in and its wrapped limiter are formatted at, and tells the server's period as its largest
// call. Audio must have flowed: a second of frames taken by the output program, the output not
// silent, passes counted. A stop and a second play never restart the sample time the limiter sees.

#include "SoundOutputTesting.h"

#include "tests/support/AlsaDefaultScope.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/DummyJackServer.h"
#include "tests/support/EncodedFixture.h"
#include "tests/support/GatePlugIn.h"
#include "tests/support/JackToolProcess.h"
#include "tests/support/StandardErrorCapture.h"
#include "tests/support/TempFolder.h"

#include "AUEnginePlayer.h"
#include "platform/engine/SystemOutputDevice.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace
{

using namespace platform;
namespace fs = std::filesystem;

// Sits between the engine and the JACK output and meters what goes out.
class MeteringDevice : public AudioDevice, private AudioDeviceRenderer
{
public:
    explicit MeteringDevice(std::shared_ptr<SystemOutputDevice> device) : device_(std::move(device)) {}
    AVAudioFormat format() const override { return device_->format(); }
    AVAudioFormat refreshFormat() override { return device_->refreshFormat(); }
    bool start(AudioDeviceRenderer& renderer, std::string& error) override
    {
        engine_ = &renderer;
        return device_->start(*this, error);
    }
    void stop() override { device_->stop(); }
    bool outputLost() const override { return device_->outputLost(); }
    uint32_t largestCall() const override { return device_->largestCall(); }

    std::atomic<float> peak{0.0f};
    const std::shared_ptr<SystemOutputDevice>& device() const { return device_; }

private:
    void renderDevice(AUAudioFrameCount frames, float* const* channels, uint32_t count) noexcept override
    {
        engine_->renderDevice(frames, channels, count);
        float high = peak.load(std::memory_order_relaxed);
        for (uint32_t c = 0; c < count; ++c)
            for (AUAudioFrameCount i = 0; i < frames; ++i)
                high = std::max(high, std::abs(channels[c][i]));
        peak.store(high, std::memory_order_relaxed);
    }
    void deliverCompletions() override { engine_->deliverCompletions(); }

    std::shared_ptr<SystemOutputDevice> device_;
    AudioDeviceRenderer* engine_ = nullptr;
};

class LoopCounter : public AUEnginePlayerDelegate
{
public:
    void onPlayerStateChanged(bool) override {}
    void onFileSelect(const std::string&) override {}
    void onLoop(int64_t) override { ++loops; }
    int loops = 0;
};

struct Server
{
    uint32_t rate;
    uint32_t period;
};

class PlayerRealtime : public ::testing::TestWithParam<Server>
{
};

TEST_P(PlayerRealtime, PlaysALoopThroughThePlugInAndTheJackOutputAtTheServersRateAndPeriod)
{
    const uint32_t rate = GetParam().rate;
    const uint32_t period = GetParam().period;
    RunLoop::bindMainThread();
    yoxtest::ConsoleCapture console;
    yoxtest::TempFolder folder;
    fs::create_directories(folder / "Resources");
    const auto fixture = yoxtest::encodeFixture(folder.path(), 1, 24000, "alac"); // half a second at 48 kHz
    ASSERT_FALSE(fixture.path.empty());
    fs::copy_file(fixture.path, folder / "Resources" / "1.m4a");
    yoxtest::GatePlugIn plugIns;
    const auto node = plugIns.instantiate();
    ASSERT_TRUE(node);

    yoxtest::DummyJackServer server(period, "/dev/null", rate);
    ASSERT_TRUE(yoxtest::JackToolProcess::serverAnswers(server.name())) << "jackd could not be started";
    yoxtest::StandardErrorCapture errors;
    const auto device =
        std::make_shared<MeteringDevice>(std::make_shared<SystemOutputDevice>(yoxtest::soundOutputOptions()));
    device->refreshFormat();
    const auto player =
        AUEnginePlayer::make({device, [] { return 1; }, Bundle(folder.path(), "test.realtime")});
    const auto counter = std::make_shared<LoopCounter>();
    player->setDelegate(counter);
    player->connect(node);
    EXPECT_EQ(device->format().sampleRate(), double(rate)) << "the device opens at the server's rate";
    EXPECT_EQ(device->largestCall(), period) << "one call a period";

    ASSERT_TRUE(player->toggle()) << console.text();
    const auto started = std::chrono::steady_clock::now();
    // Two passes of the loop rendered, and a second of frames taken by the output program (which
    // takes them a period or two after they were rendered).
    yoxtest::pumpUntil(
        [&] { return counter->loops >= 2 && device->device()->framesRendered() >= int64_t(rate); }, 10.0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_FALSE(player->toggle());
    EXPECT_GE(counter->loops, 2) << console.text();
    EXPECT_GE(device->device()->framesRendered(), int64_t(rate))
        << "about a second of frames, " << seconds << " s";
    EXPECT_GT(device->peak.load(), 0.05f) << "the output is not silent";

    // Play again: the sample time runs on.
    ASSERT_TRUE(player->toggle()) << console.text();
    yoxtest::pumpUntil([&] { return device->device()->framesRendered() >= int64_t(rate / 4); }, 10.0);
    EXPECT_FALSE(player->toggle());
    player->finalize();
    RunLoop::main().drain();

    const auto text = console.text();
    char rateLine[96];
    std::snprintf(rateLine, sizeof rateLine, "AUExtension: New wrapped unit output samplerate: %u.0.\n",
                  rate);
    EXPECT_NE(text.find(rateLine), std::string::npos) << text;
    EXPECT_EQ(text.find("sample time jumped"), std::string::npos) << text;
    const auto written = errors.take();
    EXPECT_EQ(written.find("ALSA lib"), std::string::npos) << written;
    EXPECT_EQ(written.find("Cannot connect"), std::string::npos) << written;
}

// Without a sound server and on a machine without a sound card (a default PCM that cannot be
// opened) the start fails with our own line only: ALSA's and JACK's probing lines stay off the
// console.
TEST(PlayerWithoutDevice, AFailedStartPrintsOurLineAndNothingOfTheBackEnds)
{
    RunLoop::bindMainThread();
    const yoxtest::AlsaDefaultScope alsa(yoxtest::AlsaDefaultScope::kMissing);
    yoxtest::ConsoleCapture console;
    yoxtest::TempFolder folder;
    setenv("JACK_DEFAULT_SERVER", ("yox-none-" + std::to_string(::getpid())).c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    yoxtest::StandardErrorCapture errors;
    const auto player =
        AUEnginePlayer::make({std::make_shared<SystemOutputDevice>(yoxtest::soundOutputOptions()),
                              [] { return 1; }, Bundle(folder.path(), "test.nodevice")});
    const bool started = player->toggle();
    player->finalize();
    RunLoop::main().drain();
    const auto written = errors.take();
    unsetenv("JACK_NO_START_SERVER");
    EXPECT_FALSE(started);
    EXPECT_NE(console.text().find(
                  "AUEnginePlayer::ERROR: Could not start audio engine. error: Device unavailable.\n"),
              std::string::npos)
        << console.text();
    EXPECT_EQ(written, "");
}

INSTANTIATE_TEST_SUITE_P(Servers, PlayerRealtime,
                         ::testing::Values(Server{44100, 256}, Server{48000, 64}, Server{48000, 256},
                                           Server{48000, 1024}, Server{48000, 8192}, Server{96000, 256}),
                         [](const auto& info) {
                             return std::to_string(info.param.rate) + "Hz_" +
                                    std::to_string(info.param.period) + "frames";
                         });

} // namespace
