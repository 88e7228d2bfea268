// The engine under real concurrency: a device pulls it on a render thread of its own, back to back
// in rotating block sizes, while control threads edit the graph, drive the players and start and
// stop the engine. The render thread checks that every frame it asked for was written and finite;
// every scheduled file's completion must run exactly once, a refused schedule's never. The rows
// are sized down under the sanitizers, which watch every interleaving provoked here.

#include "tests/support/ConsoleCapture.h"
#include "tests/support/EncodedFixture.h"
#include "tests/support/ManualClockScope.h"
#include "tests/support/PassThroughUnit.h"
#include "tests/support/TempFolder.h"

#include "kernel/GateParameters.h"
#include "platform/audio/AVAudioEngine.h"
#include "platform/audio/AVAudioUnit.h"
#include "platform/engine/AVAudioPlayerNode.h"
#include "platform/foundation/RunLoop.h"
#include "unit/YOX_Gate_Extension_AudioUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace platform;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The rounds of a row: `normal` in the normal build, `sanitized` under the sanitizers.
constexpr int rounds(int normal, int sanitized)
{
    return kSanitized ? sanitized : normal;
}

// True on the threads the test drives; a completion run anywhere else ran on the engine's
// completion thread after the render thread read its file's last frame.
thread_local bool tControlThread = false;

// A sound card stand-in. start() spawns a render thread that pulls the renderer back to back, the
// block sizes taken in turn from kBlocks (past the engine's 4096-frame buffers too), into buffers
// made beforehand, until stop() joins it. Before each call the frames asked for and the one after
// them are set to NaN: afterwards every frame asked for must be finite and the one after untouched.
class ThreadedDevice final : public AudioDevice
{
public:
    static constexpr std::array<AUAudioFrameCount, 9> kBlocks{1, 4096, 64, 333, 4097, 512, 2, 9000, 1024};
    static constexpr AUAudioFrameCount kLongestBlock = 9000;

    ~ThreadedDevice() override { stop(); }

    AVAudioFormat format() const override { return AVAudioFormat(48000.0, 2); }
    bool start(AudioDeviceRenderer& renderer, std::string&) override
    {
        stopping_.store(false);
        thread_ = std::thread([this, &renderer] { renderLoop(renderer); });
        return true;
    }
    void stop() override
    {
        stopping_.store(true);
        if (thread_.joinable())
            thread_.join();
    }

    uint64_t renders() const { return renders_.load(); }
    // Render calls that left a frame unwritten or not finite, or wrote past the frames asked for.
    uint64_t faults() const { return faults_.load(); }
    // Render calls with a sample other than zero.
    uint64_t audible() const { return audible_.load(); }

private:
    static constexpr uint32_t kChannels = 2;

    void renderLoop(AudioDeviceRenderer& renderer)
    {
        constexpr float canary = std::numeric_limits<float>::quiet_NaN();
        std::size_t turn = 0;
        while (!stopping_.load())
        {
            const AUAudioFrameCount frames = kBlocks[turn++ % kBlocks.size()];
            for (auto& channel : buffers_)
                std::fill_n(channel.begin(), frames + 1, canary);
            float* channels[kChannels] = {buffers_[0].data(), buffers_[1].data()};
            renderer.renderDevice(frames, channels, kChannels);
            bool fault = false;
            bool sound = false;
            for (const auto& channel : buffers_)
            {
                for (AUAudioFrameCount i = 0; i < frames; ++i)
                {
                    fault = fault || !std::isfinite(channel[i]);
                    sound = sound || channel[i] != 0.0f;
                }
                fault = fault || !std::isnan(channel[frames]);
            }
            faults_.fetch_add(fault ? 1 : 0);
            audible_.fetch_add(sound ? 1 : 0);
            renders_.fetch_add(1);
            std::this_thread::yield();
        }
    }

    std::array<std::vector<float>, kChannels> buffers_{std::vector<float>(kLongestBlock + 1),
                                                       std::vector<float>(kLongestBlock + 1)};
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> renders_{0};
    std::atomic<uint64_t> faults_{0};
    std::atomic<uint64_t> audible_{0};
};

