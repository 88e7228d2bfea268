// The sound-output program (YOX_Gate_SoundOutput) alone against JACK dummy servers the suite starts
// itself (and, without one, ALSA's default PCM of a private configuration), driven as the host drives
// it (OutputProcess) and, for its descriptor checks, started bare.
// The server is watched only through JACK's command-line tools (JackCommandTools): no libjack in
// the test. Each case says what the program tells the host, what it leaves on the server and that
// it exits by itself: ready with the server's rate and period, its ports connected as the playback
// ports allow, period changes, the true cause when the server goes away at any moment of the
// bring-up or while it plays, quit and the channel's end, messages it must refuse, bad setups.

#include "tests/support/AlsaDefaultScope.h"
#include "tests/support/DummyJackServer.h"
#include "tests/support/JackCommandTools.h"
#include "tests/support/StandardErrorCapture.h"

#include "platform/engine/OutputProcess.h"
#include "platform/engine/OutputProtocol.h"
#include "platform/engine/OutputRing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// environ is passed to posix_spawn in startBare, so the bare program inherits this process's
// environment, including any JACK_DEFAULT_SERVER a test has set.
extern char** environ;

namespace
{

using namespace std::chrono_literals;
using platform::OutputProcess;
using platform::output::Cause;
using platform::output::Message;
using platform::output::MessageType;
using yoxtest::DummyJackServer;
using yoxtest::JackCommandTools;
using Kind = OutputProcess::Event::Kind;
using Ports = std::set<std::string>;

// Every wait in this file uses this bound: events, endings, stops, polls and the ring loops.
constexpr auto kBound = 10s; // only a hang reaches it

// The client's name, this process's own: libjack names a client's notification socket after the
// client alone (/dev/shm/jack_<client>_<uid>_0), so clients of one name on other servers of this
// machine (other suites running at the same time) would take each other's socket.
const std::string kClient = "YOX_Gate_" + std::to_string(::getpid());

// Turns a Cause into its enumerator's name for failure messages. A value outside the listed
// enumerators gives "?".
const char* causeName(Cause cause)
{
    switch (cause)
    {
    case Cause::noDevice:
        return "noDevice";
    case Cause::refused:
        return "refused";
    case Cause::gone:
        return "gone";
    case Cause::portsRefused:
        return "portsRefused";
    case Cause::activationRefused:
        return "activationRefused";
    case Cause::hostMessage:
        return "hostMessage";
    case Cause::badSetup:
        return "badSetup";
    case Cause::deviceRefused:
        return "deviceRefused";
    case Cause::deviceLost:
        return "deviceLost";
    }
    return "?";
}

// Gives the text form of an event for assertion messages. A waiting event prints waitingOn as a
// plain number, which is why the no-server test expects "waiting{1}".
std::string describe(const OutputProcess::Event& event)
{
    switch (event.kind)
    {
    case Kind::none:
        return "nothing";
    case Kind::ready:
        return "ready{" + std::to_string(event.rate) + ", " + std::to_string(event.period) + ", " +
               std::to_string(event.flags) + "}";
    case Kind::period:
        return "period{" + std::to_string(event.period) + "}";
    case Kind::ended:
        return std::string("ended{") + causeName(event.cause) + "}";
    case Kind::broken:
        return "broken: " + event.why;
    case Kind::channelClosed:
        return "channelClosed";
    case Kind::waiting:
        return "waiting{" + std::to_string(static_cast<uint32_t>(event.waitingOn)) + "}";
    }
    return "?";
}

// The program's next word but for what it says it waits on.
OutputProcess::Event heard(OutputProcess& program)
{
    // Only waiting events are skipped. Any other kind, none included, is returned so the caller
    // can assert on it.
    for (;;)
    {
        OutputProcess::Event event = program.wait(kBound);
        if (event.kind != Kind::waiting)
            return event;
    }
}

// Spawns the program under the given client name. A non-empty stopAt adds a --stop-at argument
// naming a bring-up step. A failed spawn records a nonfatal failure with the error and returns
// null, so callers assert on the result.
std::unique_ptr<OutputProcess> start(const std::string& stopAt = "", const std::string& clientName = kClient)
{
    OutputProcess::Launch launch;
    launch.program = YOX_SOUND_OUTPUT_PROGRAM;
    launch.clientName = clientName;
    if (!stopAt.empty())
        launch.testArguments = {"--stop-at=" + stopAt};
    std::string error;
    auto process = OutputProcess::spawn(launch, error);
    EXPECT_TRUE(process) << error;
    return process;
}

// How a child ended, once it has, seen without reaping it (its OutputProcess reaps it).
struct Ending
{
    bool ended = false;  // within the bound
    bool exited = false; // by itself, not by a signal
    int status = -1;     // its exit status when it exited
};

// Polls every 2 ms until kBound with WNOWAIT, which leaves the child unreaped for its
// OutputProcess. ended stays false if the child still runs at the deadline.
Ending endingOf(pid_t pid)
{
    Ending ending;
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < deadline)
    {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
        {
            ending.ended = true;
            // Any si_code other than CLD_EXITED means a signal ended the child, and si_status then
            // holds that signal rather than an exit status.
            ending.exited = info.si_code == CLD_EXITED;
            ending.status = info.si_status;
            return ending;
        }
        std::this_thread::sleep_for(2ms);
    }
    return ending;
}

