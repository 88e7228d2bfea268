// Real sound: the player plays a short loop through the real plug-in and PortAudio for about a
// second, on a JACK server with the dummy driver that the test starts itself under a private name
// (no sound card needed) and stops again. Audio must have flowed: frames counted by the device,
// the output not silent, its peak meter moved, and passes counted.

#include "tests/support/ConsoleCapture.h"
#include "tests/support/DummyJackServer.h"
#include "tests/support/EncodedFixture.h"
#include "tests/support/GatePlugIn.h"
#include "tests/support/TempFolder.h"

#include "AUEnginePlayer.h"
#include "platform/engine/PortAudioDevice.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace
{

using namespace platform;
namespace fs = std::filesystem;

// Sits between the engine and PortAudio and meters what goes out.
class MeteringDevice : public AudioDevice, private AudioDeviceRenderer
{
public:
    explicit MeteringDevice(std::shared_ptr<PortAudioDevice> device) : device_(std::move(device)) {}
    AVAudioFormat format() const override { return device_->format(); }
    bool start(AudioDeviceRenderer& renderer, std::string& error) override
    {
        engine_ = &renderer;
        return device_->start(*this, error);
    }
    void stop() override { device_->stop(); }

    std::atomic<float> peak{0.0f};
    const std::shared_ptr<PortAudioDevice>& device() const { return device_; }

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

    std::shared_ptr<PortAudioDevice> device_;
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

TEST(PlayerRealtime, PlaysALoopThroughThePlugInAndPortAudioOnJacksDummyDriver)
{
    RunLoop::bindMainThread();
    yoxtest::ConsoleCapture console;
    yoxtest::TempFolder folder;
    fs::create_directories(folder / "Resources");
    const auto fixture = yoxtest::encodeFixture(folder.path(), 1, 24000, "alac"); // half a second
    ASSERT_FALSE(fixture.path.empty());
    fs::copy_file(fixture.path, folder / "Resources" / "1.m4a");
    yoxtest::GatePlugIn plugIns;
    const auto node = plugIns.instantiate();
    ASSERT_TRUE(node);

    yoxtest::DummyJackServer server(256);
    ASSERT_TRUE(server.started()) << "jackd could not be started";
    const auto device = std::make_shared<MeteringDevice>(std::make_shared<PortAudioDevice>());
    const auto player =
        AUEnginePlayer::make({device, [] { return 1; }, Bundle(folder.path(), "test.realtime")});
    const auto counter = std::make_shared<LoopCounter>();
    player->setDelegate(counter);
    player->connect(node);

    // The server takes a moment to come up: try the start for up to five seconds.
    bool playing = false;
    for (int attempt = 0; attempt < 50 && !playing; ++attempt)
    {
        playing = player->toggle();
        if (!playing)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(playing) << console.text();
    const auto started = std::chrono::steady_clock::now();
    RunLoop::main().runUntil([&] { return counter->loops >= 2; }, 10.0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_FALSE(player->toggle());
    RunLoop::main().drain();

    EXPECT_GE(counter->loops, 2) << console.text();
    EXPECT_GE(device->device()->framesRendered(), 48000) << "about a second of frames, " << seconds << " s";
    EXPECT_GT(device->peak.load(), 0.05f) << "the output is not silent";
    player->finalize();
}

} // namespace