// Holds a pass-through unit's render calls inside the unit until released, as a stalled plug-in
// or device would; the unit counts what is re-formatted under a held call.
class RenderHold
{
public:
    explicit RenderHold(const std::shared_ptr<yoxtest::PassThroughUnit>& unit)
    {
        unit->afterPull = [this](const AudioTimeStamp&, AUAudioFrameCount)
        {
            while (holding_.load())
            {
                held_.store(true);
                std::this_thread::yield();
            }
            held_.store(false);
        };
    }
    // The next render call stops inside the unit until release().
    void hold() { holding_.store(true); }
    void release() { holding_.store(false); }
    // True while a render call is stopped inside the unit.
    bool held() const { return held_.load(); }

private:
    std::atomic<bool> holding_{false}, held_{false};
};

// Every file a row schedules gets a ticket, and its completion counts on that ticket. At the end an
// accepted schedule must have run its completion once and a refused one never. While looping, a
// completion schedules its file on its player again, as a host's loop does (from the engine's
// completion thread and from inside stop()).
class CompletionLedger
{
public:
    static constexpr std::size_t kTickets = std::size_t{1} << 20;

    // Any thread, completions included. The player's answer; false without asking it once every
    // ticket is used.
    bool schedule(const std::shared_ptr<AVAudioPlayerNode>& player,
                  const std::shared_ptr<const AVAudioFile>& file)
    {
        const std::size_t ticket = next_.fetch_add(1);
        if (ticket >= kTickets)
            return false;
        const bool accepted = player->scheduleFile(file, std::nullopt,
                                                   [this, ticket, weak = std::weak_ptr(player), file]
                                                   { complete(ticket, weak, file); });
        answers_[ticket].store(accepted ? kAccepted : kRefused);
        (accepted ? accepted_ : refused_).fetch_add(1);
        return accepted;
    }
    // Schedules until the player holds `count` files or refuses one.
    void fill(const std::shared_ptr<AVAudioPlayerNode>& player,
              const std::shared_ptr<const AVAudioFile>& file, std::size_t count)
    {
        while (player->scheduledFileCount() < count && schedule(player, file))
        {
        }
    }
    void setLooping(bool looping) { looping_.store(looping); }

    uint64_t accepted() const { return accepted_.load(); }
    uint64_t refused() const { return refused_.load(); }
    // Completions the engine's completion thread ran.
    uint64_t playedToTheEnd() const { return playedToTheEnd_.load(); }

    // The first ticket whose completion count its schedule's answer does not allow; empty when none.
    std::string firstFault() const
    {
        const std::size_t issued = std::min(next_.load(), kTickets);
        for (std::size_t ticket = 0; ticket < issued; ++ticket)
        {
            const int answer = answers_[ticket].load();
            const int calls = calls_[ticket].load();
            if (answer == kUnanswered || calls != (answer == kAccepted ? 1 : 0))
                return "ticket " + std::to_string(ticket) +
                       (answer == kAccepted ? " (accepted)" : " (refused)") + ": completion ran " +
                       std::to_string(calls) + " times";
        }
        return {};
    }

private:
    enum Answer : int
    {
        kUnanswered,
        kAccepted,
        kRefused
    };

    void complete(std::size_t ticket, const std::weak_ptr<AVAudioPlayerNode>& player,
                  const std::shared_ptr<const AVAudioFile>& file)
    {
        calls_[ticket].fetch_add(1);
        if (!tControlThread)
            playedToTheEnd_.fetch_add(1);
        if (looping_.load())
            if (const auto again = player.lock())
                schedule(again, file);
    }

    std::vector<std::atomic<int>> calls_ = std::vector<std::atomic<int>>(kTickets);
    std::vector<std::atomic<int>> answers_ = std::vector<std::atomic<int>>(kTickets);
    std::atomic<std::size_t> next_{0};
    std::atomic<uint64_t> accepted_{0};
    std::atomic<uint64_t> refused_{0};
    std::atomic<uint64_t> playedToTheEnd_{0};
    std::atomic<bool> looping_{false};
};

