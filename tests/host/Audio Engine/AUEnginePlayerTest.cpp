// The demonstration-loop player on the offline device with a pass-through plug-in: its lines and
// their order, the graph after each operation, loop counting at the exact file length, and the
// faults it mends (graph edits serialised, late completions of an old pass, a failed start).

#include "tests/support/ConsoleCapture.h"
#include "tests/support/EncodedFixture.h"
#include "tests/support/PassThroughUnit.h"
#include "tests/support/TempFolder.h"

#include "AUEnginePlayer.h"
#include "platform/engine/AVAudioSession.h"
#include "platform/engine/OfflineDevice.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{

using namespace platform;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// True under the address or thread sanitizer; the block-size sweep then tries only every 61st size
// to keep the run short.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Records every report as a console line, so that its order against the player's lines shows.
class RecordingDelegate : public AUEnginePlayerDelegate
{
public:
    // Reports go through the same console as the player's own lines, so their order against them
    // is checked. Play-state and loop reports must arrive on the main thread; file selection is
    // not checked for this.
    void onPlayerStateChanged(bool playing) override
    {
        EXPECT_TRUE(RunLoop::isMainThread());
        Console::shared().writeLine(std::string("delegate: playing ") + (playing ? "true" : "false"));
    }
    void onFileSelect(const std::string& file) override
    {
        Console::shared().writeLine("delegate: file " + file);
    }
    void onLoop(int64_t count) override
    {
        EXPECT_TRUE(RunLoop::isMainThread());
        Console::shared().writeLine("delegate: loop " + std::to_string(count));
    }
};

class PlayerFixture : public ::testing::Test
{
protected:
    // The resources are encoded once for the whole suite into a shared temp folder, which
    // TearDownTestSuite deletes; each test's player reads them as bundle resources by number.
    static void SetUpTestSuite()
    {
        folder_ = new yoxtest::TempFolder();
        fs::create_directories(folder_->path() / "Resources");
        // Short exact (ALAC) loops as "1.m4a" and "2.m4a", and "4.m4a" of a prime length above the
        // longest render block (no block size divides it); "3.m4a" is not audio.
        for (const auto& [number, frames] : {std::pair{1, 7000}, std::pair{2, 8000}, std::pair{4, 4999}})
        {
            const auto fixture = yoxtest::encodeFixture(folder_->path(), number * 10, frames, "alac");
            // Copied under the resource number the player asks for through nextFile.
            fs::copy_file(fixture.path, folder_->path() / "Resources" / (std::to_string(number) + ".m4a"));
        }
        // A resource named like audio but holding text, for the case where opening a file fails.
        std::ofstream(folder_->path() / "Resources" / "3.m4a") << "not audio";
        // Loops shorter than a render call as "11.m4a" to "15.m4a": every frame of both channels
        // differs from zero, so a silent gap shows wherever it falls.
        for (std::size_t i = 0; i < kShortLoops.size(); ++i)
            yoxtest::encodeNeverSilent(folder_->path() / "Resources",
                                       std::to_string(kFirstShortLoop + static_cast<int>(i)) + ".m4a",
                                       kShortLoops[i]);
        // Loops from just past the longest node call to past a long device period, as "21.m4a" on.
        for (std::size_t i = 0; i < kLongerLoops.size(); ++i)
            yoxtest::encodeNeverSilent(folder_->path() / "Resources",
                                       std::to_string(kFirstLongerLoop + static_cast<int>(i)) + ".m4a",
                                       kLongerLoops[i]);
    }
    static void TearDownTestSuite() { delete folder_; }

    // Binding the current thread as main makes the delegate's main-thread checks pass. Resetting
    // the shared session keeps activation state from carrying over between tests.
    PlayerFixture()
    {
        RunLoop::bindMainThread();
        AVAudioSession::sharedInstance().resetForTesting();
        // The player, device and units come from the member initialisers, which run before this
        // body.
        player->setDelegate(delegate);
    }
    ~PlayerFixture() override { AVAudioSession::sharedInstance().resetForTesting(); }

