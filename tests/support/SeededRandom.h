#pragma once
// The random source of randomised tests: a 64-bit Mersenne twister whose seed is printed, so a
// failing case replays. The seed is the test's own fixed one, or YOX_STRESS_SEED from the
// environment when set (`make stress` sets a fresh one on every run). One thread.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace yoxtest
{

class SeededRandom
{
public:
    explicit SeededRandom(std::uint64_t fixedSeed) : seed_(chooseSeed(fixedSeed)), engine_(seed_)
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::printf("[ seed     ] %s.%s: YOX_STRESS_SEED=%llu\n", test ? test->test_suite_name() : "-",
                    test ? test->name() : "-", static_cast<unsigned long long>(seed_));
        std::fflush(stdout);
        if (test != nullptr)
            ::testing::Test::RecordProperty("seed", std::to_string(seed_));
    }

    std::uint64_t seed() const { return seed_; }
    std::mt19937_64& engine() { return engine_; }

    // Uniform in [low, high].
    std::int64_t between(std::int64_t low, std::int64_t high)
    {
        return std::uniform_int_distribution<std::int64_t>(low, high)(engine_);
    }
    // Uniform in [low, high).
    double uniform(double low = 0.0, double high = 1.0)
    {
        return std::uniform_real_distribution<double>(low, high)(engine_);
    }
    bool chance(double probability) { return uniform() < probability; }

private:
    static std::uint64_t chooseSeed(std::uint64_t fixedSeed)
    {
        const char* text = std::getenv("YOX_STRESS_SEED");
        if (text == nullptr || *text == '\0')
            return fixedSeed;
        return std::strtoull(text, nullptr, 0);
    }

    std::uint64_t seed_;
    std::mt19937_64 engine_;
};

} // namespace yoxtest
