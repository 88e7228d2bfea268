#pragma once
// A plug-in audio unit made the way its factory makes it, with the calling thread as the main
// thread (a manual clock, so nothing fires by itself) and the console captured. lines() hands the
// main queue's work to the console and returns everything printed since the last call.

#include "unit/YOX_Gate_Extension_AudioUnit.h"

#include "tests/support/ConsoleCapture.h"
#include "tests/support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace yoxtest
{

class UnitFixture : public ::testing::Test
{
protected:
    UnitFixture()
    {
        unit = YOX_Gate_Extension_AudioUnit::create(YOX_Gate_Extension_AudioUnit::kComponentDescription, 0);
        lines();
    }

    // Everything printed since the last call, queued lines included.
    std::string lines()
    {
        unit->drainRenderLog();
        clock.drain();
        std::string text = console.text();
        console.clear();
        return text;
    }
    // The same, one entry per line.
    std::vector<std::string> lineList()
    {
        std::vector<std::string> list;
        const std::string text = lines();
        size_t start = 0;
        while (start < text.size())
        {
            const size_t end = text.find('\n', start);
            list.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return list;
    }
    // How many times the line occurs in the text.
    static int count(const std::string& text, const std::string& line)
    {
        int found = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
            ++found;
        return found;
    }

    float slot(int32_t address) const { return unit->adapter()->getParameterEx(address); }

    ManualClockScope clock;
    ConsoleCapture console;
    std::shared_ptr<YOX_Gate_Extension_AudioUnit> unit;
};

} // namespace yoxtest