// True once the child has stopped itself (SIGSTOP), seen without consuming its state.
bool stopped(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < deadline)
    {
        siginfo_t info{};
        // WSTOPPED with WNOWAIT sees the self-stop without consuming it. The callers then resume
        // the child with SIGCONT.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// Reads the hexadecimal SigIgn mask in /proc/<pid>/status, where bit n-1 stands for signal n. On
// Linux SIGPIPE is 13, so bit 12, 0x1000, is tested. It returns false when the line or the file
// cannot be read.
bool ignoresSigpipe(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigIgn:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGPIPE - 1)) & 1u;
    return false;
}

// These are the full names of the program's two output ports as JACK's tools list them.
const std::string kOut1 = kClient + ":out_1";
const std::string kOut2 = kClient + ":out_2";

// --- ready and the connections, by the server's playback ports ----------------------------------

struct ServerCase
{
    uint32_t rate;
    uint32_t period;
    // The playback port count the dummy server is given; out1 and out2 are the connections each
    // output port is expected to have.
    uint32_t playbackPorts;
    Ports out1;
    Ports out2;
};

class JackOutputProgramOnAServer : public ::testing::TestWithParam<ServerCase>
{
};

TEST_P(JackOutputProgramOnAServer, SaysReadyWithTheServersRateAndPeriodConnectsItsPortsAndLeavesOnQuit)
{
    const ServerCase& server = GetParam();
    DummyJackServer jack(server.period, "/dev/null", server.rate, server.playbackPorts);
    ASSERT_TRUE(jack.waitUntilReady());
    yoxtest::StandardErrorCapture errors;
    auto program = start();
    ASSERT_TRUE(program);
    const auto ready = heard(*program);
    ASSERT_EQ(ready.kind, Kind::ready) << describe(ready);
    EXPECT_EQ(ready.rate, server.rate);
    EXPECT_EQ(ready.period, server.period);
    // The flag is set only when the server has no playback ports at all; otherwise flags must be
    // zero.
    EXPECT_EQ(ready.flags, server.playbackPorts == 0 ? platform::output::kNoPlaybackPorts : 0u);
    EXPECT_EQ(JackCommandTools::ports(kClient), (Ports{kOut1, kOut2}));
    EXPECT_EQ(JackCommandTools::connections(kOut1), server.out1);
    EXPECT_EQ(JackCommandTools::connections(kOut2), server.out2);

    ASSERT_TRUE(program->quit());
    const Ending ending = endingOf(program->pid());
    ASSERT_TRUE(ending.ended) << "the program goes on after quit";
    EXPECT_TRUE(ending.exited && ending.status == 0) << "status " << ending.status;
    // An empty client list shows the program's client deregistered before it exited.
    EXPECT_EQ(JackCommandTools::clients(kClient), Ports{}) << "its client leaves the server";
    // The system ports still being listed shows the program's quit did not take the server down
    // with it.
    EXPECT_TRUE(JackCommandTools::ports("system").has_value()) << "the server runs on";
    program.reset();
    EXPECT_EQ(errors.take(), "") << "libjack's lines never reach the host's standard error";
}

