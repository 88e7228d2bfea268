// The engine's graph rendered by the offline device: connections as the engine keeps them, files
// played back to back sample-exactly with one completion each, stop and quick restarts, audio
// units fed through their pull block in the channel count they accept, each start asking the device
// again and clearing the units, and an output that goes away.

#include "tests/support/ConsoleCapture.h"
#include "tests/support/EncodedFixture.h"
#include "tests/support/PassThroughUnit.h"
#include "tests/support/TempFolder.h"

#include "platform/audio/AVAudioEngine.h"
#include "platform/audio/AVAudioUnit.h"
#include "platform/engine/AVAudioPlayerNode.h"
#include "platform/engine/OfflineDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{

using namespace platform;

// The two fixture files are encoded and opened once per suite. Each test gets a fresh engine,
// offline device and player, with the device set and the player attached before the test body
// runs.
class EngineFixture : public ::testing::Test
{
protected:
    // Encodes a stereo and a mono ALAC fixture with otherwise equal arguments into one temporary
    // folder; the loop flag picks which static receives each opened file.
    static void SetUpTestSuite()
    {
        folder_ = new yoxtest::TempFolder();
        for (bool mono : {false, true})
        {
            const auto fixture = yoxtest::encodeFixture(folder_->path(), 11, 5000, "alac", mono);
            (mono ? mono_ : stereo_) = AVAudioFile::open(Url::fileURL(fixture.path.string()));
        }
    }
    // The files are released before the folder holding them is deleted.
    static void TearDownTestSuite()
    {
        stereo_.reset();
        mono_.reset();
        delete folder_;
    }

    void SetUp() override
    {
        // Stops every test in this fixture if either fixture file failed to open.
        ASSERT_TRUE(stereo_ && mono_);
        engine->setOutputDevice(device);
        engine->attachNode(player);
    }

    // The file's channel (the first for a mono file) at a frame.
    static float sample(const AVAudioFile& file, uint32_t channel, int64_t frame)
    {
        // For a mono file every channel maps to channel 0, so a two-channel output fed from it is
        // expected to carry the same sample on both channels.
        return file.channelData(file.processingFormat().channelCount() == 1 ? 0 : channel)[frame];
    }

    static inline yoxtest::TempFolder* folder_ = nullptr;
    static inline std::shared_ptr<const AVAudioFile> stereo_, mono_;
    std::shared_ptr<AVAudioEngine> engine = AVAudioEngine::make();
    std::shared_ptr<OfflineDevice> device = std::make_shared<OfflineDevice>();
    std::shared_ptr<AVAudioPlayerNode> player = AVAudioPlayerNode::make();
};

TEST_F(EngineFixture, ConnectionsBreakTheSourcesOldOutputAndGiveAMixerANewBusEachTime)
{
    const auto mixer = engine->mainMixerNode();
    const auto unit = std::make_shared<AVAudioUnit>(yoxtest::PassThroughUnit::create());
    const auto second = AVAudioPlayerNode::make();
    ASSERT_TRUE(engine->attachNode(unit));
    ASSERT_TRUE(engine->attachNode(second));
    const AVAudioFormat mono(48000.0, 1);

    EXPECT_TRUE(engine->connect(player, mixer, mono));
    EXPECT_TRUE(engine->connect(second, mixer, std::nullopt));
    // A source has one output, so this link replaces player -> mixer and frees mixer bus 0.
    EXPECT_TRUE(engine->connect(player, unit, std::nullopt)) << "breaks player -> mixer";
    EXPECT_TRUE(engine->connect(unit, mixer, std::nullopt));
    // A node cannot be connected to itself, and the destination must be attached first.
    EXPECT_FALSE(engine->connect(player, player, std::nullopt));
    EXPECT_FALSE(engine->connect(player, AVAudioPlayerNode::make(), std::nullopt)) << "not attached";

    const auto connections = engine->connections();
    // There are four entries: the engine's own mixer -> output link comes first, then the
    // surviving links in the order they were made. The unit lands on mixer bus 2 although bus 0
    // was freed, so buses are not reused.
    ASSERT_EQ(connections.size(), 4u);
    EXPECT_EQ(connections[0].source, mixer);
    EXPECT_EQ(connections[0].destination, engine->outputNode());
    EXPECT_EQ(connections[1].source, second);
    EXPECT_EQ(connections[1].destinationBus, 1u);
    EXPECT_EQ(connections[2].source, player);
    EXPECT_EQ(connections[2].destination, unit);
    // The mono format comes from the player's first connection at the top of the test.
    EXPECT_EQ(connections[2].format, mono) << "no format given: what the player carried last";
    EXPECT_FALSE(connections[2].requested);
    EXPECT_EQ(connections[3].source, unit);
    EXPECT_EQ(connections[3].destinationBus, 2u);

    // This removes the two links into the mixer, second -> mixer and unit -> mixer.
    engine->disconnectNodeInput(mixer);
    EXPECT_EQ(engine->connections().size(), 2u) << "mixer -> output and player -> unit stay";
    // Detaching the unit also drops player -> unit, which leaves only the engine's own link.
    EXPECT_TRUE(engine->detachNode(unit));
    ASSERT_EQ(engine->connections().size(), 1u);
    EXPECT_EQ(engine->connections()[0].source, mixer);
}

