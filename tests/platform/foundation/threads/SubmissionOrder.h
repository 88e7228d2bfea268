#pragma once
// Checks captured console text made of lines "thread <t> line <i>": every line whole, each
// thread's lines in the order it submitted them, none lost.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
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

// Runs `submit(line, index)` for lines 0 .. linesPerThread-1 on each of `threads` threads at once,
// and returns when all have finished.
inline void submitFromThreads(int threads, int linesPerThread,
                              const std::function<void(const std::string&, int)>& submit)
{
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
    {
        running.emplace_back(
            [t, linesPerThread, &submit]
            {
                for (int i = 0; i < linesPerThread; ++i)
                {
                    submit(threadLine(t, i), i);
                }
            });
    }
    for (auto& thread : running)
    {
        thread.join();
    }
}

} // namespace yoxtest