    // The resource path for a number, written exactly as the player prints it in its lines.
    std::string path(int number) const
    {
        return (folder_->path() / "Resources" / (std::to_string(number) + ".m4a")).string();
    }
    // Lets the state queue and then the main queue run out; the lines written so far.
    std::string settle()
    {
        // Order matters: the state queue posts loop counts to the main queue, so draining it first
        // lets the main drain print them.
        player->drainStateQueue();
        RunLoop::main().drain();
        return console.text();
    }
    std::string take()
    {
        // Returns everything written so far and clears it, so the next expectation starts from
        // empty.
        const auto text = settle();
        console.clear();
        return text;
    }
    // Uses the first connection from source to destination: withFormat asks whether it must carry
    // an explicit format (requested set) or none. Returns false when there is no such connection.
    bool connectedTo(const std::shared_ptr<AVAudioNode>& source,
                     const std::shared_ptr<AVAudioNode>& destination, bool withFormat) const
    {
        for (const auto& connection : player->engine()->connections())
            if (connection.source == source && connection.destination == destination)
                return connection.requested.has_value() == withFormat;
        return false;
    }
    // True when any connection has this node as its source.
    bool hasInput(const std::shared_ptr<AVAudioNode>& node) const
    {
        for (const auto& connection : player->engine()->connections())
            if (connection.source == node)
                return true;
        return false;
    }

    // The short loops are numbered 11 upward and the longer ones 21 upward. Every short one is at
    // most 4096 frames, the longest render block here, and every longer one exceeds it.
    static constexpr std::array<int64_t, 5> kShortLoops{1, 2, 100, 511, 4095};
    static constexpr int kFirstShortLoop = 11;
    static constexpr std::array<int64_t, 4> kLongerLoops{4097, 5000, 8057, 20000};
    static constexpr int kFirstLongerLoop = 21;
    // The resource number of the never-silent loop of that many frames.
    static int loopNumber(int64_t frames)
    {
        for (std::size_t i = 0; i < kShortLoops.size(); ++i)
            if (kShortLoops[i] == frames)
                return kFirstShortLoop + static_cast<int>(i);
        for (std::size_t i = 0; i < kLongerLoops.size(); ++i)
            if (kLongerLoops[i] == frames)
                return kFirstLongerLoop + static_cast<int>(i);
        ADD_FAILURE() << "no loop of " << frames << " frames";
        return 0;
    }

    static inline yoxtest::TempFolder* folder_ = nullptr;
    yoxtest::ConsoleCapture console;
    int nextFile = 1;
    std::shared_ptr<OfflineDevice> device = std::make_shared<OfflineDevice>();
    std::shared_ptr<AUEnginePlayer> player =
        AUEnginePlayer::make({device, [this] { return nextFile; }, Bundle(folder_->path(), "test.player")});
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<yoxtest::PassThroughUnit> unit = yoxtest::PassThroughUnit::create();
    std::shared_ptr<AVAudioUnit> node = std::make_shared<AVAudioUnit>(unit);
};

TEST_F(PlayerFixture, APlugInConnectedBeforeAnyFileWaitsAndTheFirstStartWiresItWithoutAFormat)
{
    int completions = 0;
    // The completion runs before connect returns.
    player->connect(node, [&] { ++completions; });
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(take(),
              "AUEnginePlayer: A new audio unit will be connected.\n"
              "AUEnginePlayer: Audio unit was attached.\n"
              "AUEnginePlayer::ERROR: There was a problem with the file processing format or the file is nil "
              "(yet).\n");
    // With no file yet the plug-in is attached but the player node feeds nothing; only mixer to
    // output is wired, with a format.
    EXPECT_FALSE(hasInput(player->playerNode()));
    EXPECT_TRUE(connectedTo(player->engine()->mainMixerNode(), player->engine()->outputNode(), true));

    // The first start loads resource 1 and wires player to unit to mixer without a format.
    EXPECT_TRUE(player->toggle());
    EXPECT_TRUE(connectedTo(player->playerNode(), node, false));
    EXPECT_TRUE(connectedTo(node, player->engine()->mainMixerNode(), false));
    const auto p = path(1);
    // Selection, the delegate's file report, the temporary disconnects and reconnects, session
    // activation and engine start come in this order, and the playing report comes last.
    EXPECT_EQ(take(), "AUEnginePlayer: Audio file at '" + p +
                          "' was selected for loading into the player.\n" + "delegate: file " + p + "\n" +
                          "AUEnginePlayer: Player was (temporarily) disconnecting from the main mixer.\n"
                          "AUEnginePlayer: Audio unit was (temporarily) disconnecting from the player.\n"
                          "2\n"
                          "AUEnginePlayer: Audio unit re-connecting to the player.\n"
                          "AUEnginePlayer: Audio unit re-connectingto the main mixer.\n" +
                          p + "\n" +
                          "AUEnginePlayer: Audio session was set active.\n"
                          "AUEnginePlayer: Audio engine starting.\n"
                          "delegate: playing true\n");
    EXPECT_TRUE(AVAudioSession::sharedInstance().isActive());

    // The second toggle stops, reports not playing and deactivates the session.
    EXPECT_FALSE(player->toggle());
    EXPECT_EQ(take(), "AUEnginePlayer: Audio session was set active.\n"
                      "AUEnginePlayer: Audio engine stopping.\n"
                      "delegate: playing false\n");
    EXPECT_FALSE(AVAudioSession::sharedInstance().isActive());
    player->stop();
    EXPECT_EQ(take(), "") << "stop while idle does nothing";
}

