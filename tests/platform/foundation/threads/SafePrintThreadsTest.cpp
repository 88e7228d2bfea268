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

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [t]
            {
                for (int i = 0; i < kLines; ++i)
                {
                    const std::string line = yoxtest::threadLine(t, i);
                    if (i % 2 == 0)
                    {
                        safeprint(line);
                    }
                    else
                    {
                        debugprint(line);
                    }
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(capture.text(), "");
    scope.drain();

    yoxtest::expectEachThreadsLinesInOrder(capture.text(), kThreads, kLines);
}

} // namespace