TEST_F(EngineFixture, FilesPlayBackToBackSampleExactlyAndEachCompletionRunsOnceWhenItsFileIsRead)
{
    engine->connect(player, engine->mainMixerNode(), stereo_->processingFormat());
    int completions = 0;
    ASSERT_TRUE(player->scheduleFile(stereo_, std::nullopt, [&] { ++completions; }));
    ASSERT_TRUE(player->scheduleFile(stereo_, std::nullopt, [&] { ++completions; }));
    ASSERT_TRUE(engine->start());
    player->play();
    const int64_t length = stereo_->length();
    int64_t rendered = 0;
    while (rendered < 2 * length + 700)
    {
        // The first block of 4097 frames and the later 333-frame blocks straddle the file
        // boundaries at odd offsets. The loop runs until 700 frames past both files, so trailing
        // silence is checked too.
        const AUAudioFrameCount block = rendered == 0 ? 4097 : 333; // longer than the engine's buffers too
        device->render(block);
        rendered += block;
        // Each completion must have run by the block that reads the last frame of its file. For
        // example, once rendered first reaches length, exactly one has run.
        EXPECT_EQ(completions, rendered >= 2 * length ? 2 : rendered >= length ? 1 : 0) << rendered;
    }
    const auto& out = device->output();
    for (uint32_t c = 0; c < 2; ++c)
    {
        // i % length maps the second pass back onto the file's start, so the seam between the
        // passes is checked frame by frame.
        for (int64_t i = 0; i < 2 * length; ++i)
            ASSERT_EQ(out[c][i], sample(*stereo_, c, i % length)) << "channel " << c << " frame " << i;
        for (int64_t i = 2 * length; i < rendered; ++i)
            ASSERT_EQ(out[c][i], 0.0f);
    }
}

TEST_F(EngineFixture, AFileScheduledForSeveralPassesPlaysThemBackToBackWithOneCompletionAfterTheLast)
{
    engine->connect(player, engine->mainMixerNode(), stereo_->processingFormat());
    int completions = 0, after = 0;
    // A count of zero passes is refused.
    EXPECT_FALSE(player->scheduleFile(
        stereo_, std::nullopt, [] {}, 0))
        << "no passes";
    ASSERT_TRUE(player->scheduleFile(
        stereo_, std::nullopt, [&] { ++completions; }, 3));
    ASSERT_TRUE(player->scheduleFile(mono_, std::nullopt, [&] { ++after; }));
    ASSERT_TRUE(engine->start());
    player->play();
    const int64_t length = stereo_->length();
    int64_t rendered = 0;
    while (rendered < 3 * length + 100)
    {
        device->render(4096);
        rendered += 4096;
        // Three passes give one completion, and only once all 3 × length frames have been read.
        EXPECT_EQ(completions, rendered >= 3 * length ? 1 : 0) << rendered;
    }
    EXPECT_EQ(after, 0);
    const auto& out = device->output();
    for (uint32_t c = 0; c < 2; ++c)
    {
        for (int64_t i = 0; i < 3 * length; ++i)
            ASSERT_EQ(out[c][i], sample(*stereo_, c, i % length)) << "channel " << c << " frame " << i;
        for (int64_t i = 3 * length; i < rendered; ++i)
            ASSERT_EQ(out[c][i], sample(*mono_, c, i - 3 * length)) << "channel " << c << " frame " << i;
    }
}