TEST_F(PlayerFixture, EachPassIsCountedAtTheFilesExactLengthAndTheNextJoinsWithoutAGap)
{
    player->connect(node);
    ASSERT_TRUE(player->toggle());
    const auto file = player->file();
    ASSERT_TRUE(file);
    // The render size equals the file's exact length, so each render call ends exactly one pass.
    const auto length = static_cast<AUAudioFrameCount>(file->length());
    take();
    device->clearOutput();
    for (int pass = 1; pass <= 3; ++pass)
    {
        device->render(length);
        // The delegate gets the count from before this pass (pass minus 1), then the player prints
        // the new total.
        EXPECT_EQ(take(), "delegate: loop " + std::to_string(pass - 1) +
                              "\nAUEnginePlayer: Current audio file '" + path(1) +
                              "' looped: " + std::to_string(pass) + ".\n");
        EXPECT_EQ(player->playerNode()->scheduledFileCount(), 2u)
            << "the next pass waits behind the playing one, never more";
    }
    // Over three passes every frame must be the file's frame at that position modulo its length,
    // so any gap at a seam shows.
    for (uint32_t c = 0; c < 2; ++c)
        for (int64_t i = 0; i < 3 * int64_t(length); ++i)
            ASSERT_EQ(device->output()[c][static_cast<std::size_t>(i)], file->channelData(c)[i % length])
                << c << " " << i;

    // A new start (after a stop) picks a file again and counts from 0.
    player->toggle();
    nextFile = 2;
    player->toggle();
    EXPECT_EQ(player->loopCount(), 0);
    take();
    device->render(static_cast<AUAudioFrameCount>(player->file()->length()));
    EXPECT_NE(
        take().find("delegate: loop 0\nAUEnginePlayer: Current audio file '" + path(2) + "' looped: 1."),
        std::string::npos);
}

TEST_F(PlayerFixture, AtEveryBlockSizeEachSeamJoinsTheLoopsLastFrameToItsFirstInTheSameRenderCall)
{
    // Resource 4 has 4999 frames, a prime, so no block size up to 4096 divides it and seams fall
    // at shifting offsets inside blocks.
    nextFile = 4;
    player->connect(node);
    ASSERT_TRUE(player->toggle());
    const auto file = player->file();
    ASSERT_TRUE(file);
    const int64_t length = file->length();
    // The loop must be longer than the largest block so every block size is tried while passes
    // keep completing.
    ASSERT_GT(length, int64_t{4096});
    take();
    device->clearOutput();
    // Every block size from 1 to 4096 in turn (every 61st under the sanitizers). After each call
    // the state queue has queued the next pass, as it has a whole pass's time to on a device.
    const AUAudioFrameCount step = kSanitized ? 61 : 1;
    int64_t rendered = 0, seams = 0, faults = 0;
    for (AUAudioFrameCount block = 1; block <= 4096; block += step)
    {
        device->render(block);
        // Draining after each call does the state queue's work at once; on a device it has a whole
        // pass's time to queue the next one.
        player->drainStateQueue();
        for (uint32_t c = 0; c < 2; ++c)
        {
            const auto& out = device->output()[c];
            for (AUAudioFrameCount i = 0; i < block; ++i)
                faults += out[i] != file->channelData(c)[(rendered + i) % length] ? 1 : 0;
        }
        const auto& left = device->output()[0];
        // Starts at 1, so a seam on a block's first frame, whose previous frame lies in the last
        // call, is left to the frame check above.
        for (AUAudioFrameCount i = 1; i < block; ++i)
            if ((rendered + i) % length == 0)
            {
                ++seams;
                EXPECT_EQ(left[i - 1], file->channelData(0)[length - 1]) << "before seam " << seams;
                EXPECT_EQ(left[i], file->channelData(0)[0]) << "after seam " << seams;
            }
        rendered += block;
        device->clearOutput();
    }
    EXPECT_EQ(faults, 0) << "frames that are not the loop's, silent gaps at seams included";
    // More than ten seams ensures the check covered many different offsets.
    EXPECT_GT(seams, 10);
    // Every pass counted once, in order.
    const auto text = take();
    // With every block size, rendered is 4096 times 4097 over 2, 8,390,656 frames, so 1678 passes
    // of 4999 frames; each must be reported once and the 1679th not at all.
    const int64_t passes = rendered / length;
    for (int64_t count = 1; count <= passes; ++count)
        ASSERT_NE(text.find("delegate: loop " + std::to_string(count - 1) +
                            "\nAUEnginePlayer: Current audio file '" + path(4) +
                            "' looped: " + std::to_string(count) + ".\n"),
                  std::string::npos)
            << count;
    EXPECT_EQ(text.find("looped: " + std::to_string(passes + 1) + "."), std::string::npos);
    EXPECT_EQ(player->loopCount(), passes);
}

