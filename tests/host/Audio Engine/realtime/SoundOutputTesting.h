#pragma once
// What the realtime suites share about the sound-output program (YOX_Gate_SoundOutput, built beside
// YOX_Gate; the suite gets its path as YOX_SOUND_OUTPUT_PROGRAM): the device options they run it
// with, and what /proc says of a process (its state; the output programs this process has started).
// Any thread.

#include "platform/engine/SystemOutputDevice.h"
#include "platform/foundation/RunLoop.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace yoxtest
{

// The program from the build, and a generous bound on each ask, so that a loaded machine's slow
// start is waited for wherever a test checks what the device does (the window's own bound, a
// quarter of a second, has its test of its own). `testArguments`: "--stop-at=<step>".
inline platform::SystemOutputDevice::Options soundOutputOptions(std::vector<std::string> testArguments = {})
{
    platform::SystemOutputDevice::Options options;
    options.program = YOX_SOUND_OUTPUT_PROGRAM;
    options.answerWithin = std::chrono::seconds(10);
    options.giveUpAfter = std::chrono::seconds(30);
    options.testArguments = std::move(testArguments);
    return options;
}

// The state letter of /proc/<pid>/stat ('R', 'S', 'T' stopped, 'Z' not reaped ...); 0 when there is
// no such process.
inline char processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (pid <= 0 || !std::getline(stat, line))
        return 0;
    // "<pid> (<comm>) <state> ...": the name may hold spaces and parentheses, the last ')' ends it.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// The output programs (by their process name, which the kernel cuts to 15 letters) whose parent is
// this process, reaped or not.
inline std::vector<pid_t> outputProgramsOfThisProcess()
{
    std::vector<pid_t> found;
    const pid_t self = ::getpid();
    const std::string name =
        "(" + std::string(platform::SystemOutputDevice::kProgramName).substr(0, 15) + ")";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error))
    {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "<pid> (<name>) <state> <parent pid> ..."
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const auto close = line.rfind(')');
        const auto open = line.find('(');
        if (open == std::string::npos || close == std::string::npos ||
            line.compare(open, close - open + 1, name) != 0)
            continue;
        if (std::atoi(line.c_str() + std::min(line.size(), close + 4)) == self)
            found.push_back(static_cast<pid_t>(std::stoi(pid)));
    }
    return found;
}

// Runs the main loop until `done` (true), looking every 20 ms, or until `seconds` have passed (false).
inline bool pumpUntil(const std::function<bool()>& done, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return done();
        platform::RunLoop::main().runUntil(done, 0.02);
    }
    return true;
}

} // namespace yoxtest
