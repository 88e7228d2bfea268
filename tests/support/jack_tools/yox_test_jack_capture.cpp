// yox_test_jack_capture <server> <port prefix> [<seconds to find the server>]
//
// The tests' ear on a JACK server, in a process of its own so that no test process links libjack:
// a client named "yox_test_capture" with two input ports that count the audible samples (magnitude
// above 1e-5) reaching them, connected from every audio output port whose name begins with the
// prefix ("YOX_Gate:"), alternately to the left and right input, as such ports appear: a client that
// goes and comes back under the same name is connected again. The server is asked for
// (JackNoStartServer: never started) until it answers or the time (10 s by default) is up.
//
// Standard output, one line each:
//   open                                  the client is active
//   no server                             none answered in time; the program exits 1
//   <audible> <connections> up|gone <gaps> <longest gap>
//                                         for every line read from standard input: the samples
//                                         counted so far, the connections into the inputs,
//                                         whether the server still runs, and the frames of silence
//                                         (both inputs below the threshold) heard between audible
//                                         frames, in all and in the longest run
// At the end of standard input it closes the client (while its server runs) and exits 0; a close
// that does not return within 5 s is abandoned. SIGPIPE is ignored: a dead server's socket must
// not end the program. libjack's own lines are dropped.

#include <jack/jack.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{

jack_client_t* client = nullptr;
jack_port_t* inputs[2] = {nullptr, nullptr};
std::atomic<int64_t> audible{0};
std::atomic<bool> portsChanged{true};
std::atomic<bool> serverGone{false};
// Silent frames between audible ones: the process callback's alone, published in the atomics.
bool heardSound = false;
int64_t silentRun = 0;
std::atomic<int64_t> gapFrames{0};
std::atomic<int64_t> longestGap{0};

int process(jack_nframes_t frames, void*)
{
    const auto* left = static_cast<const float*>(jack_port_get_buffer(inputs[0], frames));
    const auto* right = static_cast<const float*>(jack_port_get_buffer(inputs[1], frames));
    int64_t count = 0;
    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        const int here = (std::fabs(left[i]) > 1e-5f ? 1 : 0) + (std::fabs(right[i]) > 1e-5f ? 1 : 0);
        count += here;
        if (here == 0)
        {
            silentRun += heardSound ? 1 : 0;
            continue;
        }
        if (silentRun > 0)
        {
            gapFrames.fetch_add(silentRun, std::memory_order_relaxed);
            if (silentRun > longestGap.load(std::memory_order_relaxed))
                longestGap.store(silentRun, std::memory_order_relaxed);
        }
        silentRun = 0;
        heardSound = true;
    }
    audible.fetch_add(count, std::memory_order_relaxed);
    return 0;
}

void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Connects every output port named with the prefix that is not connected to its input yet.
void connectMatching(const std::string& prefix)
{
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    int matching = 0;
    for (const char** port = ports; port != nullptr && *port != nullptr; ++port)
    {
        if (std::string(*port).rfind(prefix, 0) != 0)
            continue;
        jack_port_t* input = inputs[matching++ % 2];
        if (!jack_port_connected_to(input, *port))
            jack_connect(client, *port, jack_port_name(input));
    }
    if (ports != nullptr)
        jack_free(ports);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <server> <port prefix> [<seconds to find the server>]\n", argv[0]);
        return 2;
    }
    const std::string server = argv[1];
    const std::string prefix = argv[2];
    const double findSeconds = argc > 3 ? std::atof(argv[3]) : 10.0;
    ::signal(SIGPIPE, SIG_IGN);
    jack_set_error_function(+[](const char*) {});
    jack_set_info_function(+[](const char*) {});

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(findSeconds);
    for (;;)
    {
        jack_status_t status{};
        client = jack_client_open("yox_test_capture",
                                  static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                  server.c_str());
        if (client != nullptr || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (client == nullptr)
    {
        say("no server");
        return 1;
    }
    inputs[0] = jack_port_register(client, "in_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    inputs[1] = jack_port_register(client, "in_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, &process, nullptr);
    jack_set_port_registration_callback(
        client, +[](jack_port_id_t, int, void*) { portsChanged.store(true); }, nullptr);
    jack_on_info_shutdown(
        client, +[](jack_status_t, const char*, void*) { serverGone.store(true); }, nullptr);
    if (inputs[0] == nullptr || inputs[1] == nullptr || jack_activate(client) != 0)
    {
        say("no server");
        return 1;
    }
    say("open");

    std::string pending;
    auto lastScan = std::chrono::steady_clock::now();
    for (;;)
    {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 20) > 0)
        {
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(got));
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n'))
            {
                pending.erase(0, end + 1);
                const bool gone = serverGone.load();
                const int connections =
                    gone ? 0 : jack_port_connected(inputs[0]) + jack_port_connected(inputs[1]);
                say(std::to_string(audible.load()) + " " + std::to_string(connections) +
                    (gone ? " gone " : " up ") + std::to_string(gapFrames.load()) + " " +
                    std::to_string(longestGap.load()));
            }
        }
        // On a notice of a new port, and now and then in case a notice came before its port was listed.
        const auto now = std::chrono::steady_clock::now();
        if (!serverGone.load() &&
            (portsChanged.exchange(false) || now - lastScan > std::chrono::milliseconds(250)))
        {
            lastScan = now;
            connectMatching(prefix);
        }
    }

    if (!serverGone.load())
    {
        std::thread(
            []
            {
                std::this_thread::sleep_for(std::chrono::seconds(5));
                std::_Exit(0);
            })
            .detach();
        jack_deactivate(client);
        jack_client_close(client);
    }
    std::_Exit(0);
}