// Loops shorter than a render call, at block sizes from one frame to the longest call: every frame
// is the loop's (no silent gap), each seam joins the loop's last frame to its first, and the passes
// that played are counted, those scheduled together in one report and one line.
TEST_F(PlayerFixture, LoopsShorterThanARenderCallJoinWithoutAGapAtEveryBlockSizeAndAreCountedTogether)
{
    player->connect(node);
    for (std::size_t loop = 0; loop < kShortLoops.size(); ++loop)
        for (const AUAudioFrameCount block : {1u, 64u, 333u, 512u, 4096u})
        {
            SCOPED_TRACE("loop of " + std::to_string(kShortLoops[loop]) + " frames, blocks of " +
                         std::to_string(block));
            nextFile = kFirstShortLoop + static_cast<int>(loop);
            ASSERT_TRUE(player->toggle());
            const auto file = player->file();
            ASSERT_TRUE(file);
            const int64_t length = file->length();
            ASSERT_EQ(length, kShortLoops[loop]);
            // Ceiling division: together times length is the smallest whole number of loops
            // reaching kShortestScheduledPass, so a 1-frame loop groups exactly that many passes.
            const int64_t together = (AUEnginePlayer::kShortestScheduledPass + length - 1) / length;
            const int64_t scheduled = together * length;
            take();
            device->clearOutput();
            int64_t rendered = 0;
            // Two whole groups plus one block, so at least two groups complete whatever the block
            // size.
            while (rendered < 2 * scheduled + block)
            {
                device->render(block);
                rendered += block;
                // A completed pass: the state queue queues the next before the next call, as it has
                // a whole scheduled pass's time to on a device.
                if (player->playerNode()->scheduledFileCount() < 2)
                    player->drainStateQueue();
            }

            int64_t faults = 0, firstFault = -1;
            for (uint32_t c = 0; c < 2; ++c)
                for (int64_t i = 0; i < rendered; ++i)
                    if (device->output()[c][static_cast<std::size_t>(i)] != file->channelData(c)[i % length])
                    {
                        // Counts every mismatch but keeps the index of the first.
                        firstFault = faults++ ? firstFault : i;
                    }
            EXPECT_EQ(faults, 0) << "frames that are not the loop's (gaps included), the first at "
                                 << firstFault;
            int64_t seams = 0, badSeams = 0;
            const auto& left = device->output()[0];
            // Steps through every multiple of the loop length in the output, checking the frame
            // before each seam and the frame at it.
            for (int64_t seam = length; seam < rendered; seam += length, ++seams)
                badSeams += left[static_cast<std::size_t>(seam - 1)] != file->channelData(0)[length - 1] ||
                                    left[static_cast<std::size_t>(seam)] != file->channelData(0)[0]
                                ? 1
                                : 0;
            EXPECT_EQ(badSeams, 0) << "of " << seams << " seams, the loop's last frame then its first";
            EXPECT_GT(seams, 1);

            // Each finished group gives one report and one line in whole loops: the report shows
            // the total before the group, the line the total after it.
            const int64_t completed = rendered / scheduled;
            std::string expected;
            for (int64_t k = 1; k <= completed; ++k)
                expected += "delegate: loop " + std::to_string((k - 1) * together) +
                            "\nAUEnginePlayer: Current audio file '" + path(nextFile) +
                            "' looped: " + std::to_string(k * together) + ".\n";
            EXPECT_EQ(take(), expected) << "one line per scheduled pass, not per pass";
            EXPECT_EQ(player->loopCount(), completed * together);
            // ASSERT because a failed stop would leave playback running into the next block size
            // or loop.
            ASSERT_FALSE(player->toggle());
            take();
        }
}

