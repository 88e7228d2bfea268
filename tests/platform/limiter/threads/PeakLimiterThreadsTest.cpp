// The peak limiter unit rendering on one thread while another sets its parameters, asks for resets
// and reads its properties: the values meet only in relaxed atomics (run under ThreadSanitizer).
#include "platform/audio/PeakLimiterUnit.h"

#include "tests/support/SignalGenerator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace platform;

// The renderer runs 2000 blocks of 256 frames with contiguous sample times and stops at the first
// error, so rendered reaches 2000 only if every call succeeded. rendered is read after join, which
// orders it with the render thread.
TEST(PeakLimiterThreads, ParametersAndResetsFromAControlThreadMeetTheRenderThreadSafely)
{
    auto unit = PeakLimiterUnit::make();
    ASSERT_TRUE(unit->allocateRenderResources());
    const AUInternalRenderBlock render = unit->renderBlock();
    const std::vector<float> signal = yoxtest::SignalGenerator::noise(4096, 12, 6.0f);
    // Copies the same block of noise into both channels, whatever the sample time.
    AURenderPullInputBlock pull(
        [&signal](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames, NSInteger,
                  AudioBufferList* list)
        {
            for (uint32_t c = 0; c < 2; ++c)
                std::memcpy(list->mBuffers[c].mData, signal.data(), frames * sizeof(float));
            return noErr;
        });

    std::atomic<bool> done{false};
    int rendered = 0;
    std::thread renderer(
        [&]
        {
            std::vector<float> left(256), right(256);
            AudioBufferList out;
            out.mNumberBuffers = 2;
            out.mBuffers[0] = {1, 256 * 4, left.data()};
            out.mBuffers[1] = {1, 256 * 4, right.data()};
            AudioUnitRenderActionFlags flags = 0;
            for (int block = 0; block < 2000; ++block)
            {
                const AudioTimeStamp ts{256.0 * block};
                if (render(&flags, &ts, 256, 0, &out, nullptr, pull) != noErr)
                    break;
                ++rendered;
            }
            done = true;
        });

    AudioUnit handle = unit->parameterHandle();
    // Runs until the renderer finishes. i % 3 cycles through the three parameter ids with values
    // from 0 to 0.049, some below a parameter's clamped minimum. Every seventh pass resets and
    // every eleventh bypasses, so each kind of control call overlaps rendering.
    for (int i = 0; !done; ++i)
    {
        AudioUnitSetParameter(handle, i % 3, 0, 0, static_cast<float>(i % 50) * 0.001f, 0);
        if (i % 7 == 0)
            unit->reset();
        (void)unit->latency();
        unit->setShouldBypassEffect(i % 11 == 0);
        std::this_thread::yield();
    }
    renderer.join();
    EXPECT_EQ(rendered, 2000);
}
