// The player and its output device, offline: each start asks the device for its rate again and
// reads the loop at it, and an output that goes away while a loop plays turns Play off by itself,
// with the engine's one line, until the next start plays again. (Real servers: see realtime/.)

#include "tests/support/ConsoleCapture.h"
#include "tests/support/EncodedFixture.h"
#include "tests/support/PassThroughUnit.h"
#include "tests/support/PlayState.h"
#include "tests/support/TempFolder.h"

#include "AUEnginePlayer.h"
#include "platform/engine/OfflineDevice.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace
{

using namespace platform;
namespace fs = std::filesystem;

// An offline device whose rate changes while it is stopped (a sound server restarted at another
// rate), or whose output can go away while it plays, then with a completion thread of the engine's
// as a real-time device has (nothing renders it then).
class ChangingDevice : public OfflineDevice
{
public:
    explicit ChangingDevice(bool realTime) : realTime_(realTime) {}
    AVAudioFormat format() const override { return AVAudioFormat(rate.load(), 2); }
    AVAudioFormat refreshFormat() override { return format(); }
    bool start(AudioDeviceRenderer& renderer, std::string& error) override
    {
        lost.store(false);
        return OfflineDevice::start(renderer, error);
    }
    bool deliversCompletions() const override { return !realTime_; }
    bool outputLost() const override { return lost.load(); }

    std::atomic<double> rate{48000.0};
    std::atomic<bool> lost{false};

private:
    const bool realTime_;
};

using yoxtest::PlayState;

class PlayerOutput : public ::testing::Test
{
protected:
    PlayerOutput()
    {
        RunLoop::bindMainThread();
        fs::create_directories(folder / "Resources");
        const auto fixture = yoxtest::encodeFixture(folder.path(), 1, 4800, "alac"); // 0.1 s at 48 kHz
        if (!fixture.path.empty())
            fs::copy_file(fixture.path, folder / "Resources" / "1.m4a");
    }

    std::shared_ptr<AUEnginePlayer> makePlayer(const std::shared_ptr<AudioDevice>& device)
    {
        const auto made =
            AUEnginePlayer::make({device, [] { return 1; }, Bundle(folder.path(), "test.output")});
        made->setDelegate(state);
        return made;
    }

    yoxtest::ConsoleCapture console;
    yoxtest::TempFolder folder;
    const std::shared_ptr<PlayState> state = std::make_shared<PlayState>();
};

TEST_F(PlayerOutput, EachStartAsksTheDeviceForItsRateAndReadsTheLoopAndFormatsThePlugInAtIt)
{
    const auto device = std::make_shared<ChangingDevice>(false);
    const auto player = makePlayer(device);
    const auto unit = yoxtest::PassThroughUnit::create();
    player->connect(std::make_shared<AVAudioUnit>(unit));
    for (const double rate : {48000.0, 96000.0, 44100.0})
    {
        device->rate.store(rate);
        ASSERT_TRUE(player->toggle());
        ASSERT_TRUE(player->file());
        EXPECT_EQ(player->file()->processingFormat().sampleRate(), rate);
        EXPECT_EQ(player->file()->length(), int64_t(rate / 10.0)) << "a tenth of a second at " << rate;
        EXPECT_EQ(unit->outputBusses()->busses()[0]->format().sampleRate(), rate);
        device->clearOutput();
        device->render(static_cast<AUAudioFrameCount>(rate / 20.0));
        float peak = 0.0f;
        for (const float sample : device->output()[0])
            peak = std::max(peak, std::abs(sample));
        EXPECT_GT(peak, 0.01f) << "the loop plays at " << rate;
        EXPECT_FALSE(player->toggle());
    }
    player->finalize();
    player->drainStateQueue();
    RunLoop::main().drain();
}

TEST_F(PlayerOutput, AnOutputThatGoesAwayWhilePlayingTurnsPlayOffWithOneLineUntilTheNextStart)
{
    const auto device = std::make_shared<ChangingDevice>(true);
    const auto player = makePlayer(device);
    ASSERT_TRUE(player->toggle());
    RunLoop::main().runUntil([&] { return state->playing; }, 5.0);
    device->lost.store(true);
    RunLoop::main().runUntil([&] { return !state->playing && state->changes == 2; }, 10.0);
    EXPECT_FALSE(state->playing) << "the main screen shows Play";
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->engine()->isRunning());
    const auto text = console.text();
    const std::string line = "AVAudioEngine: The audio output was lost: its sound server went away.\n";
    EXPECT_EQ(text.find(line), text.rfind(line)) << text;
    EXPECT_NE(text.find(line + "AUEnginePlayer: Audio session was set active.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("AUEnginePlayer: Audio engine stopping.\n"), std::string::npos) << text;

    EXPECT_TRUE(player->toggle()) << "Play works again";
    RunLoop::main().runUntil([&] { return state->playing; }, 5.0);
    EXPECT_TRUE(state->playing);
    EXPECT_FALSE(player->toggle());
    player->finalize();
    player->drainStateQueue();
    RunLoop::main().drain();
    EXPECT_EQ(console.text().find(line), console.text().rfind(line)) << "one line";
}

} // namespace
