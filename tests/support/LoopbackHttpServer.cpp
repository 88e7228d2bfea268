/*
 * Serves canned HTTP answers on a loopback port from one background thread. The constructor binds
 * to a port the kernel picks and starts serve(), which polls the listener every 20 ms and hands
 * each accepted connection to handle() before accepting the next. handle() reads up to the blank
 * line that ends the request head and takes the path from the request line. Under the mutex it
 * copies that path's settings, so tests may change answers while the thread runs. A stall wins
 * over a trickle, a trickle over an unsized body, and any of them over the plain answer.
 */
#include "tests/support/LoopbackHttpServer.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace yoxtest
{

namespace
{

// Loops because send may write fewer bytes than asked. MSG_NOSIGNAL turns a closed peer into a
// failed send instead of SIGPIPE, and an error or a zero-byte send reports false.
bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
        {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
    {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname below reads back the one chosen
    // so url() can name it.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        const int error = errno;
        ::close(listener_);
        throw std::system_error(error, std::generic_category(), "bind");
    }
    port_ = ntohs(address.sin_port);
    // The thread starts last, once listener_ and port_ are set, since serve() polls listener_.
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Every wait loop in serve() and handle() checks stopping_ at least every 20 ms, so join
    // returns soon. The listener is closed only after the thread can no longer poll it.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::string LoopbackHttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackHttpServer::setRawAnswer(const std::string& path, std::string raw)
{
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(raw);
}

void LoopbackHttpServer::setAnswer(const std::string& path, int status, const std::string& body)
{
    setRawAnswer(path, "HTTP/1.0 " + std::to_string(status) + " Status\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

void LoopbackHttpServer::setRedirect(const std::string& path, const std::string& location)
{
    setRawAnswer(path, "HTTP/1.0 302 Found\r\nLocation: " + location +
                           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

void LoopbackHttpServer::setStall(const std::string& path)
{
    std::lock_guard lock(mutex_);
    stalls_[path] = true;
}

void LoopbackHttpServer::setUnsizedBody(const std::string& path, std::size_t bytes)
{
    std::lock_guard lock(mutex_);
    unsized_[path] = bytes;
}

void LoopbackHttpServer::setTrickle(const std::string& path, std::size_t bytes, int intervalMilliseconds)
{
    std::lock_guard lock(mutex_);
    trickles_[path] = {bytes, intervalMilliseconds};
}

void LoopbackHttpServer::serve()
{
    while (!stopping_)
    {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0)
        {
            continue;
        }
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
        {
            // Connections are handled one at a time, so a stalled or trickling path holds up every
            // other request until it ends.
            handle(connection);
            ::close(connection);
        }
    }
}

void LoopbackHttpServer::handle(int connection)
{
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && !stopping_)
    {
        pollfd waiting{connection, POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0)
        {
            continue;
        }
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
        {
            return;
        }
        request.append(buffer, static_cast<std::size_t>(n));
    }
    // For "GET /a?x=1 HTTP/1.0", start is 4 and the path is "/a?x=1". The query stays part of the
    // path, so it must match a set path exactly.
    const std::size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    std::string answer;
    std::size_t unsized = 0;
    bool stall = false;
    std::optional<std::pair<std::size_t, int>> trickle;
    {
        std::lock_guard lock(mutex_);
        stall = stalls_.count(path) != 0;
        if (const auto found = trickles_.find(path); found != trickles_.end())
        {
            trickle = found->second;
        }
        if (const auto found = unsized_.find(path); found != unsized_.end())
        {
            unsized = found->second;
        }
        const auto found = answers_.find(path);
        answer = found != answers_.end() ? found->second
                                         : "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found";
    }
    if (stall)
    {
        while (!stopping_)
        {
            ::usleep(10'000);
        }
        return;
    }
    if (trickle)
    {
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(trickle->first) +
                                 "\r\nConnection: close\r\n\r\n";
        if (!sendAll(connection, head.data(), head.size()))
        {
            return;
        }
        // One byte per interval, so 3 bytes at 100 ms take about 300 ms. The loop stops on
        // shutdown or when a send fails, leaving the body short of its announced length.
        for (std::size_t sent = 0; sent < trickle->first && !stopping_; ++sent)
        {
            ::usleep(static_cast<useconds_t>(trickle->second) * 1000);
            if (!sendAll(connection, "x", 1))
            {
                return;
            }
        }
        return;
    }
    if (unsized > 0)
    {
        const std::string head = "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n";
        if (!sendAll(connection, head.data(), head.size()))
        {
            return;
        }
        // The body goes out in 64 KiB chunks of 'x': 100000 bytes go as 65536 then 34464. The
        // close after return marks its end, since no length was sent.
        const std::vector<char> chunk(1 << 16, 'x');
        for (std::size_t sent = 0; sent < unsized && !stopping_;)
        {
            const std::size_t n = std::min(chunk.size(), unsized - sent);
            if (!sendAll(connection, chunk.data(), n))
            {
                return;
            }
            sent += n;
        }
        return;
    }
    // A failed send needs no handling here, because serve() closes the connection either way.
    sendAll(connection, answer.data(), answer.size());
}

} // namespace yoxtest
