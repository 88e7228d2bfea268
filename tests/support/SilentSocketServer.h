#pragma once
// A sound server that takes connections and never answers, as a hung desktop sound server does: a
// Unix socket at the path given whose connections are accepted and then left alone while the object
// lives (see AlsaDefaultScope::hungServer).

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace yoxtest
{

class SilentSocketServer
{
public:
    explicit SilentSocketServer(std::string path) : path_(std::move(path))
    {
        listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listening_, 8) != 0)
            return;
        accepting_ = std::thread(
            [this]
            {
                for (;;)
                {
                    const int connection = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
                    if (connection < 0)
                        return;
                    connections_.push_back(connection);
                }
            });
    }
    ~SilentSocketServer()
    {
        ::shutdown(listening_, SHUT_RDWR);
        ::close(listening_);
        if (accepting_.joinable())
            accepting_.join();
        for (const int connection : connections_)
            ::close(connection);
        ::unlink(path_.c_str());
    }
    SilentSocketServer(const SilentSocketServer&) = delete;
    SilentSocketServer& operator=(const SilentSocketServer&) = delete;

private:
    std::string path_;
    int listening_ = -1;
    std::thread accepting_;
    std::vector<int> connections_; // the accepting thread's until it is joined
};

} // namespace yoxtest
