#pragma once
// A program the test starts: argument list (no shell), extra environment, standard output and
// error written to one log file that the test reads while the program runs. Every wait is bounded.
// A program that does not end in time can have the stacks of all its threads written out (gdb
// attached for a moment) before the object kills it.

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
    // by a signal: endSignal()).
    std::optional<int> waitForExit(double timeoutSeconds);
    // The signal that ended the program, once it has ended by one (SIGABRT for an abort).
    std::optional<int> endSignal() const { return signal_; }
    // Still running (reaps the program when it has ended).
    bool running();
    void signal(int number);
    // Writes the backtraces of all the running program's threads to `file` with
    // `gdb -p <pid> -batch -ex "thread apply all bt"` (up to `timeoutSeconds`); false when gdb is
    // missing, failed or took too long (it is killed then; the program goes on either way).
    bool writeStacks(const std::filesystem::path& file, double timeoutSeconds = 60.0);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_; // exit status; -1 when ended by a signal
    std::optional<int> signal_;
    std::filesystem::path log_;
};

} // namespace yoxtest
