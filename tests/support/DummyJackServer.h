#pragma once
// A JACK server with the dummy driver (no sound card needed) at a given rate and period, started
// under a private name that this process's JACK clients (the JACK output, the tests' own) then connect
// to, and stopped by its process id when the object ends (SIGTERM, then SIGKILL after five
// seconds). Its output goes to a log file when one is given (the benchmark counts the xruns it
// reports), else nowhere. waitUntilReady() waits (with the jack_wait tool) until clients can
// connect, so that a device asked for the server's rate right after finds it.
//
// Every server of one process has the same name (one at a time). JACK keeps a registry of eight
// servers: a killed server (SIGKILL) keeps its place in it, and its files in /dev/shm, until a
// server of the same name starts; a client still connected when its server stops leaves its
// semaphore there. So a server that had to be killed (by end(SIGKILL), or because SIGTERM did not
// end it within five seconds), or that ended by a signal rather than exiting, is followed, when the
// object ends, by one of the same name stopped in order, and the files left under the name are
// removed: the object leaves nothing behind.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace yoxtest
{

class DummyJackServer
{
public:
    // playbackPorts: the dummy card's playback ports; portMax: the server's port table; clientTimeout:
    // how long the server waits for a client, in milliseconds (0: JACK's own for both).
    explicit DummyJackServer(uint32_t period, const std::string& logPath = "/dev/null", uint32_t rate = 48000,
                             uint32_t playbackPorts = 2, uint32_t portMax = 0, uint32_t clientTimeout = 0)
        : playbackPorts_(playbackPorts), portMax_(portMax), clientTimeout_(clientTimeout)
    {
        name_ = "yox-" + std::to_string(::getpid());
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        pid_ = spawn(period, logPath, rate);
    }
    ~DummyJackServer()
    {
        end(SIGTERM);
        if (killed_)
        {
            // Frees the killed server's place in the registry.
            pid_ = spawn(1024, "/dev/null", 48000);
            killed_ = false;
            waitUntilReady(5);
            end(SIGTERM);
        }
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error))
            if (entry.path().filename().string().find("_" + name_ + "_") != std::string::npos)
                std::filesystem::remove(entry.path(), error);
    }
    DummyJackServer(const DummyJackServer&) = delete;
    DummyJackServer& operator=(const DummyJackServer&) = delete;

    bool started() const { return pid_ > 0; }
    // The running server's process id (-1 once ended).
    pid_t pid() const { return pid_; }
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
        int status = 0;
        for (int i = 0; i < 500 && !gone; ++i)
        {
            gone = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!gone)
        {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        // A server that did not exit by itself (one stopped in order can still die of a signal on
        // the way, SIGPIPE from a client that went at the same time) keeps its registry place too.
        killed_ = killed_ || signal == SIGKILL || !gone || !WIFEXITED(status);
        pid_ = -1;
    }

    // Starts the next server under the same name, once this one has ended (end()). It takes a killed
    // one's registry place, so nothing is left to free for the killed one.
    bool restart(uint32_t period, uint32_t rate = 48000)
    {
        if (pid_ > 0)
            return false;
        pid_ = spawn(period, "/dev/null", rate);
        killed_ = false;
        return pid_ > 0;
    }

    // Sends `signal` to the running server without waiting (SIGSTOP: it stops answering; SIGCONT:
    // it goes on).
    void send(int signal) const
    {
        if (pid_ > 0)
            ::kill(pid_, signal);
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
    pid_t spawn(uint32_t period, const std::string& logPath, uint32_t rate) const
    {
        const std::string periodText = std::to_string(period);
        const std::string rateText = std::to_string(rate);
        const std::string playbackText = std::to_string(playbackPorts_);
        const std::string portMaxText = std::to_string(portMax_);
        const std::string timeoutText = std::to_string(clientTimeout_);
        // SIGPIPE ignored: a server stopped in order while a client goes at the same time would
        // otherwise die of it on the way, and may leave JACK's metadata database (in /dev/shm) locked
        // for every JACK program after it.
        std::vector<const char*> argv = {
            "sh", "-c", "trap '' PIPE; exec jackd \"$@\"", "jackd", "-n", name_.c_str(), "-r"};
        if (portMax_ > 0)
            argv.insert(argv.end(), {"-p", portMaxText.c_str()});
        if (clientTimeout_ > 0)
            argv.insert(argv.end(), {"-t", timeoutText.c_str()});
        argv.insert(argv.end(), {"-d", "dummy", "-r", rateText.c_str(), "-p", periodText.c_str(), "-P",
                                 playbackText.c_str(), nullptr});
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        if (posix_spawnp(&pid, "sh", &actions, nullptr, const_cast<char**>(argv.data()), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    std::string name_;
    uint32_t playbackPorts_ = 2;
    uint32_t portMax_ = 0;
    uint32_t clientTimeout_ = 0;
    pid_t pid_ = -1;
    bool killed_ = false; // a server of this object was killed: its registry place is still taken
};

} // namespace yoxtest
