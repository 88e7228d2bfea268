/*
 * Joins a named JACK server as a client with two input ports and counts audible samples as they
 * arrive. The constructor retries until the server answers or time runs out; on failure client_
 * stays null and no ports are registered. otherOutputPorts and connectFrom let a test find another
 * program's outputs and route them into the two inputs. The process callback runs on JACK's thread
 * and adds its count to an atomic that the test thread reads.
 */
#include "JackCapture.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

namespace yoxtest
{

JackCapture::JackCapture(const std::string& serverName, double timeoutSeconds)
{
    // While the server is still starting every attempt would print JACK's complaint.
    jack_set_error_function(+[](const char*) {});
    // Retries every 100 ms; JackNoStartServer keeps the client from launching a server of its own.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (client_ == nullptr && std::chrono::steady_clock::now() < deadline)
    {
        jack_status_t status{};
        client_ = jack_client_open("yox_test_capture",
                                   static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                   serverName.c_str());
        if (client_ == nullptr)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (client_ == nullptr)
    {
        return;
    }
    inputs_[0] = jack_port_register(client_, "in_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    inputs_[1] = jack_port_register(client_, "in_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    // JACK takes callbacks only before activation, so this call comes before jack_activate.
    jack_set_process_callback(client_, &JackCapture::process, this);
    jack_activate(client_);
}

JackCapture::~JackCapture()
{
    if (client_ != nullptr)
    {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
}

int JackCapture::process(jack_nframes_t frames, void* self)
{
    auto& capture = *static_cast<JackCapture*>(self);
    // Counts samples above 1e-5 on each channel separately, so a frame audible on both channels
    // adds 2.
    uint64_t audible = 0;
    for (jack_port_t* port : capture.inputs_)
    {
        const auto* samples = static_cast<const float*>(jack_port_get_buffer(port, frames));
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            if (std::fabs(samples[i]) > 1e-5f)
            {
                ++audible;
            }
        }
    }
    capture.audibleFrames_.fetch_add(audible, std::memory_order_relaxed);
    return 0;
}

std::vector<std::string> JackCapture::otherOutputPorts() const
{
    std::vector<std::string> result;
    if (client_ == nullptr)
    {
        return result;
    }
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    for (const char** port = ports; port != nullptr && *port != nullptr; ++port)
    {
        const std::string name = *port;
        // Leaves out the hardware ports and this client's own ports.
        if (name.rfind("system:", 0) != 0 && name.rfind("yox_test_capture:", 0) != 0)
        {
            result.push_back(name);
        }
    }
    if (ports != nullptr)
    {
        jack_free(ports);
    }
    return result;
}

bool JackCapture::connectFrom(const std::vector<std::string>& ports)
{
    // An empty list gives false. Ports alternate between the two inputs by index: 0 left, 1 right,
    // 2 left. A connection that already exists counts as success.
    bool all = !ports.empty();
    for (std::size_t i = 0; i < ports.size(); ++i)
    {
        const int result = jack_connect(client_, ports[i].c_str(), jack_port_name(inputs_[i % 2]));
        all = all && (result == 0 || result == EEXIST);
    }
    return all;
}

} // namespace yoxtest