// Runs `body(thread index, random numbers)` on `count` control threads at once and joins them.
// Meanwhile the calling thread, the main thread, runs what the units queue for it (their log
// lines), as an application's main loop would: however long a row runs on a slow machine, the
// main queue stays short.
template <typename Body> void onControlThreads(int count, Body body)
{
    std::atomic<int> running{count};
    std::vector<std::thread> threads;
    for (int index = 0; index < count; ++index)
        threads.emplace_back(
            [index, &body, &running]
            {
                tControlThread = true;
                std::mt19937 random(static_cast<std::mt19937::result_type>(1234 + index));
                body(index, random);
                running.fetch_sub(1);
            });
    while (running.load() > 0)
    {
        platform::RunLoop::main().drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (auto& thread : threads)
        thread.join();
}

int draw(std::mt19937& random, int count)
{
    return std::uniform_int_distribution<int>(0, count - 1)(random);
}

// What the edits connect with: no format (the source's last), mono and stereo, three rates.
std::optional<AVAudioFormat> drawFormat(std::mt19937& random)
{
    static const std::array<std::optional<AVAudioFormat>, 6> formats{std::nullopt,
                                                                     AVAudioFormat(48000.0, 2),
                                                                     AVAudioFormat(48000.0, 1),
                                                                     AVAudioFormat(44100.0, 2),
                                                                     AVAudioFormat(44100.0, 1),
                                                                     AVAudioFormat(96000.0, 2)};
    return formats[static_cast<std::size_t>(draw(random, static_cast<int>(formats.size())))];
}

class EngineThreads : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder_ = new yoxtest::TempFolder();
        // Short files, so that the render thread reaches their ends often. The stereo one has no
        // sample that is zero.
        const auto stereo = yoxtest::encodeNeverSilent(folder_->path(), "stereo.m4a", 1500);
        const auto mono = yoxtest::encodeFixture(folder_->path(), 23, 900, "alac", true);
        stereo_ = AVAudioFile::open(Url::fileURL(stereo.string()));
        mono_ = AVAudioFile::open(Url::fileURL(mono.path.string()));
    }
    // A render call that plays any frame of the stereo file, on a stereo or a mono connection (which
    // keeps the left channel), is audible: its left channel is never exactly zero.
    static bool everyFrameOfTheStereoFileIsAudible()
    {
        const float* left = stereo_->channelData(0);
        return std::none_of(left, left + stereo_->length(), [](float sample) { return sample == 0.0f; });
    }
    static void TearDownTestSuite()
    {
        stereo_.reset();
        mono_.reset();
        delete folder_;
    }

    void SetUp() override
    {
        ASSERT_TRUE(stereo_ && mono_);
        ASSERT_TRUE(everyFrameOfTheStereoFileIsAudible());
        tControlThread = true;
        engine->setOutputDevice(device);
        mixer = engine->mainMixerNode();
        engine->attachNode(first);
        engine->attachNode(pass);
    }

    // Ends the row: no more loops, the engine and both players stopped (the stops run every
    // completion left), and the lines the units queued for the main thread printed.
    void finish()
    {
        ledger.setLooping(false);
        engine->stop();
        first->stop();
        second->stop();
        EXPECT_EQ(first->scheduledFileCount(), 0u);
        EXPECT_EQ(second->scheduledFileCount(), 0u);
        clock.drain();
    }

    // The real gate, its render log silenced, as a node.
    static std::shared_ptr<AVAudioUnit> gateNode()
    {
        auto unit =
            YOX_Gate_Extension_AudioUnit::create(YOX_Gate_Extension_AudioUnit::kComponentDescription, 0);
        unit->parameterTree()->parameterWithAddress(kGateFinalLimiter)->setValue(1.0f);
        unit->adapter()->kernel().renderLog().setSink([](std::string_view) {});
        return std::make_shared<AVAudioUnit>(unit);
    }
    static std::shared_ptr<AVAudioUnit> passNode()
    {
        return std::make_shared<AVAudioUnit>(yoxtest::PassThroughUnit::create());
    }
    static std::shared_ptr<const AVAudioFile> drawFile(std::mt19937& random)
    {
        return draw(random, 2) ? stereo_ : mono_;
    }

    // One edit of the first player's way to the mixer: direct, through the pass-through unit (now
    // and then a fresh one), through the gate (attached and detached in turn), cut; formats drawn.
    // The thread that calls this owns `pass`.
    void editChain(std::mt19937& random)
    {
        switch (draw(random, 7))
        {
        case 0:
            engine->connect(first, mixer, drawFormat(random));
            break;
        case 1:
            engine->connect(first, pass, drawFormat(random));
            engine->connect(pass, mixer, drawFormat(random));
            break;
        case 2:
            if (engine->attachNode(gate))
            {
                const std::shared_ptr<AVAudioNode> source =
                    draw(random, 2) ? std::shared_ptr<AVAudioNode>(first) : pass;
                engine->connect(source, gate, drawFormat(random));
                engine->connect(gate, mixer, drawFormat(random));
            }
            else
                engine->detachNode(gate);
            break;
        case 3:
            engine->detachNode(pass);
            pass = passNode();
            engine->attachNode(pass);
            engine->connect(first, pass, drawFormat(random));
            engine->connect(pass, mixer, std::nullopt);
            break;
        case 4:
            if (draw(random, 2))
                engine->disconnectNodeInput(mixer);
            else
                engine->disconnectNodeOutput(pass);
            break;
        case 5:
            engine->prepare();
            break;
        default:
            ledger.fill(first, drawFile(random), 3);
            first->play();
            break;
        }
    }

    // One edit of the second player: attached, connected to the mixer or the gate, fed, played,
    // paused, stopped, detached.
    void editSecond(std::mt19937& random)
    {
        switch (draw(random, 6))
        {
        case 0:
            engine->attachNode(second);
            engine->connect(second, mixer, drawFormat(random));
            break;
        case 1:
            engine->connect(second, draw(random, 2) ? mixer : std::shared_ptr<AVAudioNode>(gate),
                            drawFormat(random));
            break;
        case 2:
            engine->detachNode(second);
            break;
        case 3:
            ledger.fill(second, drawFile(random), 2);
            second->play();
            break;
        case 4:
            second->pause();
            break;
        default:
            second->stop();
            break;
        }
    }

    // Sends the first player through the pass-through unit to the mixer, then plays a full queue
    // and waits (bounded, for a hang only) until the device has heard it in two render calls and
    // the engine's completion thread has run the completion of a file played to its end. Nothing
    // else reaches the mixer and the player was stopped, so every audible call from here on plays
    // the queue; its 16 files outlast two of the longest render calls, and each frame of the file
    // is audible (see SetUpTestSuite), so at least three calls hear it.
    void expectTheGraphPlays()
    {
        engine->disconnectNodeInput(mixer);
        engine->detachNode(gate);
        const AVAudioFormat stereo(48000.0, 2);
        ASSERT_TRUE(engine->connect(first, pass, stereo));
        ASSERT_TRUE(engine->connect(pass, mixer, stereo));
        first->stop();
        const uint64_t before = device->audible();
        const uint64_t endedBefore = ledger.playedToTheEnd();
        ledger.fill(first, stereo_, AVAudioPlayerNode::kMaximumScheduled);
        first->play();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((device->audible() < before + 2 || ledger.playedToTheEnd() == endedBefore) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GE(device->audible(), before + 2) << "the player is heard through the graph after the edits";
        EXPECT_GT(ledger.playedToTheEnd(), endedBefore)
            << "a file played to its end on the completion thread";
    }

    static inline yoxtest::TempFolder* folder_ = nullptr;
    static inline std::shared_ptr<const AVAudioFile> stereo_, mono_;

    yoxtest::ManualClockScope clock; // the test's thread is the main thread
    yoxtest::ConsoleCapture console;
    CompletionLedger ledger; // outlives the players, whose completions count on it
    std::shared_ptr<ThreadedDevice> device = std::make_shared<ThreadedDevice>();
    std::shared_ptr<AVAudioEngine> engine = AVAudioEngine::make();
    std::shared_ptr<AVAudioMixerNode> mixer;
    std::shared_ptr<AVAudioPlayerNode> first = AVAudioPlayerNode::make();
    std::shared_ptr<AVAudioPlayerNode> second = AVAudioPlayerNode::make();
    std::shared_ptr<AVAudioUnit> pass = passNode();
    std::shared_ptr<AVAudioUnit> gate = gateNode();
};

