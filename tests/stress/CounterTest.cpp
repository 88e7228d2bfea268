// The harness's own allocation counter: an armed thread's heap calls are seen, so a figure of 0
// on the render path means something.

#include "StressFixture.h"

#include <cstdlib>
#include <memory>
#include <thread>

namespace
{

TEST(ArmedCounter, SeesNewAndDeleteOnTheArmedThreadOnly)
{
    const yoxtest::ArmedAllocationScope counted;
    {
        const yoxtest::ArmedThreadScope armed;
        auto value = std::make_unique<int>(7);
        EXPECT_EQ(*value, 7);
    }
    EXPECT_EQ(counted.allocations(), 1u);
    EXPECT_EQ(counted.frees(), 1u);
    // Another thread, not armed, allocates freely.
    std::thread([] { auto value = std::make_unique<int>(8); }).join();
    EXPECT_EQ(counted.allocations(), 1u);
}

TEST(ArmedCounter, SeesTheMallocFamilyOutsideTheSanitizers)
{
    if (yoxtest::kSanitized)
        GTEST_SKIP() << "the sanitizers keep their own malloc";
    const yoxtest::ArmedAllocationScope counted;
    {
        const yoxtest::ArmedThreadScope armed;
        void* volatile memory = std::malloc(32);
        memory = std::realloc(memory, 64);
        std::free(memory);
        void* volatile zeroed = std::calloc(4, 8);
        std::free(zeroed);
    }
    EXPECT_EQ(counted.allocations(), 3u);
    EXPECT_EQ(counted.frees(), 2u);
}

} // namespace
