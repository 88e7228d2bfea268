// yox_test_jack_fill <server> [<most clients>]
//
// Fills a JACK server's client table, in a process of its own so that no test process links
// libjack: opens clients named "yox_test_fill_<n>" (JackNoStartServer) until the server refuses one
// or `most` (4096 by default) are open, says on one line of standard output how many it opened, and
// holds them until the end of standard input; then it closes them (while their server runs) and
// exits 0. A close that does not return within 10 s is abandoned. SIGPIPE is ignored; libjack's own
// lines are dropped.

#include <jack/jack.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <server> [<most clients>]\n", argv[0]);
        return 2;
    }
    const std::string server = argv[1];
    const int most = argc > 2 ? std::atoi(argv[2]) : 4096;
    ::signal(SIGPIPE, SIG_IGN);
    jack_set_error_function(+[](const char*) {});
    jack_set_info_function(+[](const char*) {});

    static std::atomic<bool> serverGone{false};
    std::vector<jack_client_t*> clients;
    while (static_cast<int>(clients.size()) < most)
    {
        jack_status_t status{};
        const std::string name = "yox_test_fill_" + std::to_string(clients.size());
        jack_client_t* client =
            jack_client_open(name.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                             &status, server.c_str());
        if (client == nullptr)
            break;
        jack_on_info_shutdown(
            client, +[](jack_status_t, const char*, void*) { serverGone.store(true); }, nullptr);
        clients.push_back(client);
    }
    std::printf("%zu\n", clients.size());
    std::fflush(stdout);

    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0)
    {
    }
    if (!serverGone.load())
    {
        std::thread(
            []
            {
                std::this_thread::sleep_for(std::chrono::seconds(10));
                std::_Exit(0);
            })
            .detach();
        for (auto client = clients.rbegin(); client != clients.rend(); ++client)
            jack_client_close(*client);
    }
    std::_Exit(0);
}
