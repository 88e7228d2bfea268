/*
 * Checks the stored wavetables. Each of the kCount cycles must be finite and bipolar, with a mean
 * near zero and a peak near one. The sine must be close to, but not exactly, a mathematical sine,
 * and the triangle, sawtooth and square must have the harmonic amplitudes of their ideal shapes.
 * No two tables may match, and positions and numbers outside their ranges must give null. The
 * helper measures a single DFT bin, so ratios between bins give each harmonic's amplitude relative
 * to the fundamental.
 */
#include "kernel/dsp/Wavetables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>

namespace
{

constexpr int kSize = Wavetables::kSize;
constexpr double kPi = 3.14159265358979323846;

// Magnitude of harmonic n of a 4096-sample cycle (a single DFT bin).
double harmonic(const float* table, int n)
{
    std::complex<double> sum = 0.0;
    for (int i = 0; i < kSize; ++i)
    {
        // Summing each sample times e^(-2πi·n·k/N) over one cycle gives bin n. Its magnitude does
        // not depend on where the cycle starts, so only amplitudes are compared.
        sum += static_cast<double>(table[i]) * std::polar(1.0, -2.0 * kPi * n * i / kSize);
    }
    return std::abs(sum);
}

} // namespace

TEST(Wavetables, EveryTableIsOneFiniteBipolarCycleWithMeanNearZeroAndPeakNearOne)
{
    for (int position = 0; position < Wavetables::kCount; ++position)
    {
        SCOPED_TRACE(position);
        const float* table = Wavetables::table(position);
        ASSERT_NE(table, nullptr);
        double sum = 0.0;
        double peak = 0.0;
        // lowest and highest start at 0, so the checks below need at least one strictly negative
        // and one strictly positive entry.
        float lowest = 0.f;
        float highest = 0.f;
        for (int i = 0; i < kSize; ++i)
        {
            ASSERT_TRUE(std::isfinite(table[i])) << "entry " << i;
            sum += table[i];
            peak = std::fmax(peak, std::fabs(table[i]));
            lowest = std::fmin(lowest, table[i]);
            highest = std::fmax(highest, table[i]);
        }
        EXPECT_LT(std::fabs(sum / kSize), 0.01);
        EXPECT_GE(peak, 0.99);
        // The peak may overshoot one slightly, up to 1.006, but may not fall below 0.99.
        EXPECT_LE(peak, 1.006);
        EXPECT_LT(lowest, 0.f);
        EXPECT_GT(highest, 0.f);
    }
}

TEST(Wavetables, TheSineTableIsCloseToASineButNotExactlyOne)
{
    const float* table = Wavetables::table(Wavetables::kSine);
    double deviation = 0.0;
    for (int i = 0; i < kSize; ++i)
    {
        deviation = std::fmax(deviation, std::fabs(table[i] - std::sin(2.0 * kPi * i / kSize)));
    }
    EXPECT_LE(deviation, 0.013);
    // The lower bound requires the stored sine to differ measurably from an exact one.
    EXPECT_GT(deviation, 0.001);
}

TEST(Wavetables, TriangleSawtoothAndSquareFollowTheirHarmonicLaws)
{
    struct Case
    {
        const char* shape;
        int position;
        int harmonic;
        double ratioToFundamental;
    };
    // The triangle has only odd harmonics, at 1/n². The sawtooth has every harmonic, at 1/n. The
    // square has only odd harmonics, at 1/n. Saw harmonic 33 and square harmonic 21 check that the
    // upper partials keep their law too.
    const Case cases[] = {
        {"tri", Wavetables::kTri, 2, 0.0},       {"tri", Wavetables::kTri, 3, 1.0 / 9},
        {"tri", Wavetables::kTri, 5, 1.0 / 25},  {"tri", Wavetables::kTri, 7, 1.0 / 49},
        {"tri", Wavetables::kTri, 8, 0.0},       {"saw", Wavetables::kSaw, 2, 1.0 / 2},
        {"saw", Wavetables::kSaw, 3, 1.0 / 3},   {"saw", Wavetables::kSaw, 4, 1.0 / 4},
        {"saw", Wavetables::kSaw, 10, 1.0 / 10}, {"saw", Wavetables::kSaw, 33, 1.0 / 33},
        {"sqr", Wavetables::kSqr, 2, 0.0},       {"sqr", Wavetables::kSqr, 3, 1.0 / 3},
        {"sqr", Wavetables::kSqr, 5, 1.0 / 5},   {"sqr", Wavetables::kSqr, 6, 0.0},
        {"sqr", Wavetables::kSqr, 21, 1.0 / 21},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.shape) + " harmonic " + std::to_string(c.harmonic));
        const float* table = Wavetables::table(c.position);
        EXPECT_NEAR(harmonic(table, c.harmonic) / harmonic(table, 1), c.ratioToFundamental, 1e-4);
    }
}

TEST(Wavetables, NoTwoTablesAreTheSame)
{
    for (int a = 0; a < Wavetables::kCount; ++a)
    {
        for (int b = a + 1; b < Wavetables::kCount; ++b)
        {
            EXPECT_NE(std::memcmp(Wavetables::table(a), Wavetables::table(b), kSize * sizeof(float)), 0)
                << a << " and " << b;
        }
    }
}

TEST(Wavetables, PositionsAndNumbersOutsideTheirRangesGiveNoTable)
{
    struct Case
    {
        const char* call;
        const float* result;
    };
    // numbered(n) is table(n + 1) for n from 3 to 64, filling positions 4 to 65. So -1 and 66 are
    // outside the positions, and numbers below 3 or above 64 give null.
    const Case cases[] = {
        {"table(-1)", Wavetables::table(-1)},       {"table(66)", Wavetables::table(66)},
        {"numbered(2)", Wavetables::numbered(2)},   {"numbered(65)", Wavetables::numbered(65)},
        {"numbered(-3)", Wavetables::numbered(-3)},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.result, nullptr) << c.call;
    }
}

TEST(Wavetables, NumberedTablesFollowTheFourNamedOnesInOrder)
{
    EXPECT_EQ(Wavetables::numbered(3), Wavetables::table(4));
    EXPECT_EQ(Wavetables::numbered(64), Wavetables::table(65));
    EXPECT_EQ(Wavetables::table(Wavetables::kSaw), Wavetables::table(2));
}