// A device that renders in calls longer than the engine's node calls (a JACK period of 8192 frames:
// the engine renders the node twice in one device call, and completions run only after it), and
// shorter ones: loops of every length play without a gap for several seconds, every frame the
// loop's frame at that position, and each scheduled group (long enough for the largest call) is
// counted in one report and one line.
struct PeriodCase
{
    int64_t loop;    // frames
    uint32_t period; // the device's largest call, and every call's length here
};

TEST_F(PlayerFixture, LoopsOfAnyLengthJoinWithoutAGapAtAnyDevicePeriod)
{
    player->connect(node);
    // 64 calls of the longest period; 64, 1024 and 8192 all divide it, so the loop below renders
    // exactly this many frames for every case.
    constexpr int64_t kRendered = 64 * 8192; // 10.9 s at 48 kHz
    for (const PeriodCase& test :
         {PeriodCase{1, 8192}, PeriodCase{100, 8192}, PeriodCase{4097, 8192}, PeriodCase{5000, 8192},
          PeriodCase{8057, 8192}, PeriodCase{20000, 8192}, PeriodCase{100, 64}, PeriodCase{5000, 64},
          PeriodCase{4097, 1024}, PeriodCase{8057, 1024}})
    {
        SCOPED_TRACE("loop of " + std::to_string(test.loop) + " frames, a period of " +
                     std::to_string(test.period));
        // Every call in this case has this length.
        device->setLargestCall(test.period);
        nextFile = loopNumber(test.loop);
        ASSERT_TRUE(player->toggle());
        const auto file = player->file();
        ASSERT_TRUE(file);
        const int64_t length = file->length();
        ASSERT_EQ(length, test.loop);
        // A group must also cover a whole device call, since completions run only after a call
        // ends; for example, a 100-frame loop at 8192 groups at least 82 loops, 8200 frames.
        const int64_t longest = std::max<int64_t>(AUEnginePlayer::kShortestScheduledPass, test.period);
        const int64_t together = (longest + length - 1) / length;
        const int64_t group = together * length;
        take();
        device->clearOutput();
        for (int64_t rendered = 0; rendered < kRendered; rendered += test.period)
        {
            device->render(test.period);
            // A completed group: the state queue queues the next before the next call, as it has
            // a whole group's time (at least a period) to on a device.
            if (player->playerNode()->scheduledFileCount() < 2)
                player->drainStateQueue();
        }

        int64_t faults = 0, firstFault = -1;
        for (uint32_t c = 0; c < 2; ++c)
            for (int64_t i = 0; i < kRendered; ++i)
                if (device->output()[c][static_cast<std::size_t>(i)] != file->channelData(c)[i % length])
                    firstFault = faults++ ? firstFault : i;
        EXPECT_EQ(faults, 0) << "frames that are not the loop's (gaps included), the first at " << firstFault;

        const int64_t completed = kRendered / group;
        std::string expected;
        for (int64_t k = 1; k <= completed; ++k)
            expected += "delegate: loop " + std::to_string((k - 1) * together) +
                        "\nAUEnginePlayer: Current audio file '" + path(nextFile) +
                        "' looped: " + std::to_string(k * together) + ".\n";
        const auto text = take();
        const auto at = static_cast<std::size_t>(
            std::mismatch(text.begin(), text.end(), expected.begin(), expected.end()).first - text.begin());
        EXPECT_TRUE(text == expected)
            << "one line per group of " << together << " passes; from character " << at << ": '"
            << text.substr(at, 120) << "' instead of '" << expected.substr(at, 120) << "'";
        EXPECT_EQ(player->loopCount(), completed * together);
        ASSERT_FALSE(player->toggle());
        take();
    }
}

