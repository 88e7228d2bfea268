// Loops stored at other rates than the graph's play at their own pitch and level: the player reads
// each file converted to the rate of the output device (here an offline device at 44.1 kHz), and
// the plug-in node is formatted at that rate. The pitch is counted from zero crossings, the level
// compared with the file read at its own rate.
// When the output's rate changes between two starts and the loop drawn next cannot be read, the
// loop already open is read again at the new rate (its own pitch), or, when it cannot be read
// either, nothing plays: never samples read for one rate at another.

#include "tests/support/ConsoleCapture.h"
#include "tests/support/EncodedFixture.h"
#include "tests/support/PassThroughUnit.h"
#include "tests/support/SignalMeasures.h"
#include "tests/support/TempFolder.h"

#include "AUEnginePlayer.h"
#include "platform/engine/OfflineDevice.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{

using namespace platform;
namespace fs = std::filesystem;

constexpr double kGraphRate = 44100.0;

struct RateCase
{
    const char* name;
    const char* source; // an ffmpeg tone of exactly one second: whole cycles, a seamless loop
    const char* options;
    double frequency;
};

// A player's test on the main thread, its lines captured, its loops in a folder of its own.
template <class Case> class PlayerFolderTest : public ::testing::TestWithParam<Case>
{
protected:
    PlayerFolderTest() { RunLoop::bindMainThread(); }

    yoxtest::ConsoleCapture console;
    yoxtest::TempFolder folder;
};

using PlayerRate = PlayerFolderTest<RateCase>;