TEST_F(EngineThreads, GraphEditsOnTwoThreadsWhileTheDeviceRendersKeepEveryFrameWrittenAndFinite)
{
    engine->connect(first, mixer, std::nullopt);
    ledger.fill(first, stereo_, 3);
    first->play();
    ASSERT_TRUE(engine->start());

    const uint64_t rendersBefore = device->renders();
    const int edits = rounds(30000, 3000);
    onControlThreads(2,
                     [&](int index, std::mt19937& random)
                     {
                         for (int i = 0; i < edits; ++i)
                             index == 0 ? editChain(random) : editSecond(random);
                     });
    EXPECT_GT(device->renders(), rendersBefore) << "the device rendered while the graph changed";
    expectTheGraphPlays();
    finish();

    EXPECT_EQ(device->faults(), 0u)
        << "render calls with a frame unwritten, not finite, or written past the end";
    EXPECT_EQ(ledger.firstFault(), "");
    EXPECT_GT(ledger.accepted(), 0u);
}

TEST_F(EngineThreads, TwoThreadsSchedulingPlayingPausingAndStoppingBothPlayersRunEachCompletionExactlyOnce)
{
    engine->attachNode(second);
    engine->connect(first, mixer, AVAudioFormat(48000.0, 2));
    engine->connect(second, pass, AVAudioFormat(48000.0, 1));
    engine->connect(pass, mixer, std::nullopt);
    ledger.setLooping(true);
    ASSERT_TRUE(engine->start());

    // Each thread's mix of steps on a player drawn each time: the first leans to scheduling and
    // stopping, the second to playing, so that plays land right after the other thread's stops.
    enum class Step
    {
        schedule,
        play,
        pause,
        stop
    };
    static constexpr std::array<std::array<Step, 6>, 2> mixes{
        {{Step::schedule, Step::schedule, Step::stop, Step::stop, Step::pause, Step::play},
         {Step::play, Step::play, Step::play, Step::schedule, Step::stop, Step::pause}}};
    const int steps = rounds(200000, 8000);
    onControlThreads(2,
                     [&](int index, std::mt19937& random)
                     {
                         const auto& mix = mixes[static_cast<std::size_t>(index)];
                         for (int i = 0; i < steps; ++i)
                         {
                             const auto& player = draw(random, 2) ? first : second;
                             switch (
                                 mix[static_cast<std::size_t>(draw(random, static_cast<int>(mix.size())))])
                             {
                             case Step::schedule:
                                 // Now and then more than the queue holds: the rest is refused.
                                 for (int n = draw(random, 8) == 0 ? 20 : 1 + draw(random, 3); n > 0; --n)
                                     ledger.schedule(player, drawFile(random));
                                 break;
                             case Step::play:
                                 player->play();
                                 break;
                             case Step::pause:
                                 player->pause();
                                 break;
                             case Step::stop:
                                 player->stop();
                                 break;
                             }
                         }
                     });
    // Whether the race filled a queue or let a file play to its end depends on how the threads ran
    // (and the ledger's tickets may run out during a long race). This last round does both for
    // certain, with a count of its own: the first player is filled until it refuses a file, then
    // its files play to their ends with nobody stopping them.
    ledger.setLooping(false);
    first->stop();
    std::atomic<int> lastCalls{0}, lastEnded{0};
    const auto countLast = [&]
    {
        lastCalls.fetch_add(1);
        lastEnded.fetch_add(tControlThread ? 0 : 1);
    };
    int lastAccepted = 0;
    while (first->scheduleFile(stereo_, std::nullopt, countLast))
        ++lastAccepted;
    first->play();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60); // a hang only
    while (lastEnded.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    finish();

    EXPECT_EQ(device->faults(), 0u)
        << "render calls with a frame unwritten, not finite, or written past the end";
    EXPECT_EQ(ledger.firstFault(), "");
    EXPECT_GT(lastAccepted, 0) << "the queue took files until it was full";
    EXPECT_EQ(lastCalls.load(), lastAccepted) << "each completion of the last round ran once";
    EXPECT_GT(lastEnded.load(), 0) << "files are played to their ends on the completion thread";
}

