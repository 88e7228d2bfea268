/*
 * Checks that safeprint and debugprint, called from eight threads at once, print nothing until the
 * manual clock scope drains the queue, then print every line whole and in each thread's order.
 */
#include "Common/SafePrint.h"
#include "tests/platform/foundation/threads/SubmissionOrder.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{

TEST(SafePrintThreads, LinesFromManyThreadsPrintWholeAndInEachThreadsOrderAfterTheQueueDrains)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 250;
    yoxtest::ManualClockScope scope;
    yoxtest::ConsoleCapture capture;

    yoxtest::submitFromThreads(kThreads, kLines,
                               [](const std::string& line, int index)
                               {
                                   // Even line indexes go through safeprint and odd ones through
                                   // debugprint, so each thread alternates the two calls and one
                                   // order check covers both.
                                   if (index % 2 == 0)
                                   {
                                       safeprint(line);
                                   }
                                   else
                                   {
                                       debugprint(line);
                                   }
                               });
    EXPECT_EQ(capture.text(), "");
    scope.drain();

    yoxtest::expectEachThreadsLinesInOrder(capture.text(), kThreads, kLines);
}

} // namespace
