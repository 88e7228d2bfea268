// The JACK output on JACK dummy servers of the suite's own, watched through a client of the test
// (ports, connections, the server's period): one client kept active while its server runs, Stop and
// Play without a call to the server and the user's routing kept, the playback ports a server has,
// a server that refuses the client (its table full) or its ports, one that goes away inside the
// client's open, one that is slow (the device's hook held past the bound) and the device's end while
// a bring-up is late. Every call into the device returns (a watchdog ends the program, naming the
// call, should one hang); the tests assert answers and counts, never how long anything took.

#include "tests/support/CallWatchdog.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/DummyJackServer.h"

#include "platform/engine/JackDevice.h"
#include "platform/engine/JackOpenThreads.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace platform;
using yoxtest::returns;
using namespace std::chrono_literals;

constexpr uint32_t kPeriod = 256;

// Waits for `condition` (checked every millisecond) at most ten seconds; whether it came.
template <class Condition> bool eventually(Condition&& condition)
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

// Writes a constant and counts its calls.
class CountingRenderer : public AudioDeviceRenderer
{
public:
    void renderDevice(AUAudioFrameCount frames, float* const* channels,
                      uint32_t channelCount) noexcept override
    {
        for (uint32_t c = 0; c < channelCount; ++c)
            std::fill(channels[c], channels[c] + frames, 0.25f);
        calls.fetch_add(1);
    }
    void deliverCompletions() override {}
    std::atomic<int64_t> calls{0};
};

// A client of the test on the server, with no ports: it lists and routes the others' ports.
class ServerView
{
public:
    ServerView()
    {
        jack_status_t status{};
        client_ = jack_client_open("yox_test_view", JackNoStartServer, &status);
    }
    ~ServerView()
    {
        if (client_)
            jack_client_close(client_);
    }
    bool isOpen() const { return client_ != nullptr; }
    jack_client_t* client() const { return client_; }

    // The names of the clients whose ports start with the device's name.
    std::set<std::string> deviceClients() const
    {
        std::set<std::string> clients;
        if (const char** ports = jack_get_ports(client_, "^YOX_Gate", nullptr, 0))
        {
            for (int i = 0; ports[i]; ++i)
                clients.insert(std::string(ports[i]).substr(0, std::string(ports[i]).find(':')));
            jack_free(ports);
        }
        return clients;
    }
    std::set<std::string> connections(const std::string& port) const
    {
        std::set<std::string> found;
        if (jack_port_t* handle = jack_port_by_name(client_, port.c_str()))
            if (const char** ports = jack_port_get_all_connections(client_, handle))
            {
                for (int i = 0; ports[i]; ++i)
                    found.insert(ports[i]);
                jack_free(ports);
            }
        return found;
    }

private:
    jack_client_t* client_ = nullptr;
};

// The device's calls to the server, as its hook reports them; a call can be held there.
struct CallLog
{
    std::mutex mutex;
    std::vector<std::string> calls;
    std::string holdAt;
    std::shared_future<void> release;

    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
    int count(const std::string& call)
    {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
};

JackDevice::Options logged(const std::shared_ptr<CallLog>& log)
{
    JackDevice::Options options;
    options.beforeServerCall = [log](const char* call)
    {
        std::shared_future<void> release;
        {
            std::lock_guard lock(log->mutex);
            log->calls.emplace_back(call);
            if (log->holdAt == call)
                release = log->release;
        }
        if (release.valid())
            release.wait();
    };
    return options;
}

int countEntries(const char* folder)
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

class JackDeviceTest : public ::testing::Test
{
protected:
    JackDeviceTest() { setenv("JACK_NO_START_SERVER", "1", 1); }
    ~JackDeviceTest() override { unsetenv("JACK_NO_START_SERVER"); }

    // Asks and starts; true once the renderer has been called.
    static ::testing::AssertionResult plays(JackDevice& device, CountingRenderer& renderer)
    {
        std::string error;
        bool started = false;
        returns("ask and start",
                [&]
                {
                    device.refreshFormat();
                    started = device.start(renderer, error);
                });
        if (!started)
            return ::testing::AssertionFailure() << "start failed: " << error;
        const int64_t before = renderer.calls.load();
        if (!eventually([&] { return renderer.calls.load() > before + 4; }))
            return ::testing::AssertionFailure() << "the server never called the output";
        return ::testing::AssertionSuccess();
    }