// With two playback ports each output goes to its own port. With one, both go to playback_1. With
// none there are no connections, only the flag. The cases are named Ports2, Ports1 and Ports0.
INSTANTIATE_TEST_SUITE_P(
    PlaybackPorts, JackOutputProgramOnAServer,
    ::testing::Values(ServerCase{48000, 256, 2, {"system:playback_1"}, {"system:playback_2"}},
                      ServerCase{44100, 512, 1, {"system:playback_1"}, {"system:playback_1"}},
                      ServerCase{48000, 128, 0, {}, {}}),
    [](const auto& info) { return "Ports" + std::to_string(info.param.playbackPorts); });

// --- while it plays ----------------------------------------------------------------------------

class JackOutputProgramTest : public ::testing::Test
{
protected:
    // Each fixture test begins with a program that has already said ready on a server with a
    // 256-frame period. A failed assertion here skips the test body.
    void SetUp() override
    {
        ASSERT_TRUE(jack.waitUntilReady());
        program = start();
        ASSERT_TRUE(program);
        const auto ready = heard(*program);
        ASSERT_EQ(ready.kind, Kind::ready) << describe(ready);
    }

    // Members are destroyed in reverse order, so the program goes before the capture and the
    // server outlives both.
    DummyJackServer jack{256};
    yoxtest::StandardErrorCapture errors; // the program's standard error is this process's
    std::unique_ptr<OutputProcess> program;
};

TEST_F(JackOutputProgramTest, AChangeOfTheServersPeriodIsSentAsAPeriodEvent)
{
    // Each change of the server's period must reach the host as one period event carrying the new
    // value.
    for (const uint32_t period : {512u, 128u})
    {
        ASSERT_TRUE(JackCommandTools::setPeriod(period));
        const auto event = heard(*program);
        EXPECT_EQ(event.kind, Kind::period) << describe(event);
        EXPECT_EQ(event.period, period);
    }
}

