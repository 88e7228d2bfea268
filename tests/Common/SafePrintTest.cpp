/*
 * Tests that safeprint and debugprint queue a copy of their text on the main run loop, sharing one
 * queue in submission order. Each message prints with one newline added when the loop is drained.
 * The fixture swaps in a manual clock and captures console output.
 */
#include "Common/SafePrint.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class SafePrintTest : public ::testing::Test
{
protected:
    yoxtest::ManualClockScope scope;
    yoxtest::ConsoleCapture capture;
};

TEST_F(SafePrintTest, ACallFromTheMainThreadReturnsBeforeItsLinePrints)
{
    safeprint("queued");
    // Nothing prints until the loop runs, even for a call made on the main thread.
    EXPECT_EQ(capture.text(), "");
    scope.drain();
    EXPECT_EQ(capture.text(), "queued\n");
}

TEST_F(SafePrintTest, PrintsEachMessageUnchangedFollowedByOneNewline)
{
    struct Case
    {
        std::string message;
        std::string printed;
    };
    // An empty message prints a lone newline, an existing trailing newline is not merged, and an
    // embedded NUL is kept.
    const Case cases[] = {
        {"", "\n"},
        {"two\nlines", "two\nlines\n"},
        {"ends with newline\n", "ends with newline\n\n"},
        {std::string("nul\0inside", 10), std::string("nul\0inside\n", 11)},
        {"Yaound\u00E9", "Yaound\u00E9\n"},
    };
    for (const Case& c : cases)
    {
        capture.clear();
        safeprint(c.message);
        debugprint(c.message);
        scope.drain();
        // Each message appears twice, once from each function.
        EXPECT_EQ(capture.text(), c.printed + c.printed);
    }
}

TEST_F(SafePrintTest, BothFunctionsShareOneQueueInSubmissionOrder)
{
    safeprint("a");
    debugprint("b");
    safeprint("c");
    scope.drain();
    EXPECT_EQ(capture.text(), "a\nb\nc\n");
}

TEST_F(SafePrintTest, TheQueuedLineIsACopyOfTheCallersText)
{
    std::string message = "original";
    safeprint(message);
    // The message is changed and freed before draining, so the line that prints must come from the
    // queued copy.
    message.replace(0, message.size(), "changed!");
    message.clear();
    message.shrink_to_fit();
    scope.drain();
    EXPECT_EQ(capture.text(), "original\n");
}

TEST_F(SafePrintTest, LinesStillQueuedAreDroppedWhenTheLoopIsReset)
{
    safeprint("never printed");
    // Resetting the loop discards queued lines, so nothing prints afterwards.
    scope.loop().resetForTesting();
    scope.drain();
    EXPECT_EQ(capture.text(), "");
}

} // namespace