TEST_F(EngineThreads, StartStopAndPauseCyclesOnOneThreadWhileAnotherEditsTheGraphAndPlays)
{
    engine->connect(first, pass, std::nullopt);
    engine->connect(pass, mixer, std::nullopt);
    ledger.setLooping(true);
    ledger.fill(first, stereo_, 3);
    first->play();

    const int cycles = rounds(600, 150);
    std::atomic<bool> cycling{true};
    std::atomic<int> cycleFaults{0};
    onControlThreads(2,
                     [&](int index, std::mt19937& random)
                     {
                         if (index == 1)
                         {
                             while (cycling.load())
                                 draw(random, 3) ? editChain(random) : editSecond(random);
                             return;
                         }
                         for (int i = 0; i < cycles; ++i)
                         {
                             if (!engine->start() || !engine->isRunning())
                                 cycleFaults.fetch_add(1);
                             // Until the device has rendered in this cycle (bounded, for a hang only).
                             const uint64_t before = device->renders();
                             const auto deadline =
                                 std::chrono::steady_clock::now() + std::chrono::seconds(30);
                             while (device->renders() < before + 1 + static_cast<uint64_t>(draw(random, 4)) &&
                                    std::chrono::steady_clock::now() < deadline)
                                 std::this_thread::yield();
                             i % 2 ? engine->pause() : engine->stop();
                             if (engine->isRunning())
                                 cycleFaults.fetch_add(1);
                         }
                         cycling.store(false);
                     });
    EXPECT_EQ(cycleFaults.load(), 0) << "a start that failed, or a running state that did not follow";
    ASSERT_TRUE(engine->start());
    expectTheGraphPlays();
    finish();

    EXPECT_EQ(device->faults(), 0u)
        << "render calls with a frame unwritten, not finite, or written past the end";
    EXPECT_EQ(ledger.firstFault(), "");
    EXPECT_GT(ledger.playedToTheEnd(), 0u);
}