TEST_F(EngineFixture, StopRunsEveryPendingCompletionOnceBeforeItReturnsAndQuickRestartsLeaveOnePass)
{
    engine->connect(player, engine->mainMixerNode(), std::nullopt);
    ASSERT_TRUE(engine->start());
    std::vector<int> calls(4, 0);
    player->scheduleFile(stereo_, std::nullopt, [&] { ++calls[0]; });
    player->scheduleFile(stereo_, std::nullopt, [&] { ++calls[1]; });
    player->play();
    device->render(100);
    // Stop runs both pending completions before it returns, although only 100 frames were played.
    player->stop();
    EXPECT_EQ(calls, (std::vector<int>{1, 1, 0, 0}));
    // A second stop and a render afterwards call nothing more.
    player->stop();
    device->render(100);
    EXPECT_EQ(calls, (std::vector<int>{1, 1, 0, 0}));

    // stop, play, stop in quick succession, then one pass scheduled and played to its end.
    player->scheduleFile(stereo_, std::nullopt, [&] { ++calls[2]; });
    // A pass interrupted by quick play/stop cycles still gets exactly one completion.
    player->play();
    player->stop();
    player->play();
    player->stop();
    EXPECT_EQ(calls[2], 1);
    player->scheduleFile(stereo_, std::nullopt, [&] { ++calls[3]; });
    player->play();
    // The output is cleared so that index 0 is the first frame rendered after this play.
    device->clearOutput();
    device->render(static_cast<AUAudioFrameCount>(stereo_->length()) + 10);
    EXPECT_EQ(calls, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(device->output()[0][0], sample(*stereo_, 0, 0)) << "the new pass starts at its first frame";
    EXPECT_FALSE(player->scheduleFile(nullptr, std::nullopt, [] {}));
}

// name becomes the instance name; capabilities are handed to PassThroughUnit::create, and
// channelsExpected is the channel count the unit must see through its pull block.
struct UnitFeedCase
{
    const char* name;
    bool monoFile;
    std::optional<std::vector<NSInteger>> capabilities;
    uint32_t channelsExpected;
};

class EngineUnitFeed : public EngineFixture, public ::testing::WithParamInterface<UnitFeedCase>
{
};

TEST_P(EngineUnitFeed, AUnitGetsItsInputThroughItsPullBlockInAChannelCountItAccepts)
{
    const auto& param = GetParam();
    const auto& file = param.monoFile ? mono_ : stereo_;
    const auto unit = yoxtest::PassThroughUnit::create(param.capabilities);
    // With a gain of 0.5, every output sample must be exactly half the file's sample.
    unit->gain = 0.5f;
    const auto node = std::make_shared<AVAudioUnit>(unit);
    engine->attachNode(node);
    engine->connect(player, node, file->processingFormat());
    engine->connect(node, engine->mainMixerNode(), file->processingFormat());
    player->scheduleFile(file, std::nullopt, {});
    ASSERT_TRUE(engine->start());
    // Start allocates the unit's render resources once, at a maximum of 4096 frames.
    EXPECT_EQ(unit->allocations.load(), 1);
    EXPECT_EQ(unit->maximumFramesToRender(), 4096u);
    player->play();
    device->render(1000);
    EXPECT_EQ(unit->channelsSeen.load(), param.channelsExpected);
    for (uint32_t c = 0; c < 2; ++c)
        for (int64_t i = 0; i < 1000; ++i)
            ASSERT_EQ(device->output()[c][i], 0.5f * sample(*file, c, i)) << c << " " << i;

    // Once the unit answers an error, the engine must output silence rather than stale data.
    unit->failing = true;
    device->clearOutput();
    device->render(64);
    for (uint32_t c = 0; c < 2; ++c)
        for (float value : device->output()[c])
            ASSERT_EQ(value, 0.0f) << "a unit answering an error renders silence";
    engine->stop();
}

// A stereo file gives 2 channels, and a mono file into a unit with no stated capabilities gives 1.
// A mono file into a unit limited to {2, 2} is fed as 2 channels.
INSTANTIATE_TEST_SUITE_P(Feeds, EngineUnitFeed,
                         ::testing::Values(UnitFeedCase{"StereoFile", false, std::nullopt, 2},
                                           UnitFeedCase{"MonoFileUnitTakesAny", true, std::nullopt, 1},
                                           UnitFeedCase{"MonoFileStereoOnlyUnit", true,
                                                        std::vector<NSInteger>{2, 2}, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineFixture, StartingWithoutADeviceOrWithAFailingOneAnswersWhy)
{
    // This engine never had an output device set.
    const auto bare = AVAudioEngine::make();
    std::string error;
    EXPECT_FALSE(bare->start(&error));
    EXPECT_EQ(error, "No output device.");
    EXPECT_FALSE(bare->isRunning());

    // The failure applies only to the next start, so the retry further down succeeds on the same
    // device.
    device->failNextStart("Device unavailable");
    EXPECT_FALSE(engine->start(&error));
    EXPECT_EQ(error, "Device unavailable");
    EXPECT_FALSE(engine->isRunning());
    // The device refuses to render because the failed start left no renderer on it.
    EXPECT_FALSE(device->render(16)) << "nothing renders after a failed start";
    EXPECT_TRUE(engine->start(&error));
    EXPECT_TRUE(engine->isRunning());
    engine->stop();
    EXPECT_FALSE(engine->isRunning());
}

TEST_F(EngineFixture, TheSampleTimeRunsOnAcrossGraphEditsStopsAndStarts)
{
    const auto unit = yoxtest::PassThroughUnit::create();
    std::vector<std::pair<double, AUAudioFrameCount>> calls; // (sample time, frames) of each render call
    unit->afterPull = [&](const AudioTimeStamp& time, AUAudioFrameCount frames)
    { calls.emplace_back(time.mSampleTime, frames); };
    const auto node = std::make_shared<AVAudioUnit>(unit);
    engine->attachNode(node);
    engine->connect(player, node, std::nullopt);
    engine->connect(node, engine->mainMixerNode(), std::nullopt);
    ASSERT_TRUE(engine->start());
    device->render(512);
    // This yields calls of 512, then two that together cover 5000, then 100 and 64, five in all.
    device->render(5000); // longer than the engine's buffers: two calls into the unit
    engine->disconnectNodeInput(engine->mainMixerNode());
    engine->connect(node, engine->mainMixerNode(), AVAudioFormat(48000.0, 1)); // re-formats the unit
    device->render(100);
    engine->stop();
    ASSERT_TRUE(engine->start());
    device->render(64);
    engine->stop();

    ASSERT_EQ(calls.size(), 5u);
    // Each call must begin where the previous one ended, across the re-format, the stop and the
    // restart. The end is 512 + 5000 + 100 + 64 = 5676, which the engine's own sample time must
    // match.
    double expected = 0.0;
    for (const auto& [time, frames] : calls)
    {
        EXPECT_EQ(time, expected);
        expected = time + frames;
    }
    EXPECT_EQ(engine->sampleTime(), expected);
}

TEST_F(EngineFixture, EveryConnectionAndEveryUnitRunsAtTheOutputDevicesRateWhateverFormatIsNamed)
{
    const auto slow = std::make_shared<OfflineDevice>(AVAudioFormat(44100.0, 2));
    const auto graph = AVAudioEngine::make();
    graph->setOutputDevice(slow);
    const auto source = AVAudioPlayerNode::make();
    const auto unit = yoxtest::PassThroughUnit::create();
    const auto node = std::make_shared<AVAudioUnit>(unit);
    graph->attachNode(source);
    graph->attachNode(node);
    const auto mixer = graph->mainMixerNode();
    ASSERT_TRUE(graph->connect(source, node, AVAudioFormat(96000.0, 1)));
    // The unit's channel count after the first connect is the one expected for the unit -> mixer
    // link that has no format.
    const AVAudioChannelCount unitChannels = node->outputFormatForBus(0)->channelCount();
    ASSERT_TRUE(graph->connect(node, mixer, std::nullopt));
    ASSERT_TRUE(graph->start());

    EXPECT_EQ(graph->sampleRate(), 44100.0);
    EXPECT_EQ(graph->outputNode()->outputFormatForBus(0), AVAudioFormat(44100.0, 2));
    EXPECT_EQ(mixer->outputFormatForBus(0), AVAudioFormat(44100.0, 2));
    EXPECT_EQ(source->outputFormatForBus(0), AVAudioFormat(44100.0, 2));
    const auto connections = graph->connections();
    ASSERT_EQ(connections.size(), 3u);
    // Entry 0 is mixer -> output, entry 1 is source -> unit and entry 2 is unit -> mixer. The
    // requested 96 kHz is kept, but the link runs at the device's 44.1 kHz.
    EXPECT_EQ(connections[1].format, AVAudioFormat(44100.0, 1)) << "the channels named, the graph's rate";
    EXPECT_EQ(connections[1].requested, AVAudioFormat(96000.0, 1));
    EXPECT_EQ(connections[2].format, AVAudioFormat(44100.0, unitChannels))
        << "no format: the source's channels";
    EXPECT_EQ(unit->outputBusses()->busses()[0]->format().sampleRate(), 44100.0);
    EXPECT_EQ(unit->inputBusses()->busses()[0]->format().sampleRate(), 44100.0);
    graph->stop();
}

// An offline device whose format changes while it is stopped (a sound server restarted at another
// rate) and that counts how often it is asked; or one whose output can go away while it plays, with
// a completion thread of the engine's (as a real-time device has).
class ChangingDevice : public OfflineDevice
{
public:
    // Passing false makes deliversCompletions() answer false, which is the case the loss test
    // relies on.
    explicit ChangingDevice(bool deliversOwnCompletions = true) : delivers_(deliversOwnCompletions) {}
    AVAudioFormat format() const override { return AVAudioFormat(rate.load(), 2); }
    // Each query of the device's format is counted, so the tests can tell when the engine asked.
    AVAudioFormat refreshFormat() override
    {
        questions.fetch_add(1);
        return format();
    }
    // A new start clears any earlier loss, so each start begins with its output present.
    bool start(AudioDeviceRenderer& renderer, std::string& error) override
    {
        lost.store(false);
        return OfflineDevice::start(renderer, error);
    }
    void stop() override
    {
        // This marks the output lost during the stop itself, before the base device stops.
        if (loseWhileStopping.load())
            lost.store(true);
        OfflineDevice::stop();
    }
    bool deliversCompletions() const override { return delivers_; }
    bool outputLost() const override { return lost.load(); }

    // These are atomic because the test thread changes them while engine threads read them, for
    // example the polling of lost.
    std::atomic<double> rate{48000.0};
    std::atomic<int> questions{0};
    std::atomic<bool> lost{false};
    std::atomic<bool> loseWhileStopping{false};

private:
    const bool delivers_;
};

TEST_F(EngineFixture, EveryStartAsksTheDeviceAgainAndClearsEveryUnitAndTheGraphFollowsANewRate)
{
    const auto changing = std::make_shared<ChangingDevice>();
    const auto graph = AVAudioEngine::make();
    graph->setOutputDevice(changing);
    const auto unit = yoxtest::PassThroughUnit::create();
    const auto node = std::make_shared<AVAudioUnit>(unit);
    const auto source = AVAudioPlayerNode::make();
    graph->attachNode(source);
    graph->attachNode(node);
    graph->connect(source, node, std::nullopt);
    graph->connect(node, graph->mainMixerNode(), std::nullopt);

    ASSERT_TRUE(graph->start());
    EXPECT_EQ(changing->questions.load(), 1);
    // Each start resets every unit before the device renders.
    EXPECT_EQ(unit->resets.load(), 1) << "cleared before the device rendered";
    changing->render(512);
    graph->stop();

    changing->rate.store(96000.0);
    // While stopped, the graph keeps the rate from its last question.
    EXPECT_EQ(graph->sampleRate(), 48000.0) << "stopped: nothing asked yet";
    ASSERT_TRUE(graph->start());
    EXPECT_EQ(changing->questions.load(), 2);
    EXPECT_EQ(unit->resets.load(), 2);
    EXPECT_EQ(graph->sampleRate(), 96000.0);
    EXPECT_EQ(graph->outputNode()->outputFormatForBus(0), AVAudioFormat(96000.0, 2));
    EXPECT_EQ(graph->connections().back().format.sampleRate(), 96000.0);
    EXPECT_EQ(unit->outputBusses()->busses()[0]->format().sampleRate(), 96000.0) << "formatted again";
    // While running, the call returns the current format without asking the device again.
    EXPECT_EQ(graph->refreshOutputFormat().sampleRate(), 96000.0) << "running: the device is not asked";
    EXPECT_EQ(changing->questions.load(), 2);
    changing->render(512);
    graph->stop();

    // Asked ahead of the start (a file is read at the answer meanwhile): the start asks no more.
    changing->rate.store(44100.0);
    // Asking while stopped counts as the third question, and the following start reuses its answer
    // instead of asking again.
    EXPECT_EQ(graph->refreshOutputFormat(), AVAudioFormat(44100.0, 2));
    EXPECT_EQ(graph->sampleRate(), 44100.0);
    ASSERT_TRUE(graph->start());
    EXPECT_EQ(changing->questions.load(), 3);
    EXPECT_EQ(unit->inputBusses()->busses()[0]->format().sampleRate(), 44100.0);
    changing->render(512);
    graph->stop();
    // Each of the three starts rendered 512 frames into the unit.
    EXPECT_EQ(unit->framesRendered.load(), 3 * 512);
}

TEST_F(EngineFixture, AnOutputThatGoesAwayIsReportedInOneLineAndToItsHandlerOncePerStart)
{
    yoxtest::ConsoleCapture console;
    const std::string line = "AVAudioEngine: The audio output was lost: its sound server went away.\n";
    // This device delivers no completions, so the engine's own completion thread is the one that
    // notices the loss.
    const auto lossy = std::make_shared<ChangingDevice>(false);
    const auto graph = AVAudioEngine::make();
    graph->setOutputDevice(lossy);
    graph->connect(graph->mainMixerNode(), graph->outputNode(), std::nullopt);
    std::atomic<int> handled{0};
    graph->setOutputLostHandler([&] { handled.fetch_add(1); });

    ASSERT_TRUE(graph->start());
    EXPECT_FALSE(graph->outputLost());
    lossy->lost.store(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (handled.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The extra wait gives the thread time to call the handler again, which must not happen.
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // more polls of the completion thread
    EXPECT_EQ(handled.load(), 1);
    EXPECT_TRUE(graph->outputLost());
    // A lost output does not stop the engine; isRunning stays true until stop is called.
    EXPECT_TRUE(graph->isRunning()) << "until stopped";
    graph->stop();
    EXPECT_EQ(console.text(), line);
    EXPECT_TRUE(graph->outputLost()) << "after the stop too";

    // A new start plays again; an output lost while the device stops is still told, once.
    ASSERT_TRUE(graph->start());
    EXPECT_FALSE(graph->outputLost());
    // A loss marked during the stop must still be reported, by one more console line.
    lossy->loseWhileStopping.store(true);
    graph->stop();
    EXPECT_EQ(console.text(), line + line);
    // The handler runs at most once per start: one start already handled, plus at most this one.
    EXPECT_LE(handled.load(), 2);
}

} // namespace
