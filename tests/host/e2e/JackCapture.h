#pragma once
// A JACK client of the test: two input ports that count the non-silent frames they receive from
// whatever output ports they are connected to. Its process callback only adds to atomics.

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace yoxtest
{

class JackCapture
{
public:
    // Connects to the server `serverName`, trying for up to `timeoutSeconds` (it may be starting).
    JackCapture(const std::string& serverName, double timeoutSeconds);
    ~JackCapture();
    JackCapture(const JackCapture&) = delete;
    JackCapture& operator=(const JackCapture&) = delete;

    bool isOpen() const { return client_ != nullptr; }
    // The audio output ports of other clients (not the server's own "system:" ports).
    std::vector<std::string> otherOutputPorts() const;
    // Connects the given output ports to ours, alternately to the left and right input.
    bool connectFrom(const std::vector<std::string>& ports);
    uint64_t audibleFrames() const { return audibleFrames_.load(); }

private:
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* client_ = nullptr;
    jack_port_t* inputs_[2] = {nullptr, nullptr};
    std::atomic<uint64_t> audibleFrames_{0};
};

} // namespace yoxtest
