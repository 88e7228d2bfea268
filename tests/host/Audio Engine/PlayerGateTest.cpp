// The gate is in the path: a generated loop of loud hits over a low floor played by the player
// through the real plug-in (found through the registry, reached only through the audio-unit
// interface) on the offline device. Where the gate closes, the floor falls; where hits pass, the
// output follows the file; with no plug-in the output is the file.

#include "tests/support/ConsoleCapture.h"
#include "tests/support/EncodedFixture.h"
#include "tests/support/GatePlugIn.h"
#include "tests/support/TempFolder.h"

#include "AUEnginePlayer.h"
#include "platform/engine/OfflineDevice.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace
{

using namespace platform;
namespace fs = std::filesystem;

constexpr std::size_t kBlock = 480; // 10 ms

double blockDb(const std::vector<float>& samples, std::size_t block)
{
    double power = 0.0;
    for (std::size_t i = block * kBlock; i < (block + 1) * kBlock; ++i)
        power += double(samples[i]) * samples[i];
    return 10.0 * std::log10(power / kBlock + 1e-30);
}

class PlayerGate : public ::testing::Test
{
protected:
    PlayerGate()
    {
        RunLoop::bindMainThread();
        fs::create_directories(folder / "Resources");
        // Loop 1: a drum groove over hiss 60 dB down; three seconds of it, exact (ALAC).
        const auto fixture = yoxtest::encodeFixture(folder.path(), 1, 144000, "alac");
        source = fixture.source.left;
        fs::copy_file(fixture.path, folder / "Resources" / "1.m4a");
    }

    // Plays one pass through the player (with the plug-in, or none) and answers the left channel.
    std::vector<float> playOnePass(const std::shared_ptr<AVAudioUnit>& node, bool bypass)
    {
        const auto device = std::make_shared<OfflineDevice>();
        const auto player =
            AUEnginePlayer::make({device, [] { return 1; }, Bundle(folder.path(), "test.gate")});
        if (node)
        {
            node->auAudioUnit()
                ->parameterTree()
                ->parameterWithAddress(yoxtest::GatePlugIn::kBypass)
                ->setValue(bypass ? 1.0f : 0.0f);
            player->connect(node);
        }
        EXPECT_TRUE(player->toggle());
        device->render(static_cast<AUAudioFrameCount>(source.size()));
        player->finalize();
        player->drainStateQueue();
        RunLoop::main().drain();
        return device->output()[0];
    }

    yoxtest::ConsoleCapture console;
    yoxtest::TempFolder folder;
    yoxtest::GatePlugIn plugIns;
    std::vector<float> source;
};

TEST_F(PlayerGate, TheFloorFallsWhereTheGateClosesAndTheHitsPass)
{
    const auto node = plugIns.instantiate();
    ASSERT_TRUE(node);
    const auto gated = playOnePass(node, false);
    const auto bypassed = playOnePass(plugIns.instantiate(), true);
    const auto plain = playOnePass(nullptr, false);
    ASSERT_EQ(gated.size(), source.size());
    ASSERT_EQ(bypassed.size(), source.size());
    for (std::size_t i = 0; i < source.size(); ++i)
        ASSERT_NEAR(plain[i], source[i], 1.0f / 32768) << "no plug-in: the file itself, frame " << i;

    double gapGated = 0.0, gapBypassed = 0.0, hitGated = 0.0, hitSource = 0.0;
    int gaps = 0, hits = 0;
    for (std::size_t block = 0; block < source.size() / kBlock; ++block)
    {
        const double level = blockDb(source, block);
        if (level < -55.0)
        {
            gapGated += std::pow(10.0, blockDb(gated, block) / 10.0);
            gapBypassed += std::pow(10.0, blockDb(bypassed, block) / 10.0);
            ++gaps;
        }
        else if (level > -20.0)
        {
            hitGated += std::pow(10.0, blockDb(gated, block) / 10.0);
            hitSource += std::pow(10.0, level / 10.0);
            ++hits;
        }
    }
    ASSERT_GT(gaps, 10);
    ASSERT_GT(hits, 10);
    EXPECT_GE(10.0 * std::log10(gapBypassed / gapGated), 20.0) << "the floor between hits";
    EXPECT_NEAR(10.0 * std::log10(hitGated / hitSource), 0.0, 3.0) << "the hits themselves";
}

// The sample time the plug-in (and its wrapped limiter) sees runs on across a stop and a new start
// and across a graph edit while playing: the limiter never reports a jump.
TEST_F(PlayerGate, PlayStopPlayAndAGraphEditWhilePlayingNeverRestartTheSampleTime)
{
    const auto node = plugIns.instantiate();
    ASSERT_TRUE(node);
    const auto device = std::make_shared<OfflineDevice>();
    const auto player = AUEnginePlayer::make({device, [] { return 1; }, Bundle(folder.path(), "test.gate")});
    player->connect(node);
    ASSERT_TRUE(player->toggle());
    device->render(10240);
    EXPECT_FALSE(player->toggle());
    ASSERT_TRUE(player->toggle());
    device->render(4096);
    player->load(player->fileURL()); // rewires player -> plug-in -> main mixer while playing
    device->render(4096);
    player->finalize();
    player->drainStateQueue();
    RunLoop::main().drain();
    const auto text = console.text();
    EXPECT_EQ(text.find("sample time jumped"), std::string::npos) << text;
    EXPECT_NE(text.find("New wrapped unit output samplerate: 48000.0."), std::string::npos) << text;
}

// Every start begins clean: what the plug-in held when play stopped (the wrapped limiter's
// look-ahead line, the gate's envelopes) never reaches the next start. Stopped in the middle of a
// loud tone, the next start plays a file of digital silence: every frame of it is exactly zero;
// the loud file played after that is heard again.
TEST_F(PlayerGate, AStartAfterAStopAtALoudMomentHoldsNothingOfThePlayBefore)
{
    ASSERT_FALSE(yoxtest::encodeGenerated(folder.path(), "Resources/2.m4a",
                                          "aevalsrc=0.9*sin(2*PI*440*t):s=48000:d=1", "-ac 2 -c:a alac")
                     .empty());
    ASSERT_FALSE(yoxtest::encodeGenerated(folder.path(), "Resources/3.m4a", "aevalsrc=0:s=48000:d=1",
                                          "-ac 2 -c:a alac")
                     .empty());
    const auto node = plugIns.instantiate();
    ASSERT_TRUE(node);
    const auto device = std::make_shared<OfflineDevice>();
    const int draws[] = {2, 3, 2};
    int drawn = 0;
    const auto player = AUEnginePlayer::make(
        {device, [&] { return draws[std::min(drawn++, 2)]; }, Bundle(folder.path(), "test.gate")});
    player->connect(node);
    auto peak = [&](std::size_t from, std::size_t to)
    {
        float high = 0.0f;
        for (const auto& channel : device->output())
            for (std::size_t i = from; i < std::min(to, channel.size()); ++i)
                high = std::max(high, std::abs(channel[i]));
        return high;
    };

    ASSERT_TRUE(player->toggle());
    device->render(10000); // stops in the middle of the tone
    EXPECT_GT(peak(9000, 10000), 0.5f) << "loud when stopped";
    EXPECT_FALSE(player->toggle());

    device->clearOutput();
    ASSERT_TRUE(player->toggle());
    device->render(4096);
    EXPECT_FALSE(player->toggle());
    for (std::size_t c = 0; c < device->output().size(); ++c)
    {
        const auto& out = device->output()[c];
        ASSERT_EQ(out.size(), 4096u);
        const auto loud = std::find_if(out.begin(), out.end(), [](float sample) { return sample != 0.0f; });
        EXPECT_TRUE(loud == out.end())
            << "channel " << c << ", frame " << (loud - out.begin()) << ": " << *loud;
    }

    device->clearOutput();
    ASSERT_TRUE(player->toggle());
    device->render(4096);
    EXPECT_GT(peak(0, 4096), 0.5f) << "the loud file is heard again";
    player->finalize();
    player->drainStateQueue();
    RunLoop::main().drain();
    const auto text = console.text();
    EXPECT_EQ(text.find("sample time jumped"), std::string::npos) << text;
}

} // namespace
