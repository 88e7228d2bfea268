/*
 * Checks RenderLog. print writes a line to the sink at once, after first writing any lines still
 * waiting. post only queues a line in a fixed ring, which drain empties and counts. A full ring
 * keeps its oldest lines and counts the rest as dropped; when it has a report format, the next
 * drain adds one report line for that loss. startDraining runs drain from a timer on the main run
 * loop until stopDraining, which drains one last time.
 */
#include "platform/audio/RenderLog.h"

#include "tests/support/ConsoleCapture.h"
#include "tests/support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::RenderLog;
using yoxtest::ConsoleCapture;

namespace
{

constexpr const char* kLine = "line %.0f of %.0f";

// Swaps the console sink for one that appends to lines. The lambda holds lines by reference, so
// the vector must outlive every line the returned log emits. A null dropReport means no report
// line is ever added.
std::shared_ptr<RenderLog> collecting(std::vector<std::string>& lines, const char* dropReport = nullptr)
{
    auto log = RenderLog::make(dropReport);
    log->setSink([&lines](std::string_view line) { lines.emplace_back(line); });
    return log;
}

} // namespace

TEST(RenderLog, LinesGoToTheConsoleOneLineEach)
{
    ConsoleCapture console;
    auto log = RenderLog::make();
    log->print("unit received parameter : address:%.0f, value:%f", 3.0, 0.5);
    log->post("PeakLimiter: from %.0f to %.0f.", 512.0, -100000.0);
    EXPECT_EQ(console.text(), "unit received parameter : address:3, value:0.500000\n");
    // drain returns only the count of posted lines it wrote: here 1, though the console already
    // held the printed line.
    EXPECT_EQ(log->drain(), 1u);
    EXPECT_EQ(console.text(), "unit received parameter : address:3, value:0.500000\n"
                              "PeakLimiter: from 512 to -100000.\n");
}

TEST(RenderLog, PostedLinesWaitForADrainAndAPrintedLineComesAfterThem)
{
    std::vector<std::string> lines;
    auto log = collecting(lines);
    log->post(kLine, 1, 4);
    log->post(kLine, 2, 4);
    EXPECT_TRUE(lines.empty());

    log->print(kLine, 3, 4); // a control-thread line first prints what is waiting
    log->post(kLine, 4, 4);
    EXPECT_EQ(log->drain(), 1u);
    EXPECT_EQ(log->drain(), 0u);
    EXPECT_EQ(lines, (std::vector<std::string>{"line 1 of 4", "line 2 of 4", "line 3 of 4", "line 4 of 4"}));
}

TEST(RenderLog, AFullRingCountsWhatItDropsAndTheDrainReportsEachLossOnce)
{
    // The test takes kCapacity - 1 lines as the most the ring holds at once.
    constexpr std::size_t kRoom = RenderLog::kCapacity - 1;
    for (const char* report : {static_cast<const char*>(nullptr), "%.0f lines were dropped."})
    {
        SCOPED_TRACE(report == nullptr ? "without a report" : "with a report");
        std::vector<std::string> lines;
        auto log = collecting(lines, report);
        // Ten lines too many: the first kRoom stay, and lines kRoom to kRoom + 9 are dropped.
        for (std::size_t i = 0; i < kRoom + 10; ++i)
            log->post(kLine, static_cast<double>(i), 0);
        EXPECT_EQ(log->drain(), kRoom);
        EXPECT_EQ(log->dropped(), 10u);
        // A report line follows the kept lines but is not part of drain's count, which stays
        // kRoom.
        ASSERT_EQ(lines.size(), report ? kRoom + 1 : kRoom);
        EXPECT_EQ(lines.front(), "line 0 of 0");
        EXPECT_EQ(lines[kRoom - 1], "line " + std::to_string(kRoom - 1) + " of 0") << "the oldest are kept";
        if (report)
        {
            EXPECT_EQ(lines.back(), "10 lines were dropped.");
        }

        lines.clear();
        EXPECT_EQ(log->drain(), 0u);
        EXPECT_TRUE(lines.empty()) << "a loss is reported once";

        for (std::size_t i = 0; i < kRoom + 3; ++i)
            log->post(kLine, 0, 0);
        log->drain();
        // dropped() keeps a running total, 10 + 3 = 13, while the report names only the 3 lost
        // since the previous report.
        EXPECT_EQ(log->dropped(), 13u);
        EXPECT_EQ(lines.back(), report ? "3 lines were dropped." : "line 0 of 0")
            << "the count since the last";
    }
}

TEST(RenderLog, WhileDrainingTheMainRunLoopPrintsTheLinesAndStoppingDrainsOnceMore)
{
    yoxtest::ManualClockScope clock;
    std::vector<std::string> lines;
    auto log = collecting(lines);
    log->startDraining(0.1);
    clock.drain(); // the timer is made on the main run loop
    log->post(kLine, 1, 2);
    // At half of the 0.1 s interval nothing has drained; the second 0.05 s reaches the first tick.
    clock.advanceBy(0.05);
    EXPECT_TRUE(lines.empty());
    clock.advanceBy(0.05);
    EXPECT_EQ(lines, std::vector<std::string>{"line 1 of 2"});

    log->post(kLine, 2, 2);
    log->stopDraining();
    // The final drain that stopDraining asks for runs on the main run loop, so it needs this drain
    // of the clock.
    clock.drain();
    EXPECT_EQ(lines, (std::vector<std::string>{"line 1 of 2", "line 2 of 2"})) << "the last drain";
    log->post(kLine, 3, 2);
    clock.advanceBy(1.0);
    EXPECT_EQ(lines.size(), 2u) << "no timer after stopping";
}
