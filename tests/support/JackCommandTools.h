#pragma once
// JACK's command-line tools (jack_lsp, jack_connect, jack_disconnect, jack_bufsize) run as child
// processes, so that a test can look at and change a JACK server without linking libjack. They talk
// to the server named by JACK_DEFAULT_SERVER in this process's environment (DummyJackServer sets it)
// and answer from their standard output; their standard error (libjack's lines) goes nowhere.
//
// Failure: every run is bounded (kBound unless given): a tool still running then is killed (SIGKILL)
// and reaped, and the run counts as failed. A query whose tool failed (no server answered, the tool
// could not start or was killed) answers std::nullopt, never an empty answer, so that "no ports"
// always means a live server said so. An action answers false when its tool did not exit with 0.
//
// Threads: any thread; each call starts and reaps its own child and shares nothing.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace yoxtest
{

class JackCommandTools
{
public:
    static constexpr std::chrono::milliseconds kBound{10000};

    struct Run
    {
        bool exited = false; // the tool exited by itself within the bound
        int status = -1;     // its exit status when it did
        std::string output;  // its standard output

        bool succeeded() const { return exited && status == 0; }
    };

    // Runs `arguments` (the tool's name first, found through PATH) and waits at most `bound`.
    static Run run(const std::vector<std::string>& arguments, std::chrono::milliseconds bound = kBound)
    {
        Run result;
        int pipeFds[2];
        if (arguments.empty() || ::pipe2(pipeFds, O_CLOEXEC) != 0)
            return result;
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        pid_t pid = -1;
        const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (!spawned)
        {
            ::close(pipeFds[0]);
            return result;
        }

        const auto deadline = std::chrono::steady_clock::now() + bound;
        bool timedOut = false;
        char buffer[4096];
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
            {
                timedOut = true;
                break;
            }
            pollfd readable{pipeFds[0], POLLIN, 0};
            const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
            {
                timedOut = ready == 0;
                break;
            }
            const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break; // end of its output
            result.output.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(pipeFds[0]);

        int status = 0;
        bool reaped = false;
        while (!timedOut && !reaped)
        {
            const pid_t waited = ::waitpid(pid, &status, WNOHANG);
            reaped = waited == pid || (waited < 0 && errno != EINTR);
            if (!reaped && std::chrono::steady_clock::now() >= deadline)
                timedOut = true;
            else if (!reaped)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (timedOut)
        {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            return result;
        }
        result.exited = WIFEXITED(status);
        result.status = result.exited ? WEXITSTATUS(status) : -1;
        return result;
    }

    // Every port of the server, by full name.
    static std::optional<std::set<std::string>> allPorts()
    {
        const Run listed = query({"jack_lsp"});
        if (!listed.succeeded())
            return std::nullopt;
        std::set<std::string> ports;
        for (const std::string& line : lines(listed.output))
            if (!line.empty() && !startsWithSpace(line))
                ports.insert(line);
        return ports;
    }

    // The ports of the client named `client` (full names, "client:port").
    static std::optional<std::set<std::string>> ports(const std::string& client)
    {
        auto all = allPorts();
        if (!all)
            return std::nullopt;
        std::set<std::string> ports;
        for (const std::string& port : *all)
            if (port.rfind(client + ":", 0) == 0)
                ports.insert(port);
        return ports;
    }

    // The clients that own a port and whose names start with `prefix`.
    static std::optional<std::set<std::string>> clients(const std::string& prefix)
    {
        auto all = allPorts();
        if (!all)
            return std::nullopt;
        std::set<std::string> clients;
        for (const std::string& port : *all)
            if (port.rfind(prefix, 0) == 0)
                clients.insert(port.substr(0, port.find(':')));
        return clients;
    }

    // The ports `port` is connected to (empty when none); nullopt also when the server has no such port.
    static std::optional<std::set<std::string>> connections(const std::string& port)
    {
        const Run listed = query({"jack_lsp", "-c"});
        if (!listed.succeeded())
            return std::nullopt;
        std::optional<std::set<std::string>> found;
        bool inside = false;
        for (const std::string& line : lines(listed.output))
        {
            if (line.empty())
                continue;
            if (!startsWithSpace(line))
            {
                inside = line == port;
                if (inside)
                    found.emplace();
                continue;
            }
            if (inside)
                found->insert(line.substr(line.find_first_not_of(" \t")));
        }
        return found;
    }

    static bool connect(const std::string& from, const std::string& to)
    {
        return run({"jack_connect", from, to}).succeeded();
    }
    static bool disconnect(const std::string& from, const std::string& to)
    {
        return run({"jack_disconnect", from, to}).succeeded();
    }
    // Sets the server's period (frames a process cycle).
    static bool setPeriod(uint32_t frames)
    {
        return run({"jack_bufsize", std::to_string(frames)}).succeeded();
    }

private:
    // A query's run, tried up to three times: the tool's own client may fail to open on a server that
    // is busy with other clients coming and going, which says nothing about what the test asks.
    static Run query(const std::vector<std::string>& arguments)
    {
        Run listed;
        for (int attempt = 0; attempt < 3 && !listed.succeeded(); ++attempt)
        {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            listed = run(arguments);
        }
        return listed;
    }

    static std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> found;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            found.push_back(line);
        return found;
    }
    static bool startsWithSpace(const std::string& line) { return line[0] == ' ' || line[0] == '\t'; }
};

} // namespace yoxtest
