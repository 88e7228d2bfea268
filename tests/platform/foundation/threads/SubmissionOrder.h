#pragma once
// Checks captured console text made of lines "thread <t> line <i>": every line whole, each
// thread's lines in the order it submitted them, none lost.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace yoxtest
{

inline void expectEachThreadsLinesInOrder(const std::string& text, int threads, int linesPerThread)
{
    std::vector<int> next(static_cast<std::size_t>(threads), 0);
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
    {
        int thread = -1;
        int index = -1;
        char rest = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d%c", &thread, &index, &rest), 2) << line;
        ASSERT_TRUE(thread >= 0 && thread < threads) << line;
        EXPECT_EQ(index, next[static_cast<std::size_t>(thread)]) << line;
        next[static_cast<std::size_t>(thread)] = index + 1;
        ++count;
    }
    EXPECT_EQ(count, threads * linesPerThread);
}

inline std::string threadLine(int thread, int index)
{
    return "thread " + std::to_string(thread) + " line " + std::to_string(index);
}

} // namespace yoxtest
