// The demonstration loops as the gate needs them: exact whole-bar lengths, loud hits well above a
// steady floor, peaks under -1 dBFS, no step where the loop joins, and the same bytes every run.

#include "DemoLoopSynth.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{

using namespace demoloops;

// Reads the whole file into memory; a path that cannot be opened gives an empty vector, which then
// fails the size and equality checks below.
std::vector<char> bytesOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// RMS of each 10 ms block, both channels together.
std::vector<double> blockLevelsDb(const DemoLoop& loop)
{
    // Ten milliseconds of frames, e.g. 480 frames if the rate were 48000.
    constexpr std::size_t block = kSampleRate / 100;
    std::vector<double> levels;
    // Only whole blocks are measured; a shorter tail at the end of the loop is left out.
    for (std::size_t start = 0; start + block <= loop.left.size(); start += block)
    {
        double power = 0.0;
        for (std::size_t i = start; i < start + block; ++i)
            power += loop.left[i] * loop.left[i] + loop.right[i] * loop.right[i];
        // Mean square over both channels of the block, in dB; the 1e-30 keeps a silent block
        // finite (about -300 dB) instead of taking the log of zero.
        levels.push_back(10.0 * std::log10(power / (2.0 * block) + 1e-30));
    }
    // Sorted quietest first, so callers read percentiles by index: back() is the loudest block.
    std::sort(levels.begin(), levels.end());
    return levels;
}

TEST(DemoLoopSynth, TheWavStageIsByteForByteTheSameOnEveryRun)
{
    yoxtest::TempFolder folder;
    for (int number : {1, 12, 23, 34, 45, 56, 67, 78})
    {
        SCOPED_TRACE(number);
        // The loop is made afresh for each file, so both the synthesis and the writer must repeat
        // themselves exactly for the two files to match.
        ASSERT_TRUE(writeWav(makeDemoLoop(number), (folder.path() / "a.wav").string()));
        ASSERT_TRUE(writeWav(makeDemoLoop(number), (folder.path() / "b.wav").string()));
        const auto first = bytesOf(folder.path() / "a.wav");
        // A 44-byte header plus 8 bytes for every frame.
        EXPECT_EQ(first.size(), 44u + static_cast<std::size_t>(makeDemoLoop(number).frames) * 8u);
        // == inside EXPECT_TRUE, so a mismatch reports failure without printing both byte vectors.
        EXPECT_TRUE(first == bytesOf(folder.path() / "b.wav"));
    }
}

TEST(DemoLoopSynth, EveryLoopIsTwoWholeBarsWithHitsFarAboveItsFloorAndNoClickAtTheSeam)
{
    for (int number = 1; number <= kLoopCount; ++number)
    {
        SCOPED_TRACE(number);
        const auto loop = makeDemoLoop(number);
        // Eight beats, each a whole number of frames: at 120 bpm, 2880000 / 120 = 24000, so 192000
        // frames. The division truncates before the multiply, so the length is always a multiple
        // of 8.
        ASSERT_EQ(loop.frames, 8 * (2880000 / loop.beatsPerMinute));
        ASSERT_EQ(demoLoopFrames(number), loop.frames);
        ASSERT_EQ(loop.left.size(), static_cast<std::size_t>(loop.frames));
        ASSERT_EQ(loop.right.size(), static_cast<std::size_t>(loop.frames));

        // Steps are taken within each channel only (i > 0 restarts per channel), so the jump from
        // the end of left to the start of right is never counted.
        double peak = 0.0, sum = 0.0;
        std::vector<double> steps;
        for (const auto* channel : {&loop.left, &loop.right})
        {
            for (std::size_t i = 0; i < channel->size(); ++i)
            {
                peak = std::max(peak, std::abs(double((*channel)[i])));
                sum += (*channel)[i];
                if (i > 0)
                    steps.push_back(std::abs((*channel)[i] - (*channel)[i - 1]));
            }
        }
        EXPECT_LE(20.0 * std::log10(peak), -1.0);
        // Mean of every sample of both channels.
        EXPECT_LT(std::abs(sum / (2.0 * loop.frames)), 1e-3) << "DC offset";

        const auto levels = blockLevelsDb(loop);
        const double loud = levels.back();
        // The block at the 10th percentile stands for the floor between hits; with 400 blocks that
        // is index 40.
        const double gaps = levels[levels.size() / 10];
        EXPECT_GE(loud - gaps, 30.0) << "hits " << loud << " dB, gaps " << gaps << " dB";

        std::sort(steps.begin(), steps.end());
        // The 99.9th-percentile step; the seam, from the last sample back to the first, may be no
        // larger than the biggest steps found inside the loop.
        const double usualStep = steps[steps.size() * 999 / 1000];
        for (const auto* channel : {&loop.left, &loop.right})
            EXPECT_LE(std::abs(channel->front() - channel->back()), usualStep) << "step at the seam";
    }
}

TEST(DemoLoopSynth, NumbersOutsideTheRangeGiveNoLoop)
{
    // Zero, a negative number and one past the shipped range.
    for (int number : {0, -1, 81})
    {
        EXPECT_EQ(makeDemoLoop(number).frames, 0) << number;
        EXPECT_EQ(demoLoopFrames(number), 0) << number;
    }
}

} // namespace
