#pragma once
// A JACK server with the dummy driver (no sound card needed) at a given rate and period, started
// under a private name that this process's JACK clients (PortAudio's JACK host API) then connect
// to, and stopped by its process id when the object ends (SIGTERM, then SIGKILL after five
// seconds). Its output goes to a log file when one is given (the benchmark counts the xruns it
// reports), else nowhere. waitUntilReady() waits (with the jack_wait tool) until clients can
// connect, so that a device asked for the server's rate right after finds it.
//
// Every server of one process has the same name (one at a time). A killed server (SIGKILL) keeps
// its place in JACK's registry of eight servers, and its files in /dev/shm, until a server of the
// same name starts: a test that kills one starts the next at once, and that one, stopped in order,
// leaves nothing behind.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace yoxtest
{

class DummyJackServer
{
public:
    explicit DummyJackServer(uint32_t period, const std::string& logPath = "/dev/null", uint32_t rate = 48000)
    {
        name_ = "yox-" + std::to_string(::getpid());
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const std::string periodText = std::to_string(period);
        const std::string rateText = std::to_string(rate);
        const char* argv[] = {"jackd",          "-n", name_.c_str(),      "-r",   "-d", "dummy", "-r",
                              rateText.c_str(), "-p", periodText.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&pid_, "jackd", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~DummyJackServer() { end(SIGTERM); }
    DummyJackServer(const DummyJackServer&) = delete;
    DummyJackServer& operator=(const DummyJackServer&) = delete;

    bool started() const { return pid_ > 0; }
    // The name clients find it by (also in JACK_DEFAULT_SERVER).
    const std::string& name() const { return name_; }

    // Ends the server now with `signal` (SIGTERM: stopped in order; SIGKILL: killed, see the top of
    // this file) and waits until it has gone.
    void end(int signal)
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, signal);
        bool gone = false;
        for (int i = 0; i < 500 && !gone; ++i)
        {
            gone = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!gone)
        {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    // True once clients can connect (within `seconds`); false when the server never came up.
    bool waitUntilReady(int seconds = 10) const
    {
        if (pid_ <= 0)
            return false;
        const std::string timeout = std::to_string(seconds);
        const char* argv[] = {"jack_wait", "-s", name_.c_str(), "-w", "-t", timeout.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t waiter = -1;
        const bool spawned =
            posix_spawnp(&waiter, "jack_wait", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        return spawned && ::waitpid(waiter, &status, 0) == waiter && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

private:
    std::string name_;
    pid_t pid_ = -1;
};

} // namespace yoxtest
