/*
 * Starts a program with posix_spawnp and sends its standard output and error to a log file. Waits
 * and checks read that file or poll waitpid at short intervals, each up to a deadline. running()
 * reaps the program and records how it ended in status_ and signal_. Other calls use running()
 * rather than the pid alone, so none of them signals or waits on a program that has already been
 * reaped.
 */
#include "ChildProcess.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace yoxtest
{

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment, std::filesystem::path log)
    : log_(std::move(log))
{
    std::filesystem::create_directories(log_.parent_path());
    // posix_spawnp takes non-const char pointers, so mutable copies are kept alive until the call
    // returns.
    std::vector<std::string> argumentCopies = arguments;
    std::vector<char*> argv;
    for (auto& argument : argumentCopies)
    {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // The given entries come first, followed by every inherited variable.
    std::vector<std::string> environmentCopies = environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        environmentCopies.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (auto& entry : environmentCopies)
    {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 opens the log, emptied first; duplicating it onto 2 lets both streams share one
    // file and one file offset.
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
    {
        // On failure pid_ stays −1, so started() and running() report false.
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess()
{
    // Killing and then reaping prevents a zombie from outliving the object.
    if (running())
    {
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::string ChildProcess::output() const
{
    std::ifstream in(log_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::size_t ChildProcess::count(const std::string& text) const
{
    const std::string all = output();
    std::size_t n = 0;
    // Restarts after each match, so matches never overlap: "aa" occurs twice in "aaaa".
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
    {
        ++n;
    }
    return n;
}

bool ChildProcess::running()
{
    // Once status_ is set the program has been reaped, so waitpid is not called again.
    if (pid_ <= 0 || status_)
    {
        return false;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_)
    {
        // A program ended by a signal gets status −1, and the signal number is kept separately.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (WIFSIGNALED(status))
        {
            signal_ = WTERMSIG(status);
        }
        return false;
    }
    return true;
}

bool ChildProcess::waitForOutput(const std::string& text, double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (output().find(text) != std::string::npos)
        {
            return true;
        }
        if (!running())
        {
            // Checks once more after the end, because the program may have written the text
            // between the last read and its exit.
            return output().find(text) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::optional<int> ChildProcess::waitForExit(double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (running())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Only a normal exit gives a status; the −1 kept for a signal gives none.
    if (status_ && *status_ >= 0)
    {
        return status_;
    }
    return std::nullopt;
}

bool ChildProcess::writeStacks(const std::filesystem::path& file, double timeoutSeconds)
{
    if (!running())
    {
        return false;
    }
    const std::string pidText = std::to_string(pid_);
    const char* argv[] = {"gdb", "-p", pidText.c_str(), "-batch", "-ex", "thread apply all bt", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // gdb reads from /dev/null and writes both its output and its errors to the file.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t gdb = -1;
    const bool spawned = posix_spawnp(&gdb, "gdb", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned)
    {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    int status = 0;
    // Polls gdb every 50 ms; on timeout it kills and reaps gdb, while the traced program keeps
    // running.
    while (waitpid(gdb, &status, WNOHANG) != gdb)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill(gdb, SIGKILL);
            waitpid(gdb, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ChildProcess::signal(int number)
{
    // Signals only a program not yet reaped.
    if (running())
    {
        ::kill(pid_, number);
    }
}

} // namespace yoxtest