    yoxtest::ConsoleCapture console;
};

TEST_F(JackDeviceTest, StopAndPlayMakeNoServerCallKeepTheUsersRoutingAndOneClientPlaysUntilTheEnd)
{
    yoxtest::DummyJackServer server(kPeriod);
    ASSERT_TRUE(server.waitUntilReady());
    ServerView view;
    ASSERT_TRUE(view.isOpen());
    auto log = std::make_shared<CallLog>();
    CountingRenderer renderer;
    {
        JackDevice device(logged(log));
        ASSERT_TRUE(plays(device, renderer));
        EXPECT_EQ(device.answer(), JackDevice::Answer::answered);
        EXPECT_EQ(device.format().sampleRate(), 48000.0);
        EXPECT_EQ(device.largestCall(), kPeriod);
        EXPECT_TRUE(eventually([] { return JackOpenThreads::heldThreads() == 0; }))
            << "a thread of the open stays uncancellable while it waits on the server";
        EXPECT_EQ(view.connections("YOX_Gate:out_1"), std::set<std::string>{"system:playback_1"});
        EXPECT_EQ(view.connections("YOX_Gate:out_2"), std::set<std::string>{"system:playback_2"});
        const auto first = log->take();
        EXPECT_EQ(std::count(first.begin(), first.end(), "open"), 1);
        EXPECT_EQ(std::count(first.begin(), first.end(), "activate"), 1);

        // The user routes the left output elsewhere.
        ASSERT_EQ(jack_disconnect(view.client(), "YOX_Gate:out_1", "system:playback_1"), 0);
        ASSERT_EQ(jack_connect(view.client(), "YOX_Gate:out_1", "system:playback_2"), 0);
        for (int round = 0; round < 3; ++round)
        {
            returns("Stop", [&] { device.stop(); });
            const int64_t afterStop = renderer.calls.load();
            const int64_t served = device.framesRendered();
            ASSERT_TRUE(eventually([&] { return device.framesRendered() > served + 4 * kPeriod; }))
                << "the client stays active while stopped";
            EXPECT_EQ(renderer.calls.load(), afterStop) << "nothing renders after Stop";
            ASSERT_TRUE(plays(device, renderer));
        }
        EXPECT_EQ(log->take(), std::vector<std::string>{}) << "Stop and Play talk to the server";
        EXPECT_EQ(view.connections("YOX_Gate:out_1"), std::set<std::string>{"system:playback_2"});
        EXPECT_EQ(view.deviceClients(), std::set<std::string>{"YOX_Gate"});

        // The server's period followed (its notifications still reach the client).
        ASSERT_EQ(jack_set_buffer_size(view.client(), 512), 0);
        EXPECT_TRUE(eventually([&] { return device.largestCall() == 512; }));
        returns("Stop", [&] { device.stop(); });
    }
    EXPECT_EQ(log->count("deactivate"), 1);
    EXPECT_EQ(view.connections("YOX_Gate:out_1"), std::set<std::string>{})
        << "the device's end deactivates it";
    EXPECT_EQ(console.text(), "");
}

struct PlaybackPortsCase
{
    uint32_t ports;
    const char* left;  // where out_1 goes ("" none)
    const char* right; // where out_2 goes
};

class JackDevicePlaybackPorts : public JackDeviceTest, public ::testing::WithParamInterface<PlaybackPortsCase>
{
};

TEST_P(JackDevicePlaybackPorts, BothChannelsGoWhereTheServerPlaysOrOneLineSaysToConnectThemByHand)
{
    const auto& param = GetParam();
    yoxtest::DummyJackServer server(kPeriod, "/dev/null", 48000, param.ports);
    ASSERT_TRUE(server.waitUntilReady());
    ServerView view;
    ASSERT_TRUE(view.isOpen());
    CountingRenderer renderer;
    JackDevice device;
    ASSERT_TRUE(plays(device, renderer)) << "plays on a server with " << param.ports << " playback ports";
    const auto expected = [](const char* port)
    { return *port ? std::set<std::string>{port} : std::set<std::string>{}; };
    EXPECT_EQ(view.connections("YOX_Gate:out_1"), expected(param.left));
    EXPECT_EQ(view.connections("YOX_Gate:out_2"), expected(param.right));
    const std::string line =
        "JackDevice: the JACK server has no playback ports: connect the ports of YOX_Gate by hand.\n";
    EXPECT_EQ(console.text(), param.ports == 0 ? line : "");
    device.stop();
}

INSTANTIATE_TEST_SUITE_P(Servers, JackDevicePlaybackPorts,
                         ::testing::Values(PlaybackPortsCase{0, "", ""},
                                           PlaybackPortsCase{1, "system:playback_1", "system:playback_1"},
                                           PlaybackPortsCase{2, "system:playback_1", "system:playback_2"}),
                         [](const auto& info) { return std::to_string(info.param.ports) + "PlaybackPorts"; });

TEST_F(JackDeviceTest, AServerThatRefusesClientsRefusesOursAtOnceAndTheNextServerPlays)
{
    // Clients of the test, opened on this thread (their opens are not the device's), until the
    // server refuses one: its client table full, or too busy telling hundreds of clients of each new
    // one to take another. They are never closed (libjack's close of so many clients of one process
    // is not to be trusted): the server's end takes them.
    yoxtest::DummyJackServer server(kPeriod);
    ASSERT_TRUE(server.waitUntilReady());
    jack_set_error_function(+[](const char*) {});
    std::size_t fillers = 0;
    for (;; ++fillers)
    {
        jack_status_t status{};
        const std::string name = "filler" + std::to_string(fillers);
        if (!jack_client_open(name.c_str(), JackNoStartServer, &status))
        {
            ASSERT_TRUE(status & JackServerError) << "the server refuses: " << status;
            break;
        }
        ASSERT_LT(fillers, 4096u) << "a server that refuses no client";
    }
    std::printf("the server refused a client after %zu\n", fillers);
    CountingRenderer renderer;
    // A bound past the time a server this busy takes to answer.
    JackDevice::Options options;
    options.answerWithin = 20s;
    JackDevice device(options);
    std::string error;
    bool started = true;
    returns("ask and start on a server that refuses clients",
            [&]
            {
                device.refreshFormat();
                started = device.start(renderer, error);
            });
    // Refused, or taken in by a server that made room since (it drops clients that keep it waiting);
    // either way the ask came back.
    if (device.answer() == JackDevice::Answer::refused)
    {
        EXPECT_FALSE(started);
        EXPECT_EQ(error, JackDevice::kRefusedText);
    }
    else
    {
        EXPECT_TRUE(started) << error;
        device.stop();
    }
    server.end(SIGTERM);
    ASSERT_TRUE(server.restart(kPeriod));
    ASSERT_TRUE(server.waitUntilReady());
    EXPECT_TRUE(plays(device, renderer)) << "the next ask, on the next server";
    device.stop();
}

class JackDeviceServerGoneInsideTheOpen : public JackDeviceTest, public ::testing::WithParamInterface<int>
{
};

// The server goes away from 0 to 5 ms after libjack starts the thread that waits for the server to
// connect back, in steps of half a millisecond: before, while and after the server takes the
// client in.
TEST_P(JackDeviceServerGoneInsideTheOpen, EveryAskReturnsSaysWhyAndTheNextServerPlays)
{
    const int signal = GetParam();
    yoxtest::DummyJackServer server(kPeriod);
    ASSERT_TRUE(server.waitUntilReady());
    std::mutex mutex;
    std::thread signaller;
    std::chrono::microseconds delay{-1}; // armed while not negative
    JackDevice::Options options;
    options.beforeServerCall = [&](const char* call)
    {
        std::lock_guard lock(mutex);
        if (std::string(call) != "open thread" || delay.count() < 0)
            return;
        signaller = std::thread(
            [wait = delay, pid = server.pid(), signal]
            {
                std::this_thread::sleep_for(wait);
                ::kill(pid, signal);
            });
        delay = std::chrono::microseconds(-1);
    };
    CountingRenderer renderer;
    for (int step = 0; step <= 10; ++step)
    {
        SCOPED_TRACE("the server goes " + std::to_string(step * 500) + " us into the open");
        JackDevice device(options); // a device that has not met this server: the open is its first call
        {
            std::lock_guard lock(mutex);
            delay = std::chrono::microseconds(step * 500);
        }
        std::string error;
        bool started = true;
        returns("ask and start while the server goes away",
                [&]
                {
                    device.refreshFormat();
                    started = device.start(renderer, error);
                });
        {
            std::lock_guard lock(mutex);
            ASSERT_TRUE(signaller.joinable()) << "the open started a thread";
            signaller.join();
        }
        server.end(signal);
        if (started)
        {
            // Up before the server went: its loss is noticed, and nothing renders from then on.
            EXPECT_TRUE(eventually([&] { return device.outputLost(); }));
            device.stop();
        }
        else
        {
            // Or still at it when the bound came (it ends by itself, and the next ask waits for it),
            // or refused twice by a server that had not gone yet (a signal late on a busy machine).
            EXPECT_TRUE(error == JackDevice::kNoServerText || error == JackDevice::kGoneText ||
                        error == JackDevice::kSlowText || error == JackDevice::kRefusedText)
                << error;
        }
        ASSERT_TRUE(server.restart(kPeriod));
        ASSERT_TRUE(server.waitUntilReady());
        ASSERT_TRUE(plays(device, renderer)) << "Play on the next server";
        ServerView view;
        EXPECT_EQ(view.deviceClients(), std::set<std::string>{"YOX_Gate"});
        device.stop();
        server.end(SIGTERM); // the next round's device meets a server of its own
        ASSERT_TRUE(server.restart(kPeriod));
        ASSERT_TRUE(server.waitUntilReady());
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, JackDeviceServerGoneInsideTheOpen, ::testing::Values(SIGKILL, SIGTERM),
                         [](const auto& info)
                         { return info.param == SIGKILL ? "Killed" : "StoppedInOrder"; });

TEST_F(JackDeviceTest, AServerThatRefusesThePortsGetsItsLineAndTheNextAskTriesTheSameClientAgain)
{
    // The dummy card's four ports and room for one of the device's two.
    yoxtest::DummyJackServer server(kPeriod, "/dev/null", 48000, 2, 6);
    ASSERT_TRUE(server.waitUntilReady());
    ServerView view;
    ASSERT_TRUE(view.isOpen());
    CountingRenderer renderer;
    JackDevice device;
    std::string error;
    bool started = true;
    returns("ask and start",
            [&]
            {
                device.refreshFormat();
                started = device.start(renderer, error);
            });
    EXPECT_FALSE(started);
    EXPECT_EQ(device.answer(), JackDevice::Answer::failed);
    EXPECT_EQ(error, JackDevice::kPortsRefusedText);
    returns("ask again", [&] { device.refreshFormat(); });
    EXPECT_EQ(device.answer(), JackDevice::Answer::failed);
    EXPECT_EQ(view.deviceClients(), std::set<std::string>{"YOX_Gate"}) << "no second client";
}

class JackDeviceSlowServer : public JackDeviceTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(JackDeviceSlowServer, TheAskSaysSoTheLateClientIsTheOneTheNextPlayUsesAndOnlyOneIsEverRegistered)
{
    yoxtest::DummyJackServer server(kPeriod);
    ASSERT_TRUE(server.waitUntilReady());
    ServerView view;
    ASSERT_TRUE(view.isOpen());
    auto log = std::make_shared<CallLog>();
    std::promise<void> release;
    log->holdAt = GetParam();
    log->release = release.get_future().share();
    CountingRenderer renderer;
    JackDevice device(logged(log));
    for (int ask = 0; ask < 2; ++ask)
    {
        std::string error;
        bool started = true;
        returns("ask and start while the server is slow",
                [&]
                {
                    device.refreshFormat();
                    started = device.start(renderer, error);
                });
        EXPECT_EQ(device.answer(), JackDevice::Answer::slow);
        EXPECT_FALSE(started);
        EXPECT_EQ(error, JackDevice::kSlowText);
    }
    EXPECT_EQ(log->count("open"), 1) << "one bring-up, waited for again";
    release.set_value();
    ASSERT_TRUE(eventually([&] { return log->count("connect") == 1; })) << "the late bring-up ends";
    ASSERT_TRUE(plays(device, renderer));
    EXPECT_EQ(log->count("open"), 1) << "the late client is the one that plays";
    EXPECT_EQ(view.deviceClients(), std::set<std::string>{"YOX_Gate"});
    device.stop();
}

INSTANTIATE_TEST_SUITE_P(Calls, JackDeviceSlowServer, ::testing::Values("open", "activate"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(JackDeviceTest, ALateBringUpLeavesNoThreadNorDescriptorBeyondWhatATimelyOneLeaves)
{
    yoxtest::DummyJackServer server(kPeriod);
    ASSERT_TRUE(server.waitUntilReady());
    ServerView view;
    ASSERT_TRUE(view.isOpen());
    const auto threadsNow = [] { return countEntries("/proc/self/task"); };
    const auto descriptorsNow = [] { return countEntries("/proc/self/fd"); };
    // A whole life of a device whose bring-up was in time: what its client keeps until the process
    // ends (libjack's threads and sockets of a registered client).
    int timelyThreads = 0, timelyDescriptors = 0;
    {
        const int threads = threadsNow(), descriptors = descriptorsNow();
        CountingRenderer renderer;
        auto device = std::make_unique<JackDevice>();
        ASSERT_TRUE(plays(*device, renderer));
        device->stop();
        device.reset();
        timelyThreads = threadsNow() - threads;
        timelyDescriptors = descriptorsNow() - descriptors;
    }
    const int threads = threadsNow(), descriptors = descriptorsNow();
    auto log = std::make_shared<CallLog>();
    std::promise<void> release;
    log->holdAt = "open";
    log->release = release.get_future().share();
    {
        CountingRenderer renderer;
        auto device = std::make_unique<JackDevice>(logged(log));
        for (int ask = 0; ask < 3; ++ask)
        {
            returns("ask while the server is slow", [&] { device->refreshFormat(); });
            EXPECT_EQ(device->answer(), JackDevice::Answer::slow);
        }
        release.set_value();
        ASSERT_TRUE(eventually([&] { return log->count("connect") == 1; })) << "the late bring-up ends";
        ASSERT_TRUE(plays(*device, renderer));
        device->stop();
        device.reset();
        EXPECT_EQ(threadsNow() - threads, timelyThreads);
        EXPECT_EQ(descriptorsNow() - descriptors, timelyDescriptors);
    }
    EXPECT_EQ(log->count("open"), 1);
}

TEST_F(JackDeviceTest, TheEndOfADeviceWhoseBringUpIsLateDeactivatesTheLateClient)
{
    yoxtest::DummyJackServer server(kPeriod);
    ASSERT_TRUE(server.waitUntilReady());
    ServerView view;
    ASSERT_TRUE(view.isOpen());
    auto log = std::make_shared<CallLog>();
    std::promise<void> release;
    log->holdAt = "activate";
    log->release = release.get_future().share();
    auto device = std::make_unique<JackDevice>(logged(log));
    returns("ask while the server is slow", [&] { device->refreshFormat(); });
    EXPECT_EQ(device->answer(), JackDevice::Answer::slow);
    returns("the device's end", [&] { device.reset(); });
    release.set_value();
    ASSERT_TRUE(eventually([&] { return log->count("done") == 1; })) << "the late client is deactivated";
    EXPECT_EQ(log->count("deactivate"), 1);
    EXPECT_EQ(view.deviceClients(), std::set<std::string>{"YOX_Gate"});
    EXPECT_EQ(view.connections("YOX_Gate:out_1"), std::set<std::string>{});
}

} // namespace
