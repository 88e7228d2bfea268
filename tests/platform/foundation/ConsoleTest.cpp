/*
 * Checks that the shared console sends its text, unchanged, to an active capture: an embedded zero
 * byte is kept because the length is given, and printf output longer than its stack buffer is not
 * cut short.
 */
#include "tests/support/ConsoleCapture.h"

#include <gtest/gtest.h>

TEST(Console, WritesLinesWithTheirExplicitLengthIntoACapture)
{
    yoxtest::ConsoleCapture capture;
    platform::Console::shared().writeLine(std::string_view("a\0b", 3));
    platform::Console::shared().printf("value:%f\n", 0.5);
    EXPECT_EQ(capture.text(), std::string("a\0b\nvalue:0.500000\n", 19));
}

TEST(Console, FormatsTextLongerThanItsStackBuffer)
{
    yoxtest::ConsoleCapture capture;
    const std::string longText(2000, 'x');
    platform::Console::shared().printf("%s|", longText.c_str());
    EXPECT_EQ(capture.text(), longText + "|");
}
