// The engine's render path allocates and frees nothing: player node -> audio unit -> main mixer
// rendered across file ends, at every block size around the engine's 4096-frame buffers, and
// right after graph edits, with every allocation of the render thread counted.

#define YOX_COUNT_GLOBAL_NEW
#define YOX_COUNT_MALLOC
#include "tests/support/AllocationCounter.h"

#include "tests/support/EncodedFixture.h"
#include "tests/support/PassThroughUnit.h"
#include "tests/support/TempFolder.h"

#include "platform/audio/AVAudioEngine.h"
#include "platform/audio/AVAudioUnit.h"
#include "platform/engine/AVAudioPlayerNode.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using namespace platform;

// A device whose render calls the test makes itself, with buffers made beforehand.
class CountingDevice : public AudioDevice
{
public:
    // The device reports 48 kHz stereo, which matches the two channel buffers that renderCounted
    // hands to the renderer.
    AVAudioFormat format() const override { return AVAudioFormat(48000.0, 2); }
    bool start(AudioDeviceRenderer& renderer, std::string&) override
    {
        // The renderer is kept so that renderCounted can drive render calls itself. Because stop
        // clears it, renderCounted is only usable between the engine's start and stop.
        renderer_ = &renderer;
        return true;
    }
    void stop() override { renderer_ = nullptr; }
    // Returning true means completion callbacks arrive only through deliverCompletions, which
    // renderCounted calls after the counting has ended.
    bool deliversCompletions() const override { return true; }

    // Allocations plus frees on this thread during the render call alone.
    uint64_t renderCounted(AUAudioFrameCount frames)
    {
        // Both buffers hold 10000 frames, so every block size the tests use fits without growing
        // them. The largest is 9000.
        float* channels[2] = {left_.data(), right_.data()};
        yoxtest::ArmedAllocationScope counted;
        {
            // The thread is armed only around renderDevice, and that scope closes before the
            // counts are read, so nothing outside the render call is counted.
            yoxtest::ArmedThreadScope armed;
            renderer_->renderDevice(frames, channels, 2);
        }
        // Allocations and frees are summed, so the result is zero only when the call did neither.
        const uint64_t found = counted.allocations() + counted.frees();
        renderer_->deliverCompletions(); // completions may allocate: not the render thread's work
        return found;
    }

private:
    AudioDeviceRenderer* renderer_ = nullptr;
    std::vector<float> left_ = std::vector<float>(10000), right_ = std::vector<float>(10000);
};

TEST(EngineRealtime, RenderingAllocatesAndFreesNothingAcrossFileEndsBlockSizesAndGraphEdits)
{
    // A zero count here would mean the hooks are not installed, and every zero check below would
    // then pass without meaning anything.
    ASSERT_GT(yoxtest::AllocationCounter::count(), 0u) << "the counter counts";
    yoxtest::TempFolder folder;
    const auto fixture = yoxtest::encodeFixture(folder.path(), 1, 3000, "alac", true);
    const auto file = AVAudioFile::open(Url::fileURL(fixture.path.string()));
    ASSERT_TRUE(file);

    const auto device = std::make_shared<CountingDevice>();
    const auto engine = AVAudioEngine::make();
    engine->setOutputDevice(device);
    const auto player = AVAudioPlayerNode::make();
    const auto unit =
        std::make_shared<AVAudioUnit>(yoxtest::PassThroughUnit::create(std::vector<NSInteger>{2, 2}));
    engine->attachNode(player);
    engine->attachNode(unit);
    engine->connect(player, unit, file->processingFormat());
    engine->connect(unit, engine->mainMixerNode(), std::nullopt);
    ASSERT_TRUE(engine->start());
    int completions = 0;
    // Eight scheduled copies of the file let the renders below cross several file ends.
    for (int i = 0; i < 8; ++i)
        player->scheduleFile(file, std::nullopt, [&] { ++completions; });
    player->play();

    // The block sizes 4095, 4096 and 4097 straddle the engine's buffer size, and 9000 spans more
    // than two buffers. Together the blocks render 21865 frames.
    for (AUAudioFrameCount frames : {1u, 64u, 512u, 4095u, 4096u, 4097u, 9000u})
        EXPECT_EQ(device->renderCounted(frames), 0u) << frames << " frames";
    // Completions are counted only by deliverCompletions after each render, so this count shows
    // that the render calls passed file ends.
    EXPECT_GE(completions, 6) << "the renders crossed file ends";

    // Removing the mixer's input while the player plays is a graph edit, and the next render must
    // still neither allocate nor free.
    engine->disconnectNodeInput(engine->mainMixerNode());
    EXPECT_EQ(device->renderCounted(512), 0u) << "after an edit";
    engine->connect(unit, engine->mainMixerNode(), std::nullopt);
    EXPECT_EQ(device->renderCounted(512), 0u) << "after a reconnection";
    player->stop();
    EXPECT_EQ(device->renderCounted(512), 0u) << "stopped player";
    engine->stop();
}

TEST(EngineRealtime, PassesOfAFileShorterThanARenderCallJoinInsideTheCallWithoutAllocating)
{
    yoxtest::TempFolder folder;
    const auto path = yoxtest::encodeNeverSilent(folder.path(), "short.m4a", 3);
    const auto file = AVAudioFile::open(Url::fileURL(path.string()));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->length(), 3);

    const auto device = std::make_shared<CountingDevice>();
    const auto engine = AVAudioEngine::make();
    engine->setOutputDevice(device);
    const auto player = AVAudioPlayerNode::make();
    engine->attachNode(player);
    engine->connect(player, engine->mainMixerNode(), file->processingFormat());
    ASSERT_TRUE(engine->start());
    int completions = 0;
    // Four schedulings of the three-frame file are made, each passing 2000 as its last argument.
    for (int i = 0; i < 4; ++i)
        player->scheduleFile(
            file, std::nullopt, [&] { ++completions; }, 2000);
    player->play();

    for (AUAudioFrameCount frames : {1u, 64u, 4096u, 4097u, 9000u})
        EXPECT_EQ(device->renderCounted(frames), 0u) << frames << " frames";
    // Exactly two completions are expected over these renders, no more.
    EXPECT_EQ(completions, 2) << "the renders crossed passes and scheduled files";
    player->stop();
    engine->stop();
}

} // namespace