// A file loaded while playing replaces the queued passes at once: the old file's passes, dropped or
// played before the load, are not counted for the new one, whose first pass counts 1.
TEST_F(PlayerFixture, ALoadWhilePlayingCountsOnlyPassesOfTheNewFileThatPlayed)
{
    player->connect(node);
    ASSERT_TRUE(player->toggle());
    const auto old = player->file();
    ASSERT_TRUE(old);
    take();
    // One pass of the old file ends; its count is posted to the main queue, which has not run yet.
    device->render(static_cast<AUAudioFrameCount>(old->length()) + 100);
    // The count is now posted but the main queue has not run, so it is still pending when the load
    // happens.
    player->drainStateQueue();

    // A load while playing discards both the old file's queued passes and its pending count.
    player->load(Url::fileURL(path(2)));
    EXPECT_EQ(player->loopCount(), 0);
    const auto text = take();
    EXPECT_EQ(text.find("looped"), std::string::npos) << text;
    EXPECT_EQ(text.find("delegate: loop"), std::string::npos) << text;
    EXPECT_EQ(player->loopCount(), 0);
    // The new file's two passes have replaced the old ones.
    EXPECT_EQ(player->playerNode()->scheduledFileCount(), 2u);

    const auto loaded = player->file();
    ASSERT_NE(loaded, old);
    const auto length = static_cast<AUAudioFrameCount>(loaded->length());
    device->clearOutput();
    // One frame past the new length: its first pass completes, and the output must begin at its
    // first frame.
    device->render(length + 1);
    EXPECT_EQ(take(), "delegate: loop 0\nAUEnginePlayer: Current audio file '" + path(2) + "' looped: 1.\n");
    EXPECT_EQ(player->loopCount(), 1);
    for (uint32_t c = 0; c < 2; ++c)
        for (AUAudioFrameCount i = 0; i <= length; ++i)
            ASSERT_EQ(device->output()[c][i], loaded->channelData(c)[i % length])
                << "the new file from its first frame, channel " << c << " frame " << i;
}

TEST_F(PlayerFixture, StopPlayStopInQuickSuccessionLeavesOnePassAndStoppingSchedulesNothing)
{
    player->connect(node);
    player->toggle();
    device->render(100);
    // Three stop and start pairs with no drain between them; starting must not pile up scheduled
    // passes.
    for (int i = 0; i < 3; ++i)
    {
        player->stop();
        player->start();
    }
    player->stop();
    take();
    // Stopping leaves nothing scheduled.
    EXPECT_EQ(player->playerNode()->scheduledFileCount(), 0u);
    player->start();
    settle();
    // After the queues settle a start has exactly two passes again.
    EXPECT_EQ(player->playerNode()->scheduledFileCount(), 2u);
    device->render(static_cast<AUAudioFrameCount>(player->file()->length()));
    const auto text = take();
    EXPECT_NE(text.find("looped: 1."), std::string::npos) << text;
    // Only one pass has played, so a second count would mean extra passes had been queued.
    EXPECT_EQ(text.find("looped: 2."), std::string::npos) << text;
    EXPECT_EQ(player->playerNode()->scheduledFileCount(), 2u);
}

TEST_F(PlayerFixture, ASecondPlugInReplacesTheFirstWhilePlayingAndThePlayerPlaysOn)
{
    player->connect(node);
    player->toggle();
    take();
    // This unit reports one MIDI output name, so the player assigns its MIDI block to it.
    const auto second = std::make_shared<AVAudioUnit>(yoxtest::PassThroughUnit::create({}, {"Out"}));
    player->connect(second);
    EXPECT_EQ(take(),
              "AUEnginePlayer: A new audio unit will be connected.\n"
              "AUEnginePlayer: Audio unit was disconnecting and detaching.\n"
              "AUEnginePlayer: The audio unit reports MIDI output names. Assigning a handling block.\n"
              "AUEnginePlayer: Audio unit was attached.\n"
              "AUEnginePlayer: Audio Unit was connected to the player.\n"
              "AUEnginePlayer: Audio Unit was connected to the main mixer.\n");
    // The replaced unit is detached from the engine.
    EXPECT_EQ(node->engine(), nullptr);
    EXPECT_EQ(player->activeAVAudioUnit(), second);
    // Replacing while playing connects with an explicit format, unlike the first start.
    EXPECT_TRUE(connectedTo(player->playerNode(), second, true));
    EXPECT_TRUE(player->playerNode()->isPlaying());
    EXPECT_TRUE(second->auAudioUnit()->MIDIOutputEventBlock().sharesCallableWith(player->midiOutBlock()));
    EXPECT_FALSE(unit->MIDIOutputEventBlock()) << "a unit without MIDI output names never gets the block";

    // finalize disconnects the unit and stops the engine; afterwards the player feeds the mixer
    // directly, with a format.
    player->finalize();
    EXPECT_EQ(take(),
              "AUEnginePlayer: Audio session was set active.\n"
              "AUEnginePlayer::WARNING: Function connect() with argument 'nil' causes disconnection.\n"
              "AUEnginePlayer: Audio unit was disconnecting and detaching.\n"
              "AUEnginePlayer: Performed audio unit disconnection.\n"
              "AUEnginePlayer: The audio unit was set to 'nil'.\n"
              "AUEnginePlayer: Audio engine stopping.\n"
              "delegate: playing false\n");
    EXPECT_TRUE(connectedTo(player->playerNode(), player->engine()->mainMixerNode(), true));
}

