#pragma once
// A program the test starts: argument list (no shell), extra environment, standard output and
// error written to a log file that the test reads while the program runs. Every wait is bounded.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace yoxtest
{

class ChildProcess
{
public:
    // Starts `arguments[0]` (looked up in PATH when it has no "/"); false from started() on failure.
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 std::filesystem::path log);
    // Kills the program if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Everything the program has written so far.
    std::string output() const;
    // Waits until the output holds `text` (true) or the time is up or the program ended (false).
    bool waitForOutput(const std::string& text, double timeoutSeconds);
    // How many times `text` occurs in the output.
    std::size_t count(const std::string& text) const;
    // Waits for the end; its exit status, or none when it still runs after the time (or was killed
    // by a signal).
    std::optional<int> waitForExit(double timeoutSeconds);
    void signal(int number);

private:
    bool running();

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path log_;
};

} // namespace yoxtest