TEST_F(JackOutputProgramTest, TheProcessCallbackTakesTheRingsFramesAndSignalsTheConsumedEventfd)
{
    platform::output::OutputRing& ring = program->ring();
    const std::vector<float> left(1024, 0.5f), right(1024, -0.5f);
    const float* channels[] = {left.data(), right.data()};
    // The consumed eventfd is cleared before producing, so the poll below waits for a signal that
    // comes after this write.
    program->clearConsumed();
    ring.startProducing();
    ring.write(channels, 1024);
    pollfd consumed{program->consumedFd(), POLLIN, 0};
    // The poll timeout is kBound in milliseconds, 10000.
    ASSERT_EQ(::poll(&consumed, 1, static_cast<int>(std::chrono::milliseconds(kBound).count())), 1)
        << "no consumption was signalled";
    // One deadline is shared by both waiting loops below.
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (ring.read.load() < 1024 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(ring.read.load(), 1024u) << "every frame written is taken, none past them";
    const uint64_t served = ring.served.load();
    // Four more periods of 256 frames, 1024 in all, must be served after the ring has emptied,
    // which shows the callback keeps running with nothing to read.
    while (ring.served.load() < served + 4 * 256 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(ring.served.load(), served + 4 * 256) << "the callback goes on with an empty ring";
}

class JackOutputProgramLosesItsServer : public JackOutputProgramTest,
                                        public ::testing::WithParamInterface<int>
{
};

TEST_P(JackOutputProgramLosesItsServer, SaysGoneAndExits)
{
    // The parameter picks how the server ends: an orderly SIGTERM or a SIGKILL.
    jack.end(GetParam());
    const auto event = heard(*program);
    EXPECT_EQ(event.kind, Kind::ended) << describe(event);
    EXPECT_EQ(event.cause, Cause::gone) << describe(event);
    const Ending ending = endingOf(program->pid());
    ASSERT_TRUE(ending.ended) << "the program goes on without its server";
    EXPECT_TRUE(ending.exited) << "it exits by itself";
    EXPECT_EQ(errors.take(), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, JackOutputProgramLosesItsServer, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info)
                         { return info.param == SIGTERM ? "StoppedInOrder" : "Killed"; });

TEST(JackOutputProgramHost, TheProgramDiesWithTheHostThreadThatStartedIt)
{
    DummyJackServer jack(256);
    ASSERT_TRUE(jack.waitUntilReady());
    std::unique_ptr<OutputProcess> program;
    OutputProcess::Event ready;
    // The program is started and its ready heard inside a thread that is joined before any check,
    // so the thread has already ended when the ending is examined.
    std::thread(
        [&]
        {
            program = start();
            if (program)
                ready = heard(*program);
        })
        .join();
    ASSERT_TRUE(program);
    EXPECT_EQ(ready.kind, Kind::ready) << describe(ready);
    const Ending ending = endingOf(program->pid());
    ASSERT_TRUE(ending.ended) << "the program outlives the thread that started it";
    // exited false means a signal ended the program rather than its own exit.
    EXPECT_FALSE(ending.exited) << "killed (its death signal), status " << ending.status;
}

// --- the host's channel ------------------------------------------------------------------------

TEST_F(JackOutputProgramTest, TheChannelsEndEndsTheProgramAndItsClientLeavesTheServer)
{
    // Shutting down both directions of the control socket is the channel's end as the program sees
    // it, and a clean exit with status 0 is expected.
    ASSERT_EQ(::shutdown(program->controlFd(), SHUT_RDWR), 0);
    const Ending ending = endingOf(program->pid());
    ASSERT_TRUE(ending.ended) << "the program goes on after the channel's end";
    EXPECT_TRUE(ending.exited && ending.status == 0) << "status " << ending.status;
    EXPECT_EQ(JackCommandTools::clients(kClient), Ports{});
}

struct HostMessageCase
{
    const char* name;
    std::vector<unsigned char> bytes;
    const char* why;
};

// Copies the message and overwrites only its sequence number.
Message numbered(Message message, uint32_t sequence)
{
    message.sequence = sequence;
    return message;
}

// Returns the struct's raw bytes, sizeof(Message) of them, as they go onto the channel.
std::vector<unsigned char> bytesOf(const Message& message)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&message);
    return std::vector<unsigned char>(bytes, bytes + sizeof message);
}

class JackOutputProgramRefusesAHostMessage : public JackOutputProgramTest,
                                             public ::testing::WithParamInterface<HostMessageCase>
{
};

