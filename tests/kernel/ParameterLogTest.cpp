/*
 * Tests ParameterLog, which formats one line per parameter change. print writes its line at once,
 * while post only queues a line until drain or the next print passes the queued lines, in order,
 * to the sink given to setSink. The queue is bounded by kCapacity, and it counts the lines it
 * drops.
 */
#include "kernel/ParameterLog.h"
#include "tests/support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using yoxtest::ConsoleCapture;

TEST(ParameterLog, PrintsTheParameterLineToTheConsoleAtOnce)
{
    ConsoleCapture console;
    ParameterLog log;
    log.print(3, 0.5f);
    // The largest unsigned 64-bit address is printed in full, so the address is not narrowed on
    // the way to the text.
    log.print(18446744073709551615ull, -1.25f);
    EXPECT_EQ(console.text(), "unit received parameter : address:3, value:0.500000\n"
                              "unit received parameter : address:18446744073709551615, value:-1.250000\n");
}

TEST(ParameterLog, RenderThreadLinesWaitForADrainAndKeepTheirOrder)
{
    std::vector<std::string> lines;
    auto log = std::make_unique<ParameterLog>();
    log->setSink([&lines](std::string_view line) { lines.emplace_back(line); });
    log->post(1, 1.0f);
    log->post(2, 2.0f);
    EXPECT_TRUE(lines.empty());

    log->print(9, 0.25f); // a control-thread line first prints what is queued
    log->post(4, 4.0f);
    // Only the line posted after the print is still queued, so the first drain reports 1 and the
    // second finds nothing.
    EXPECT_EQ(log->drain(), 1u);
    EXPECT_EQ(log->drain(), 0u);
    EXPECT_EQ(lines, (std::vector<std::string>{"unit received parameter : address:1, value:1.000000\n",
                                               "unit received parameter : address:2, value:2.000000\n",
                                               "unit received parameter : address:9, value:0.250000\n",
                                               "unit received parameter : address:4, value:4.000000\n"}));
}

TEST(ParameterLog, AFullQueueCountsTheLinesItDrops)
{
    size_t printed = 0;
    auto log = std::make_unique<ParameterLog>();
    log->setSink([&printed](std::string_view) { ++printed; });
    const size_t attempts = ParameterLog::kCapacity + 10;
    for (size_t i = 0; i < attempts; ++i)
        log->post(i, 0.0f);
    // Of kCapacity + 10 posts only kCapacity - 1 fit in the queue; every post past that adds to
    // dropped, so dropped comes to 11.
    EXPECT_EQ(log->drain(), ParameterLog::kCapacity - 1);
    EXPECT_EQ(log->dropped(), attempts - (ParameterLog::kCapacity - 1));
    log->post(1, 0.0f);
    EXPECT_EQ(log->drain(), 1u) << "the queue is usable again after a drain";
    // kCapacity - 1 lines from the first drain plus the 1 line from the second.
    EXPECT_EQ(printed, ParameterLog::kCapacity);
}