TEST_F(EngineThreads, AStopAndAGraphEditIssuedWhileARenderCallIsHeldFreeAndReformatNothingUnderIt)
{
    const auto unit = yoxtest::PassThroughUnit::create();
    RenderHold holding(unit);
    const auto node = std::make_shared<AVAudioUnit>(unit);
    engine->attachNode(node);
    const AVAudioFormat stereo(48000.0, 2);
    ASSERT_TRUE(engine->connect(first, node, stereo));
    ASSERT_TRUE(engine->connect(node, mixer, stereo));
    // A full queue outlasts two of the longest render calls, and every frame of it is audible: at
    // least three calls hear it.
    ledger.fill(first, stereo_, AVAudioPlayerNode::kMaximumScheduled);
    first->play();
    ASSERT_TRUE(engine->start());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60); // a hang only
    while (device->audible() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_GE(device->audible(), 2u);

    holding.hold();
    while (!holding.held() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(holding.held());
    const uint64_t rendersHeld = device->renders();
    // While the call is held: the player is stopped (its queued files dropped and their
    // completions run) and the unit is taken out of the graph and put back with another format.
    std::atomic<bool> stopped{false}, edited{false};
    std::thread stopper(
        [&]
        {
            tControlThread = true;
            first->stop();
            stopped.store(true);
        });
    std::thread editor(
        [&]
        {
            tControlThread = true;
            engine->detachNode(node);
            engine->attachNode(node);
            engine->connect(first, node, AVAudioFormat(48000.0, 1));
            engine->connect(node, mixer, std::nullopt);
            edited.store(true);
        });
    // Until the edit has waited past its report time (its line is out).
    const std::string line = "AVAudioEngine is waiting for a render call that has run for over 500 ms.\n";
    while (console.text().find(line) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(holding.held());
    EXPECT_EQ(device->renders(), rendersHeld);
    EXPECT_FALSE(edited.load()) << "the graph edit waits for the held call";
    EXPECT_EQ(unit->changesWhileRendering.load(), 0) << "nothing re-formatted under the held call";
    holding.release();
    stopper.join();
    editor.join();
    EXPECT_TRUE(stopped.load() && edited.load());

    // The graph plays again through the re-formatted unit. The player was stopped and nothing else
    // reaches the mixer, so every audible call from here on plays the new queue (at least three).
    const uint64_t audibleBefore = device->audible();
    ledger.fill(first, stereo_, AVAudioPlayerNode::kMaximumScheduled);
    first->play();
    while (device->audible() < audibleBefore + 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_GE(device->audible(), audibleBefore + 2);
    finish();

    EXPECT_EQ(unit->changesWhileRendering.load(), 0);
    EXPECT_EQ(device->faults(), 0u);
    EXPECT_EQ(ledger.firstFault(), "") << "every completion ran exactly once";
    const std::string text = console.text();
    const auto at = text.find(line);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "one line per wait";
}

} // namespace