TEST_P(PlayerRate, ALoopStoredAtAnotherRatePlaysAtItsPitchAndLevel)
{
    const auto& param = GetParam();
    fs::create_directories(folder / "Resources");
    const auto encoded = yoxtest::encodeGenerated(folder.path(), "tone.m4a", param.source, param.options);
    ASSERT_FALSE(encoded.empty());
    fs::copy_file(encoded, folder / "Resources" / "1.m4a");
    const auto own = AVAudioFile::open(Url::fileURL(encoded.string()));
    ASSERT_TRUE(own);

    const auto device = std::make_shared<OfflineDevice>(AVAudioFormat(kGraphRate, 2));
    const auto player = AUEnginePlayer::make({device, [] { return 1; }, Bundle(folder.path(), "test.rate")});
    const auto unit = yoxtest::PassThroughUnit::create();
    player->connect(std::make_shared<AVAudioUnit>(unit));
    ASSERT_TRUE(player->toggle());
    const auto file = player->file();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->processingFormat().sampleRate(), kGraphRate);
    EXPECT_EQ(file->length(), int64_t(kGraphRate)) << "one second, as stored";
    EXPECT_EQ(unit->outputBusses()->busses()[0]->format().sampleRate(), kGraphRate);

    // Two passes, rendered in blocks of 512 frames.
    const int64_t frames = 2 * file->length();
    for (int64_t done = 0; done < frames; done += 512)
    {
        device->render(static_cast<AUAudioFrameCount>(std::min<int64_t>(512, frames - done)));
        player->drainStateQueue();
    }
    player->toggle();
    player->drainStateQueue();
    RunLoop::main().drain();

    for (uint32_t c = 0; c < 2; ++c)
    {
        const auto& out = device->output()[c];
        ASSERT_EQ(out.size(), std::size_t(frames));
        EXPECT_NEAR(yoxtest::zeroCrossingFrequency(out.data(), int64_t(out.size()), kGraphRate),
                    param.frequency, param.frequency * 0.001)
            << "channel " << c;
        EXPECT_NEAR(yoxtest::rmsDb(out.data(), int64_t(out.size())),
                    yoxtest::rmsDb(own->channelData(0), own->length()), 0.1)
            << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tones, PlayerRate,
    ::testing::Values(RateCase{"Stereo1kHzAt48kHz", "sine=frequency=1000:sample_rate=48000:duration=1",
                               "-ac 2 -c:a alac -sample_fmt s16p", 1000.0},
                      RateCase{"Mono440HzAt8kHz", "sine=frequency=440:sample_rate=8000:duration=1",
                               "-ac 1 -c:a alac -sample_fmt s16p", 440.0}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeptLoopCase
{
    const char* name;
    bool nextDamaged; // the loop drawn next is not audio; else it is missing
    bool keptGone;    // the loop already open is removed before the start; else it is still there
};

using PlayerRateChange = PlayerFolderTest<KeptLoopCase>;

TEST_P(PlayerRateChange, AStartKeepingTheOpenLoopReadsItAgainAtTheNewRateOrPlaysNothing)
{
    const auto& param = GetParam();
    constexpr double kTone = 440.0, kFirstRate = 48000.0, kNewRate = 96000.0;
    const fs::path resources = folder / "Resources";
    fs::create_directories(resources);
    const auto encoded =
        yoxtest::encodeGenerated(folder.path(), "tone.m4a", "sine=frequency=440:sample_rate=48000:duration=1",
                                 "-ac 2 -c:a alac -sample_fmt s16p");
    ASSERT_FALSE(encoded.empty());
    fs::copy_file(encoded, resources / "1.m4a");
    if (param.nextDamaged)
        std::ofstream(resources / "2.m4a") << "not audio";

    int next = 1;
    const auto device = std::make_shared<OfflineDevice>(AVAudioFormat(kFirstRate, 2));
    const auto player =
        AUEnginePlayer::make({device, [&next] { return next; }, Bundle(folder.path(), "test.rate")});
    player->connect(std::make_shared<AVAudioUnit>(yoxtest::PassThroughUnit::create()));
    ASSERT_TRUE(player->toggle());
    const auto kept = player->file();
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->processingFormat().sampleRate(), kFirstRate);
    device->render(4800);
    ASSERT_FALSE(player->toggle());

    // The sound server comes back at twice the rate; the loop drawn next cannot be read.
    device->setFormat(AVAudioFormat(kNewRate, 2));
    next = 2;
    if (param.keptGone)
        fs::remove(resources / "1.m4a");
    player->drainStateQueue();
    RunLoop::main().drain();
    console.clear();
    device->clearOutput();
    ASSERT_TRUE(player->toggle());
    const int64_t frames = int64_t(kNewRate); // a second
    for (int64_t done = 0; done < frames; done += 512)
    {
        device->render(static_cast<AUAudioFrameCount>(std::min<int64_t>(512, frames - done)));
        player->drainStateQueue();
    }
    player->toggle();
    player->drainStateQueue();
    RunLoop::main().drain();
    const std::string text = console.text();
    const std::string noFile = "AUEnginePlayer::ERROR: `file` parameter must not be nil.\n";

    const auto& left = device->output()[0];
    ASSERT_EQ(left.size(), std::size_t(frames));
    if (param.keptGone)
    {
        EXPECT_EQ(player->file(), nullptr) << "the loop read for 48 kHz is dropped";
        EXPECT_NE(
            text.find("AUEnginePlayer::ERROR: Could not create AVAudioFile instance for URL 'Optional(" +
                      kept->url().absoluteString() + ")'."),
            std::string::npos)
            << text;
        EXPECT_NE(text.find(noFile), std::string::npos) << text;
        for (uint32_t c = 0; c < 2; ++c)
            EXPECT_EQ(yoxtest::rms(device->output()[c].data(), frames), 0.0) << "silence, channel " << c;
        return;
    }
    const auto file = player->file();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->url(), kept->url());
    EXPECT_EQ(file->processingFormat().sampleRate(), kNewRate);
    EXPECT_EQ(file->length(), frames) << "one second at the new rate";
    EXPECT_EQ(text.find(noFile), std::string::npos) << text;
    for (uint32_t c = 0; c < 2; ++c)
    {
        const auto& out = device->output()[c];
        EXPECT_NEAR(yoxtest::zeroCrossingFrequency(out.data(), frames, kNewRate), kTone, kTone * 0.001)
            << "channel " << c << ": the loop's own pitch, not twice it";
        EXPECT_NEAR(yoxtest::rmsDb(out.data(), frames), yoxtest::rmsDb(kept->channelData(c), kept->length()),
                    0.1)
            << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Draws, PlayerRateChange,
                         ::testing::Values(KeptLoopCase{"NextDamaged", true, false},
                                           KeptLoopCase{"NextMissing", false, false},
                                           KeptLoopCase{"NextDamagedKeptGone", true, true},
                                           KeptLoopCase{"NextMissingKeptGone", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
