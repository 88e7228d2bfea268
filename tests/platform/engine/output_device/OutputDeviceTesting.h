#pragma once
// What the JACK output's device suites share: a renderer that counts, a bounded wait for a
// condition, and "asks, starts and is heard".

#include "tests/support/CallWatchdog.h"

#include "platform/engine/SystemOutputDevice.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace outputtesting
{

using namespace platform;
using namespace std::chrono_literals;

// Waits for `condition` (checked every millisecond) at most ten seconds; whether it came.
template <class Condition> inline bool eventually(Condition&& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

inline bool processGone(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Writes a constant, counts its calls and remembers the frame counts asked for.
class CountingRenderer : public AudioDeviceRenderer
{
public:
    void renderDevice(AUAudioFrameCount frames, float* const* channels,
                      uint32_t channelCount) noexcept override
    {
        for (uint32_t c = 0; c < channelCount; ++c)
            std::fill(channels[c], channels[c] + frames, 0.25f);
        largest.store(std::max<uint32_t>(largest.load(), frames));
        smallest.store(std::min<uint32_t>(smallest.load(), frames));
        calls.fetch_add(1);
    }
    void deliverCompletions() override {}
    std::atomic<int64_t> calls{0};
    std::atomic<uint32_t> largest{0};
    std::atomic<uint32_t> smallest{~0u};
};

// Asks for the format and starts, as the engine does, under the watchdog; whether it started.
inline bool askAndStart(SystemOutputDevice& device, AudioDeviceRenderer& renderer, std::string& error,
                        const char* what = "ask and start")
{
    bool started = false;
    yoxtest::returns(what,
                     [&]
                     {
                         device.refreshFormat();
                         started = device.start(renderer, error);
                     });
    return started;
}

// Asks and starts; true once the renderer has been called more than the queue holds and the
// program took sound from the ring.
inline ::testing::AssertionResult plays(SystemOutputDevice& device, CountingRenderer& renderer)
{
    std::string error;
    if (!askAndStart(device, renderer, error))
        return ::testing::AssertionFailure() << "start failed: " << error;
    const int64_t before = renderer.calls.load();
    if (!eventually([&] { return renderer.calls.load() > before + 4 && device.framesRendered() > 0; }))
        return ::testing::AssertionFailure() << "the program never took the sound";
    return ::testing::AssertionSuccess();
}

} // namespace outputtesting