TEST_F(PlayerFixture, DisconnectWithNothingAttachedAndNoFilePrintsItsLinesInOrder)
{
    // With nothing attached and no file, disconnect prints its warning, a format error and the
    // completion lines, in that order.
    player->disconnect();
    EXPECT_EQ(take(),
              "AUEnginePlayer::WARNING: Function connect() with argument 'nil' causes disconnection.\n"
              "AUEnginePlayer: ERROR: There is a problem with the audio file processing format.\n"
              "AUEnginePlayer: Performed audio unit disconnection.\n"
              "AUEnginePlayer: The audio unit was set to 'nil'.\n");
}

struct StartFailureCase
{
    // Used as the suffix of the instance name.
    const char* name;
    // The resource number to start with.
    int file;
    // Text the start must print; the NotAudio case gives only its start.
    const char* line;
};

class PlayerStartWithoutANewFile : public PlayerFixture,
                                   public ::testing::WithParamInterface<StartFailureCase>
{
};

TEST_P(PlayerStartWithoutANewFile, PrintsWhyAndGoesOnWithTheFileAlreadyOpen)
{
    player->connect(node);
    // Start then stop, so a file is open before the case's start.
    player->toggle();
    player->toggle();
    const auto before = player->file();
    take();
    nextFile = GetParam().file;
    // The start still succeeds and plays the file that is already open.
    EXPECT_TRUE(player->toggle());
    EXPECT_NE(take().find(GetParam().line), std::string::npos);
    EXPECT_EQ(player->file(), before);
    device->render(static_cast<AUAudioFrameCount>(before->length()));
    // The pass is counted; with no file address kept (a missing resource) the line is skipped.
    const auto text = take();
    EXPECT_NE(text.find("delegate: loop 0\n"), std::string::npos) << text;
    // Only the missing resource, 17, skips the looped line; the delegate still gets the count in
    // both cases.
    EXPECT_EQ(text.find("looped: 1.") == std::string::npos, GetParam().file == 17) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerStartWithoutANewFile,
    ::testing::Values(
        StartFailureCase{
            "Missing", 17,
            "AUEnginePlayer::ERROR: The audio file '17.m4a' was not found inside the resource folder for the "
            "app.\n"},
        StartFailureCase{
            "NotAudio", 3,
            "AUEnginePlayer::ERROR: Could not create AVAudioFile instance for URL 'Optional(file://"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerFixture, WithNoFileEverTheEngineRunsAndPlaysSilence)
{
    // No resource 17 exists and no file was opened before, so the start runs with no file at all.
    nextFile = 17;
    EXPECT_TRUE(player->toggle());
    const auto text = take();
    EXPECT_NE(text.find("AUEnginePlayer::ERROR: `file` parameter must not be nil.\n"), std::string::npos)
        << text;
    device->render(256);
    for (float value : device->output()[0])
        ASSERT_EQ(value, 0.0f);
}

TEST_F(PlayerFixture, AFailedEngineStartReportsNotPlayingAndLetsTheSessionGo)
{
    player->connect(node);
    take();
    // Only the next engine start fails, with this message.
    device->failNextStart("Device unavailable");
    EXPECT_FALSE(player->toggle());
    const auto text = take();
    EXPECT_NE(text.find("AUEnginePlayer::ERROR: Could not start audio engine. error: Device unavailable.\n"),
              std::string::npos);
    EXPECT_EQ(text.find("Audio engine starting."), std::string::npos);
    EXPECT_EQ(text.find("delegate: playing"), std::string::npos);
    // A failed start lets the session go and leaves nothing scheduled.
    EXPECT_FALSE(AVAudioSession::sharedInstance().isActive());
    EXPECT_EQ(player->playerNode()->scheduledFileCount(), 0u);
    EXPECT_TRUE(player->toggle()) << "the next press starts";
}

TEST_F(PlayerFixture, AFailingSessionPrintsItsErrorAndTheStartGoesOn)
{
    AVAudioSession::sharedInstance().failCategoryForTesting("category refused");
    // A refused category is printed but the start goes on; activation is never attempted.
    EXPECT_TRUE(player->toggle());
    EXPECT_NE(
        take().find("AUEnginePlayer::ERROR: Could not set audio session active true. system error: category "
                    "refused.\n"),
        std::string::npos);
    EXPECT_EQ(AVAudioSession::sharedInstance().activationCalls(), 0)
        << "no activation after a failed category";
    AVAudioSession::sharedInstance().failCategoryForTesting(std::nullopt);
    // Deactivation fails, yet the toggle still stops and returns false, and the error names
    // "active false".
    AVAudioSession::sharedInstance().failActivationForTesting("busy");
    EXPECT_FALSE(player->toggle());
    EXPECT_NE(
        take().find("AUEnginePlayer::ERROR: Could not set audio session active false. system error: busy.\n"),
        std::string::npos);
}

struct MidiCase
{
    // Passed to the block as the data length.
    long length;
    // When true, a null data pointer is passed instead of the buffer.
    bool nullBytes;
    // The exact text expected after draining.
    const char* lines;
};

class PlayerMidi : public PlayerFixture, public ::testing::WithParamInterface<MidiCase>
{
};

TEST_P(PlayerMidi, TheBlockCopiesAtMostThreeBytesAndPrintsOnTheMainQueue)
{
    const auto& param = GetParam();
    // A heap buffer freed straight after the call, so any later printing must use a copy taken
    // during the call.
    auto bytes = std::make_unique<uint8_t[]>(4);
    const uint8_t event[4] = {144, 60, 100, 7};
    std::copy(event, event + 4, bytes.get());
    // The block returns 0 in every case; the second argument, 3, appears nowhere in the output.
    EXPECT_EQ(player->midiOutBlock()(512, 3, param.length, param.nullBytes ? nullptr : bytes.get()), 0);
    bytes.reset(); // the caller's bytes are gone once the call returns
    EXPECT_EQ(console.text(), "") << "nothing printed on the caller's thread";
    EXPECT_EQ(take(), param.lines);
}

// Printed for any length other than 3, before the event line.
#define WARNING "AUEnginePlayer::WARNING: The MIDI data length is not as expected.\n"
// At most three bytes are printed: length 4 prints three, 0 and -1 print none, and a null pointer
// with length 3 prints none and no warning.
INSTANTIATE_TEST_SUITE_P(
    Lengths, PlayerMidi,
    ::testing::Values(
        MidiCase{3, false, "AUEnginePlayer: MIDI event from audio unit at: 512, data: 144, 60, 100\n"},
        MidiCase{0, false, WARNING "AUEnginePlayer: MIDI event from audio unit at: 512, data: \n"},
        MidiCase{1, false, WARNING "AUEnginePlayer: MIDI event from audio unit at: 512, data: 144\n"},
        MidiCase{2, false, WARNING "AUEnginePlayer: MIDI event from audio unit at: 512, data: 144, 60\n"},
        MidiCase{4, false,
                 WARNING "AUEnginePlayer: MIDI event from audio unit at: 512, data: 144, 60, 100\n"},
        MidiCase{-1, false, WARNING "AUEnginePlayer: MIDI event from audio unit at: 512, data: \n"},
        MidiCase{3, true, "AUEnginePlayer: MIDI event from audio unit at: 512, data: \n"}));
#undef WARNING

TEST_F(PlayerFixture, APlugInArrivingWhilePlayIsPressedNeverEditsTheGraphAtTheSameTime)
{
    // The plug-in manager connects on its own thread while the main thread starts and stops.
    std::thread connecting(
        [&]
        {
            // Twenty connects from another thread, alternating a fresh unit and the fixture's
            // node, while the main thread toggles and renders.
            for (int i = 0; i < 20; ++i)
                player->connect(i % 2 ? node
                                      : std::make_shared<AVAudioUnit>(yoxtest::PassThroughUnit::create()));
        });
    for (int i = 0; i < 20; ++i)
    {
        player->toggle();
        device->render(64);
    }
    connecting.join();
    // Whatever the interleaving, finalize followed by settle must end stopped and with no unit.
    player->finalize();
    settle();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->activeAVAudioUnit(), nullptr);
}

} // namespace
