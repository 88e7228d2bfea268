#pragma once
// A program the test talks to line by line: started with posix_spawn (its full path, no shell) with
// its standard input and output on one end of a socket pair (the test writes lines to it and reads
// its lines; closing the test's side for writing is its end of input), its standard error to a log
// file (nowhere by default: a test that captures its own standard error sees none of the program's).
// Used for the tests' own JACK clients (tests/support/jack_tools/: the capture and the filler, whose
// paths a suite gets with yox_use_jack_tools) and for a test binary running a case of its own as a
// child. Writing to a program that has ended fails; it never raises SIGPIPE in the test.
//
// Every wait is bounded. The destructor ends the input, gives the program 5 s to exit, then kills
// it (SIGKILL) and reaps it.
//
// One thread at a time per object.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace yoxtest
{

class JackToolProcess
{
public:
    // Starts `arguments[0]` with the rest as its arguments and `environment` ("NAME=value") added to
    // this process's own; started() false when it could not be started.
    explicit JackToolProcess(const std::vector<std::string>& arguments, const std::string& log = "/dev/null",
                             const std::vector<std::string>& environment = {})
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        std::vector<std::string> argumentCopies = arguments;
        std::vector<char*> argv;
        for (auto& argument : argumentCopies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> environmentCopies = environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
            environmentCopies.emplace_back(*entry);
        std::vector<char*> envp;
        for (auto& entry : environmentCopies)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // The program starts with every signal at its default and none blocked, whatever the test's
        // threads have set.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = -1;
        if (!argv.empty() && argv[0] != nullptr &&
            posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) == 0)
            pid_ = pid;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        if (pid_ > 0)
            socket_ = ends[0];
        else
            ::close(ends[0]);
    }

    ~JackToolProcess()
    {
        if (pid_ > 0 && !finish(5.0) && !status_)
        {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (socket_ >= 0)
            ::close(socket_);
    }
    JackToolProcess(const JackToolProcess&) = delete;
    JackToolProcess& operator=(const JackToolProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Writes one line (a newline is added); false when the program no longer reads.
    bool writeLine(const std::string& line)
    {
        if (socket_ < 0 || inputClosed_)
            return false;
        const std::string text = line + "\n";
        std::size_t sent = 0;
        while (sent < text.size())
        {
            const ssize_t n = ::send(socket_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The program's next line (without its newline), waiting at most `seconds`; none when no whole
    // line came in time or the program closed its output.
    std::optional<std::string> readLine(double seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;)
        {
            if (const auto end = pending_.find('\n'); end != std::string::npos)
            {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            if (socket_ < 0 || outputEnded_)
                return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd output{socket_, POLLIN, 0};
            if (::poll(&output, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
            if (got <= 0)
                outputEnded_ = true;
            else
                keep(buffer, got);
        }
    }

    // Reads lines until one equals `line` (true) or the time is up or the output ended (false).
    bool waitForLine(const std::string& line, double seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;)
        {
            const double left =
                std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            const auto next = readLine(std::max(0.0, left));
            if (!next)
                return false;
            if (*next == line)
                return true;
        }
    }

    // Ends the program's input: the tools close their clients and exit.
    void closeInput()
    {
        if (socket_ >= 0 && !inputClosed_)
            ::shutdown(socket_, SHUT_WR);
        inputClosed_ = true;
    }

    // Sends `signal` to the program while it runs.
    void signal(int number)
    {
        if (pid_ > 0 && !status_)
            ::kill(pid_, number);
    }

    // Ends the input and waits at most `seconds` for the program to exit: its exit status, or none
    // when it still runs (it goes on) or was ended by a signal (endSignal()).
    std::optional<int> finish(double seconds)
    {
        closeInput();
        return waitForExit(seconds);
    }

    // Waits at most `seconds` for the program to end, reading what it writes meanwhile (output())
    // so that it never waits on a full socket; as finish() but the input stays open.
    std::optional<int> waitForExit(double seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (pid_ > 0 && !status_)
        {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
            {
                status_ = status;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (status_ && WIFEXITED(*status_))
            return WEXITSTATUS(*status_);
        return std::nullopt;
    }

    // The signal that ended the program, once it ended by one.
    std::optional<int> endSignal() const
    {
        if (status_ && WIFSIGNALED(*status_))
            return WTERMSIG(*status_);
        return std::nullopt;
    }

    // Everything the program has written that this object has read so far (what a failed test shows).
    const std::string& output() const { return output_; }

    // --- The tests' JACK tools (tests/support/jack_tools/). A suite that uses these calls
    // yox_use_jack_tools(<suite>) in its CMakeLists.

    // The capture client on `server`, connected from the output ports whose names begin with
    // `prefix`; it says "open" once active, or "no server" when none answered within `findSeconds`.
    static std::vector<std::string> captureCommand(const std::string& server, const std::string& prefix,
                                                   double findSeconds = 10.0)
    {
        return {toolPath("capture"), server, prefix, std::to_string(findSeconds)};
    }

    // The filler on `server`: it says how many clients it opened before the server refused one.
    static std::vector<std::string> fillCommand(const std::string& server)
    {
        return {toolPath("fill"), server};
    }

    // Whether a JACK server named `server` lets a client in within `seconds`: the capture opens and
    // closes again (quicker than jack_wait, which looks once a second).
    static bool serverAnswers(const std::string& server, double seconds = 10.0)
    {
        JackToolProcess capture(captureCommand(server, "yox_test_none:", seconds));
        return capture.waitForLine("open", seconds + 5.0) && capture.finish(10.0) == 0;
    }

    // What the capture has heard.
    struct Heard
    {
        int64_t audible = 0; // audible samples, both inputs counted
        int connections = 0; // connections into its inputs
        bool serverUp = false;
        int64_t gapFrames = 0;  // silent frames heard between audible ones, in all
        int64_t longestGap = 0; // and in the longest such run
    };

    // Asks the capture (once it said "open") what it has heard; none when it did not answer within
    // `seconds`.
    std::optional<Heard> heard(double seconds = 5.0)
    {
        if (!writeLine(""))
            return std::nullopt;
        const auto line = readLine(seconds);
        if (!line)
            return std::nullopt;
        Heard result;
        long long audible = 0;
        int connections = 0;
        char state[8] = {};
        long long gaps = 0;
        long long longest = 0;
        if (std::sscanf(line->c_str(), "%lld %d %7s %lld %lld", &audible, &connections, state, &gaps,
                        &longest) != 5)
            return std::nullopt;
        result.gapFrames = gaps;
        result.longestGap = longest;
        result.audible = audible;
        result.connections = connections;
        result.serverUp = std::string(state) == "up";
        return result;
    }

    // Waits until the capture has heard at least `samples` audible samples (true), asking every 20 ms
    // for at most `seconds`; `last` gets the last answer.
    bool waitForAudible(int64_t samples, double seconds, Heard* last = nullptr)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;)
        {
            const auto now = heard();
            if (now && last)
                *last = *now;
            if (now && now->audible >= samples)
                return true;
            if (!now || std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The filler's count of the clients it opened; none when it did not say within `seconds`.
    std::optional<int> clientsOpened(double seconds = 60.0)
    {
        const auto line = readLine(seconds);
        if (!line || line->empty())
            return std::nullopt;
        return std::atoi(line->c_str());
    }

private:
    static std::string toolPath(const std::string& tool)
    {
#if defined(YOX_TEST_JACK_CAPTURE) && defined(YOX_TEST_JACK_FILL)
        return tool == "capture" ? YOX_TEST_JACK_CAPTURE : YOX_TEST_JACK_FILL;
#else
        return "yox_use_jack_tools() not called for this suite: no path for the JACK tool " + tool;
#endif
    }

    // Keeps what the program wrote, without waiting.
    void drain()
    {
        while (socket_ >= 0 && !outputEnded_)
        {
            pollfd output{socket_, POLLIN, 0};
            if (::poll(&output, 1, 0) <= 0)
                return;
            char buffer[4096];
            const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
            if (got <= 0)
                outputEnded_ = true;
            else
                keep(buffer, got);
        }
    }

    void keep(const char* bytes, ssize_t size)
    {
        pending_.append(bytes, static_cast<std::size_t>(size));
        output_.append(bytes, static_cast<std::size_t>(size));
    }

    pid_t pid_ = -1;
    int socket_ = -1;
    bool inputClosed_ = false;
    bool outputEnded_ = false;
    std::optional<int> status_; // waitpid's status once reaped
    std::string pending_;       // read, not yet taken as a line
    std::string output_;        // everything read
};

} // namespace yoxtest
