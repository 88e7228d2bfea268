/*
 * Tests MidSideSplitter, which turns a left/right pair into mid and side rows that it keeps, and
 * mixes those rows back into caller buffers. split fills the rows from the inputs; mix reads
 * whatever the last split, clear, init or reset left in them, so mix is only meaningful after one
 * of those. Both stop at 4096 frames and do nothing for counts of zero or less. clear, init and
 * reset each zero both rows.
 */
#include "kernel/dsp/MidSideSplitter.h"

#include "tests/support/SignalGenerator.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

TEST(MidSideSplitterTest, SplitsIntoHalfSumAndHalfDifference)
{
    struct Case
    {
        float left, right, mid, side;
    };
    // Mid is half the sum and side half the difference: 0.5/0 gives 0.25/0.25, -0.75/0.25 gives
    // -0.25/-0.5. All values are exact in binary, so exact equality is expected in both
    // directions.
    const Case cases[] = {
        {1.f, 1.f, 1.f, 0.f},       {1.f, -1.f, 0.f, 1.f},          {0.5f, 0.f, 0.25f, 0.25f},
        {0.f, 0.5f, 0.25f, -0.25f}, {-0.75f, 0.25f, -0.25f, -0.5f},
    };
    auto splitter = std::make_unique<MidSideSplitter>();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.left << ", " << c.right);
        splitter->split(&c.left, &c.right, 1);
        EXPECT_EQ(splitter->getMid()[0], c.mid);
        EXPECT_EQ(splitter->getSide()[0], c.side);
        // Prefilled with 9 so that the test sees mix overwrite the buffers with the pair rebuilt
        // from this case's split.
        float left = 9.f;
        float right = 9.f;
        splitter->mix(&left, &right, 1);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
    }
}

TEST(MidSideSplitterTest, SplitThenMixRestoresThePairWithinRounding)
{
    const auto left = yoxtest::SignalGenerator::noise(4096, 1);
    const auto right = yoxtest::SignalGenerator::noise(4096, 2);
    auto splitter = std::make_unique<MidSideSplitter>();
    splitter->split(left.data(), right.data(), 4096);
    std::vector<float> outLeft(4096), outRight(4096);
    splitter->mix(outLeft.data(), outRight.data(), 4096);
    for (std::size_t i = 0; i < 4096; ++i)
    {
        // 1.2e-7 is about one float step near 1; halving and then adding or subtracting can round
        // by that much.
        ASSERT_NEAR(outLeft[i], left[i], 1.2e-7f) << i;
        ASSERT_NEAR(outRight[i], right[i], 1.2e-7f) << i;
    }
}

TEST(MidSideSplitterTest, SplitAndMixStopAfter4096Frames)
{
    constexpr std::size_t kLong = 5000;
    const auto left = yoxtest::SignalGenerator::noise(kLong, 3);
    const auto right = yoxtest::SignalGenerator::noise(kLong, 4);
    auto splitter = std::make_unique<MidSideSplitter>();
    splitter->split(left.data(), right.data(), kLong);
    // Frame 4095 is still filled when the call asks for 5000.
    EXPECT_EQ(splitter->getMid()[4095], (left[4095] + right[4095]) * 0.5f);

    std::vector<float> outLeft(kLong, 7.f), outRight(kLong, 7.f);
    splitter->mix(outLeft.data(), outRight.data(), kLong);
    // Frames below 4096 are written and frames from 4096 on keep their fill of 7.
    EXPECT_NE(outLeft[4095], 7.f);
    for (std::size_t i = 4096; i < kLong; ++i)
    {
        ASSERT_EQ(outLeft[i], 7.f) << i;
        ASSERT_EQ(outRight[i], 7.f) << i;
    }
}

TEST(MidSideSplitterTest, CountsOfZeroOrLessTouchNothing)
{
    auto splitter = std::make_unique<MidSideSplitter>();
    const float one = 1.f;
    // The count is signed; negative counts, like 0, must not write anything. A fresh splitter's
    // mid row reads 0 at frame 0, and it must stay so.
    for (std::int64_t count : {0, -1, -4096})
    {
        splitter->split(&one, &one, count);
        EXPECT_EQ(splitter->getMid()[0], 0.f);
        float left = 7.f, right = 7.f;
        splitter->mix(&left, &right, count);
        EXPECT_EQ(left, 7.f);
        EXPECT_EQ(right, 7.f);
    }
}

TEST(MidSideSplitterTest, ClearInitAndResetZeroBothRows)
{
    const auto left = yoxtest::SignalGenerator::noise(4096, 5);
    const auto right = yoxtest::SignalGenerator::noise(4096, 6);
    // Each of the three member functions runs on its own fresh splitter after a full split of
    // noise, so all 4096 frames of both rows are non-zero to begin with.
    for (void (MidSideSplitter::*wipe)() :
         {&MidSideSplitter::clear, &MidSideSplitter::init, &MidSideSplitter::reset})
    {
        auto splitter = std::make_unique<MidSideSplitter>();
        splitter->split(left.data(), right.data(), 4096);
        ((*splitter).*wipe)();
        for (std::size_t i = 0; i < 4096; ++i)
        {
            ASSERT_EQ(splitter->getMid()[i], 0.f);
            ASSERT_EQ(splitter->getSide()[i], 0.f);
        }
    }
}

} // namespace
