#pragma once
// A tiny HTTP/1.0 server on 127.0.0.1 for loader tests: each path has a canned raw answer (status
// line, headers and body as bytes); unknown paths get 404. One thread serves connections one at a
// time until the server is destroyed. A path may also be set to stall: the server then reads the
// request and sends nothing until it is destroyed, or trickle: a 200 answer whose body comes one
// byte at a time, a few a second.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace yoxtest
{

class LoopbackHttpServer
{
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;
    void setRawAnswer(const std::string& path, std::string raw);
    // A complete answer with a Content-Length header.
    void setAnswer(const std::string& path, int status, const std::string& body);
    void setRedirect(const std::string& path, const std::string& location);
    void setStall(const std::string& path);
    // An answer of `bytes` bytes of body sent without a length, ended by closing the connection.
    void setUnsizedBody(const std::string& path, std::size_t bytes);
    // A 200 answer of `bytes` bytes of body (length announced) sent one byte every `interval`
    // milliseconds, ended early when the client leaves or the server is destroyed.
    void setTrickle(const std::string& path, std::size_t bytes, int intervalMilliseconds);

private:
    void serve();
    void handle(int connection);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::map<std::string, std::string> answers_;
    std::map<std::string, std::size_t> unsized_;
    std::map<std::string, bool> stalls_;
    std::map<std::string, std::pair<std::size_t, int>> trickles_;
    std::thread thread_;
};

} // namespace yoxtest