TEST_P(JackOutputProgramRefusesAHostMessage, SaysSoInOneLineEndsWithHostMessageAndExits)
{
    const HostMessageCase& message = GetParam();
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE in
    // the test process.
    ASSERT_EQ(::send(program->controlFd(), message.bytes.data(), message.bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(message.bytes.size()));
    const auto event = heard(*program);
    EXPECT_EQ(event.kind, Kind::ended) << describe(event);
    EXPECT_EQ(event.cause, Cause::hostMessage) << describe(event);
    const Ending ending = endingOf(program->pid());
    ASSERT_TRUE(ending.ended) << "the program goes on after a message it cannot accept";
    EXPECT_TRUE(ending.exited && ending.status != 0) << "status " << ending.status;
    // The program must write exactly this one line, naming the fault, to the shared standard
    // error.
    EXPECT_EQ(errors.take(),
              std::string("YOX_Gate_SoundOutput: the host sent ") + message.why + "; ending.\n");
    EXPECT_EQ(JackCommandTools::clients(kClient), Ports{}) << "its client leaves the server";
}

// The cases are: a full-size packet of 0xAB bytes; 10 bytes and zero bytes, both called short;
// eight bytes too many; a quit whose sequence number 1 the program refuses as out of order; ready,
// which is the program's own message; and type 99.
INSTANTIATE_TEST_SUITE_P(
    Messages, JackOutputProgramRefusesAHostMessage,
    ::testing::Values(
        HostMessageCase{"Garbage", std::vector<unsigned char>(sizeof(Message), 0xAB),
                        "a message that is not ours"},
        HostMessageCase{"Short", std::vector<unsigned char>(10, 0), "a short message"},
        HostMessageCase{"Long", std::vector<unsigned char>(sizeof(Message) + 8, 0), "a long message"},
        HostMessageCase{"Empty", {}, "a short message"},
        HostMessageCase{"OutOfOrder", bytesOf(numbered(platform::output::makeMessage(MessageType::quit), 1)),
                        "a message out of order"},
        HostMessageCase{"TheProgramsOwn",
                        bytesOf(platform::output::makeMessage(MessageType::ready, 48000, 256)),
                        "an unknown or misplaced message"},
        HostMessageCase{"Unknown", bytesOf(platform::output::makeMessage(static_cast<MessageType>(99))),
                        "an unknown or misplaced message"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the server lost at each step of the bring-up ----------------------------------------------

struct StepCase
{
    // step is passed as --stop-at and names where the program stops itself; signal is how the
    // server is then ended.
    const char* step;
    int signal;
};

class JackOutputProgramLosesItsServerDuringBringUp : public ::testing::TestWithParam<StepCase>
{
};

TEST_P(JackOutputProgramLosesItsServerDuringBringUp, SaysGoneExitsAndTheNextProgramOnANewServerIsReady)
{
    const StepCase& step = GetParam();
    // With the ALSA default PCM missing, losing JACK leaves no device to fall back on.
    const yoxtest::AlsaDefaultScope alsa(yoxtest::AlsaDefaultScope::kMissing); // no device to fall back on
    DummyJackServer jack(256);
    ASSERT_TRUE(jack.waitUntilReady());
    {
        auto program = start(step.step);
        ASSERT_TRUE(program);
        // The order is fixed: the program is stopped at the step, then the server ends, then the
        // program is resumed. This way the loss lands exactly at that step.
        ASSERT_TRUE(stopped(program->pid())) << "the program never stopped at " << step.step;
        if (std::string(step.step) == "open")
        {
            // At "open" the program has not yet reached a server, so the ignored SIGPIPE must
            // already be in place this early.
            EXPECT_TRUE(ignoresSigpipe(program->pid())) << "SIGPIPE is ignored from the start";
        }
        jack.end(step.signal);
        ::kill(program->pid(), SIGCONT);
        const auto event = heard(*program);
        EXPECT_EQ(event.kind, Kind::ended) << describe(event);
        // Gone before the open: no server answers, and without a default PCM there is no device.
        const Cause expected = std::string(step.step) == "open" ? Cause::noDevice : Cause::gone;
        EXPECT_EQ(event.cause, expected) << describe(event);
        const Ending ending = endingOf(program->pid());
        ASSERT_TRUE(ending.ended) << "the program goes on without its server";
        EXPECT_TRUE(ending.exited) << "it exits by itself";
    }
    // The first program's OutputProcess is gone at this point. A fresh server on the same setup
    // must then accept a new program that says ready and connects as usual.
    ASSERT_TRUE(jack.restart(256));
    ASSERT_TRUE(jack.waitUntilReady());
    auto next = start();
    ASSERT_TRUE(next);
    const auto ready = heard(*next);
    EXPECT_EQ(ready.kind, Kind::ready) << describe(ready);
    EXPECT_EQ(JackCommandTools::connections(kOut1), Ports{"system:playback_1"});
    EXPECT_TRUE(next->end(std::chrono::milliseconds(kBound)));
}

// Builds seven steps times two signals, 14 cases, named for example OpenStoppedInOrder or
// ConnectKilled.
std::vector<StepCase> allSteps()
{
    std::vector<StepCase> cases;
    for (const char* step : {"open", "opened", "notice", "process", "register", "activate", "connect"})
        for (const int signal : {SIGTERM, SIGKILL})
            cases.push_back({step, signal});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Steps, JackOutputProgramLosesItsServerDuringBringUp, ::testing::ValuesIn(allSteps()),
                         [](const auto& info)
                         {
                             std::string name = info.param.step;
                             // The step's first letter is capitalised for the parameterised test's
                             // name.
                             name[0] = static_cast<char>(std::toupper(name[0]));
                             return name + (info.param.signal == SIGTERM ? "StoppedInOrder" : "Killed");
                         });

// One live server serves all seven steps. Each program stops, resumes, says ready and ends, and
// its client must be gone before the next step starts.
TEST(JackOutputProgramStopAt, AProgramLetGoOnAtEachStepOfALiveServerIsReady)
{
    DummyJackServer jack(256);
    ASSERT_TRUE(jack.waitUntilReady());
    for (const char* step : {"open", "opened", "notice", "process", "register", "activate", "connect"})
    {
        SCOPED_TRACE(step);
        auto program = start(step);
        ASSERT_TRUE(program);
        ASSERT_TRUE(stopped(program->pid()));
        ::kill(program->pid(), SIGCONT);
        const auto ready = heard(*program);
        EXPECT_EQ(ready.kind, Kind::ready) << describe(ready);
        EXPECT_TRUE(program->end(std::chrono::milliseconds(kBound)));
        EXPECT_EQ(JackCommandTools::clients(kClient), Ports{});
    }
}

// --- refusals and no server --------------------------------------------------------------------

TEST(JackOutputProgramRefused, APortTableWithoutRoomForItsPortsIsPortsRefusedAndItsClientLeaves)
{
    DummyJackServer jack(256, "/dev/null", 48000, 2, 6);
    ASSERT_TRUE(jack.waitUntilReady());
    auto program = start();
    ASSERT_TRUE(program);
    const auto event = heard(*program);
    EXPECT_EQ(event.kind, Kind::ended) << describe(event);
    EXPECT_EQ(event.cause, Cause::portsRefused) << describe(event);
    const Ending ending = endingOf(program->pid());
    ASSERT_TRUE(ending.ended);
    EXPECT_TRUE(ending.exited);
    EXPECT_EQ(JackCommandTools::clients(kClient), Ports{});
}

TEST(JackOutputProgramNoServer, WithNothingUnderTheServersNameAndNoDefaultPcmItSaysNoDeviceAndNothingElse)
{
    ::setenv("JACK_DEFAULT_SERVER", ("yox-none-" + std::to_string(::getpid())).c_str(), 1);
    const yoxtest::AlsaDefaultScope alsa(yoxtest::AlsaDefaultScope::kMissing);
    yoxtest::StandardErrorCapture errors;
    auto program = start();
    ASSERT_TRUE(program);
    const auto event = heard(*program);
    EXPECT_EQ(event.kind, Kind::ended) << describe(event);
    EXPECT_EQ(event.cause, Cause::noDevice) << describe(event);
    const Ending ending = endingOf(program->pid());
    ASSERT_TRUE(ending.ended);
    EXPECT_TRUE(ending.exited);
    program.reset();
    // Neither library's diagnostics may reach the standard error this process shares with the
    // program.
    EXPECT_EQ(errors.take(), "") << "libjack's and alsa-lib's lines never reach the host's standard error";
}

TEST(JackOutputProgramNoServer, WithNothingUnderTheServersNameItPlaysTheDefaultPcmAfterSayingWhatItWaitsOn)
{
    ::setenv("JACK_DEFAULT_SERVER", ("yox-none-" + std::to_string(::getpid())).c_str(), 1);
    // This time a default PCM exists, so the program must fall back to it.
    const yoxtest::AlsaDefaultScope alsa(yoxtest::AlsaDefaultScope::kNull);
    auto program = start();
    ASSERT_TRUE(program);
    std::vector<std::string> said;
    OutputProcess::Event event;
    do
    {
        event = program->wait(kBound);
        said.push_back(describe(event));
    } while (event.kind == Kind::waiting);
    // Two waiting events must come in this order before ready. Ready carries 48000 Hz and a
    // 480-frame period, which is 10 ms at that rate.
    EXPECT_EQ(said, (std::vector<std::string>{"waiting{1}", "waiting{2}", "ready{48000, 480, 2}"}));
    // The ring is played: what is written is taken, and the host is told.
    const uint64_t before = program->ring().read.load();
    program->ring().startProducing();
    std::vector<float> frames(4096, 0.5f);
    const float* channels[2] = {frames.data(), frames.data()};
    program->ring().write(channels, 4096);
    pollfd consumed{program->consumedFd(), POLLIN, 0};
    // Waits up to 5000 ms for the consumed eventfd to become readable.
    EXPECT_EQ(::poll(&consumed, 1, 5000), 1);
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (program->ring().read.load() < before + 4096 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_GE(program->ring().read.load(), before + 4096);
    // Producing stops before quit, and the program must then exit by itself with status 0.
    program->ring().stopProducing();
    EXPECT_TRUE(program->quit());
    const Ending ending = endingOf(program->pid());
    ASSERT_TRUE(ending.ended);
    EXPECT_TRUE(ending.exited && ending.status == 0) << "it leaves the device on quit";
}

// --- bad setups --------------------------------------------------------------------------------

struct NameCase
{
    const char* name;
    std::string clientName;
    std::string stopAt;
};

class JackOutputProgramBadArguments : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(JackOutputProgramBadArguments, EndWithBadSetupAndOneLine)
{
    yoxtest::StandardErrorCapture errors;
    // Each case supplies either a malformed client name or, with a valid name, an unknown step.
    auto program = start(GetParam().stopAt, GetParam().clientName);
    ASSERT_TRUE(program);
    const auto event = heard(*program);
    EXPECT_EQ(event.kind, Kind::ended) << describe(event);
    EXPECT_EQ(event.cause, Cause::badSetup) << describe(event);
    const Ending ending = endingOf(program->pid());
    ASSERT_TRUE(ending.ended);
    EXPECT_TRUE(ending.exited && ending.status != 0);
    program.reset();
    const std::string text = errors.take();
    EXPECT_EQ(text.rfind("YOX_Gate_SoundOutput: ", 0), 0u) << text;
    // Exactly one newline means the program explains itself in exactly one line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

// The cases are: an empty name, a name with a colon, a name with a tab, a 100-character name, and
// a valid name with the unknown step "nowhere".
INSTANTIATE_TEST_SUITE_P(Arguments, JackOutputProgramBadArguments,
                         ::testing::Values(NameCase{"EmptyName", "", ""},
                                           NameCase{"NameWithAColon", "YOX:Gate", ""},
                                           NameCase{"NameWithATab", "YOX\tGate", ""},
                                           NameCase{"NameTooLong", std::string(100, 'Y'), ""},
                                           NameCase{"UnknownStep", "YOX_Gate", "nowhere"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program started bare, with descriptors made here, so that they can be wrong.
struct Bare
{
    pid_t pid = -1;
    int control = -1; // the host's end of the channel, when it is a socket pair
};

struct DescriptorCase
{
    const char* name;
    bool channelIsSocket;  // else a pipe's write end on 3
    std::size_t ringBytes; // the memfd's size on 4
    bool ringValid;        // an OutputRing made in it
    bool consumedOpen;     // an eventfd on 5
    bool hostIsParent;     // the pid argument is this process's
};

// Builds the descriptors itself and spawns the program with the channel's far end on 3, the memfd
// on 4 and, when wanted, the eventfd on 5. The host's pid is its argument. Descriptors from 5 or 6
// upward are closed in the child, so nothing else is inherited. The parent then keeps only
// channel[0].
Bare startBare(const DescriptorCase& setup)
{
    Bare bare;
    int channel[2] = {-1, -1};
    // On the pipe path channel[0] is the read end, so the control descriptor kept is the pipe's
    // reading side.
    if (setup.channelIsSocket)
        ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel);
    else
        ::pipe2(channel, O_CLOEXEC);
    const int ring = ::memfd_create("yox-test-ring", MFD_CLOEXEC);
    // If sizing fails, pid stays -1, which the test's ASSERT_GT catches.
    if (::ftruncate(ring, static_cast<off_t>(setup.ringBytes)) != 0)
        return bare;
    if (setup.ringValid)
    {
        void* mapped = ::mmap(nullptr, sizeof(platform::output::OutputRing), PROT_READ | PROT_WRITE,
                              MAP_SHARED, ring, 0);
        // The ring is constructed in a shared mapping of the memfd, so its contents stay in the
        // file after the mapping is removed and the child sees them.
        new (mapped) platform::output::OutputRing();
        ::munmap(mapped, sizeof(platform::output::OutputRing));
    }
    const int consumed = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Pid 1 stands for a host that is not the program's parent.
    const std::string host = std::to_string(setup.hostIsParent ? ::getpid() : 1);
    const char* argv[] = {YOX_SOUND_OUTPUT_PROGRAM, "YOX_Gate", host.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Copies made by dup2 lack close-on-exec, so descriptors 3 to 5 survive the exec while the
    // originals, made with CLOEXEC, do not.
    posix_spawn_file_actions_adddup2(&actions, channel[1], 3);
    posix_spawn_file_actions_adddup2(&actions, ring, 4);
    if (setup.consumedOpen)
        posix_spawn_file_actions_adddup2(&actions, consumed, 5);
    posix_spawn_file_actions_addclosefrom_np(&actions, setup.consumedOpen ? 6 : 5);
    ::posix_spawn(&bare.pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(channel[1]);
    ::close(ring);
    ::close(consumed);
    bare.control = channel[0];
    return bare;
}

class JackOutputProgramBadDescriptors : public ::testing::TestWithParam<DescriptorCase>
{
};

TEST_P(JackOutputProgramBadDescriptors, EndWithoutAClientAndSayWhy)
{
    const DescriptorCase& setup = GetParam();
    yoxtest::StandardErrorCapture errors;
    const Bare bare = startBare(setup);
    ASSERT_GT(bare.pid, 0);
    int status = 0;
    pid_t reaped = 0;
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    // Polls waitpid every 2 ms until kBound. This reaps the child, since no OutputProcess owns it.
    while ((reaped = ::waitpid(bare.pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    // A child still running at the deadline is killed and reaped so that it cannot outlive the
    // test.
    if (reaped != bare.pid)
    {
        ::kill(bare.pid, SIGKILL);
        ::waitpid(bare.pid, &status, 0);
        FAIL() << "the program goes on";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);

    unsigned char packet[64];
    // The read does not block and takes whatever the program left on the channel. The pipe case's
    // result is not checked.
    const ssize_t got = ::recv(bare.control, packet, sizeof packet, MSG_DONTWAIT);
    if (setup.channelIsSocket && setup.hostIsParent)
    {
        // The packet is checked as the program's first message, so it must be well formed and in
        // order. A failed or empty read is passed as length 0.
        platform::output::MessageOrder order(platform::output::MessageOrder::From::program);
        Message message;
        std::string why;
        ASSERT_TRUE(order.accept(packet, got > 0 ? static_cast<std::size_t>(got) : 0, message, why)) << why;
        EXPECT_EQ(message.type, static_cast<uint16_t>(MessageType::ended));
        EXPECT_EQ(message.first, static_cast<uint32_t>(Cause::badSetup));
    }
    else if (setup.channelIsSocket)
    {
        // On the socket pair, zero means the program closed its end without sending anything.
        EXPECT_EQ(got, 0) << "a program whose host has gone says nothing";
    }
    ::close(bare.control);
    const std::string text = errors.take();
    // A program whose parent is its host writes one line with the prefix. Otherwise it writes
    // nothing.
    if (setup.hostIsParent)
    {
        EXPECT_EQ(text.rfind("YOX_Gate_SoundOutput: ", 0), 0u) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
    else
    {
        EXPECT_EQ(text, "");
    }
}

// This is the exact size of one OutputRing, the size the program is expected to accept.
constexpr std::size_t kRingBytes = sizeof(platform::output::OutputRing);

// The cases are: a pipe instead of a socket pair; a 4096-byte memfd; a memfd of the right size
// that holds no constructed ring; no eventfd on 5; and pid 1 as the host.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, JackOutputProgramBadDescriptors,
    ::testing::Values(DescriptorCase{"ChannelNotASocketPair", false, kRingBytes, true, true, true},
                      DescriptorCase{"RingTooSmall", true, 4096, false, true, true},
                      DescriptorCase{"RingNotARing", true, kRingBytes, false, true, true},
                      DescriptorCase{"NoConsumedEventfd", true, kRingBytes, true, false, true},
                      DescriptorCase{"HostNotItsParent", true, kRingBytes, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
