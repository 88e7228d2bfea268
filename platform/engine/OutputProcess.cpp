/*
 * Starts the sound output program and talks to it. spawn creates a sealed shared-memory ring, an
 * eventfd and a sequenced-packet socket pair, and places them at the program's fixed descriptor
 * numbers. next and wait read and check the program's messages. end stops the program in
 * escalating steps: a quit message, then closing the channel, then SIGTERM, then SIGKILL. The
 * destructor calls end and then releases the channel, the eventfd and the mapping.
 */
#include "platform/engine/OutputProcess.h"

#include "platform/engine/OutputSignals.h"
#include "platform/foundation/Console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <thread>

extern char** environ;

namespace platform
{
namespace
{

using output::Message;
using output::MessageType;

// A descriptor moved above the three the program receives, close-on-exec (the spawn's dup2 puts it
// in place without the flag).
int lifted(int fd)
{
    // A failed creating call passes through unchanged, so the caller's check for a negative value
    // still sees it.
    if (fd < 0)
        return fd;
    // The original is closed whether or not the duplicate succeeds, so a failure here leaves only
    // the -1.
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

std::string failed(const char* what)
{
    // errno is read here, so the caller must set it just before; the spawn path copies
    // posix_spawn's result into errno because that call reports its error by returning it.
    return std::string("the sound output program could not be started: ") + what + ": " +
           std::strerror(errno);
}

bool exited(pid_t pid)
{
    int status = 0;
    // With WNOHANG, 0 means the program still runs; ECHILD means nothing is left to wait for,
    // which counts as gone.
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    return got == pid || (got < 0 && errno == ECHILD);
}

} // namespace

std::unique_ptr<OutputProcess> OutputProcess::spawn(const Launch& launch, std::string& error)
{
    std::unique_ptr<OutputProcess> process(new OutputProcess());
    // Sealed at its size before the program sees it: a program that shrank it would make the host's
    // next touch of the mapping a SIGBUS.
    const int ring = lifted(::memfd_create("yox-output-ring", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    // The seals also stop size changes made after this point, and F_SEAL_SEAL stops anyone adding
    // or removing seals later.
    if (ring < 0 || ::ftruncate(ring, sizeof(output::OutputRing)) != 0 ||
        ::fcntl(ring, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
    {
        error = failed("shared memory");
        if (ring >= 0)
            ::close(ring);
        return nullptr;
    }
    void* mapped = ::mmap(nullptr, sizeof(output::OutputRing), PROT_READ | PROT_WRITE, MAP_SHARED, ring, 0);
    if (mapped == MAP_FAILED)
    {
        error = failed("shared memory");
        ::close(ring);
        return nullptr;
    }
    // The ring is built in place in the shared pages; the destructor only unmaps it.
    process->ring_ = new (mapped) output::OutputRing();
    process->consumed_ = lifted(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    int pair[2] = {-1, -1};
    // On any early return, the dropped process closes the descriptors already stored in it and
    // unmaps the ring in its destructor.
    if (process->consumed_ < 0 || ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
    {
        error = failed(process->consumed_ < 0 ? "eventfd" : "socketpair");
        ::close(ring);
        return nullptr;
    }
    process->control_ = lifted(pair[0]);
    const int theirs = lifted(pair[1]);
    process->sender_ = std::make_unique<output::MessageSender>(process->control_);

    const std::string host = std::to_string(::getpid());
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(launch.program.c_str()));
    argv.push_back(const_cast<char*>(launch.clientName.c_str()));
    // The host's process id is passed as the program's second argument.
    argv.push_back(const_cast<char*>(host.c_str()));
    for (const auto& argument : launch.testArguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin and stdout become /dev/null, while stderr is inherited, so the program's diagnostics
    // still reach the host's console.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs, output::kControlFd);
    posix_spawn_file_actions_adddup2(&actions, ring, output::kRingFd);
    posix_spawn_file_actions_adddup2(&actions, process->consumed_, output::kConsumedFd);
    // All descriptors above the last fixed one are closed in the child, so none of the host's
    // other files reach the program.
    posix_spawn_file_actions_addclosefrom_np(&actions, output::kConsumedFd + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The child starts with no signals blocked and every signal at its default action, whatever
    // the spawning thread had, so the later SIGTERM is not ignored.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int spawned =
        ::posix_spawn(&process->pid_, launch.program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(theirs);
    ::close(ring);
    if (spawned != 0)
    {
        errno = spawned;
        error = failed(launch.program.c_str());
        // With no process, the destructor skips end().
        process->pid_ = -1;
        process->reaped_ = true;
        return nullptr;
    }
    return process;
}

OutputProcess::~OutputProcess()
{
    if (pid_ > 0 && !reaped_)
        end(std::chrono::milliseconds(200));
    closeChannel();
    if (consumed_ >= 0)
        ::close(consumed_);
    if (ring_)
        ::munmap(ring_, sizeof(output::OutputRing));
}

void OutputProcess::closeChannel()
{
    if (control_ >= 0)
        ::close(control_);
    control_ = -1;
}

void OutputProcess::clearConsumed() const
{
    output::clearEventFd(consumed_);
}

OutputProcess::Event OutputProcess::next()
{
    Event event;
    if (closed_ || control_ < 0)
        return event;
    unsigned char packet[64];
    // MSG_TRUNC makes recv return the packet's full length even when it exceeds the buffer, so
    // accept can reject an oversized packet.
    const ssize_t size = ::recv(control_, packet, sizeof packet, MSG_DONTWAIT | MSG_TRUNC);
    if (size < 0)
    {
        // No packet waiting, or an interrupted call, yields a none event and leaves the channel
        // open.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return event;
        closed_ = true;
        event.kind = Event::Kind::channelClosed;
        return event;
    }
    if (size == 0)
    {
        closed_ = true;
        event.kind = Event::Kind::channelClosed;
        return event;
    }
    Message message;
    std::string why;
    // Any rejected packet closes the channel for good, since closed_ stops every later read.
    if (!order_.accept(packet, static_cast<std::size_t>(size), message, why))
    {
        closed_ = true;
        printLine("SystemOutputDevice: the sound output program sent " + why + "; it is ended.");
        event.kind = Event::Kind::broken;
        event.why = why;
        return event;
    }
    switch (static_cast<MessageType>(message.type))
    {
    case MessageType::ready:
        event.kind = Event::Kind::ready;
        event.rate = message.first;
        event.period = message.second;
        event.flags = message.third;
        break;
    case MessageType::period:
        event.kind = Event::Kind::period;
        event.period = message.first;
        break;
    case MessageType::waiting:
        event.kind = Event::Kind::waiting;
        event.waitingOn = static_cast<output::WaitingOn>(message.first);
        break;
    case MessageType::ended:
    // A type not listed here is read as ended.
    default:
        event.kind = Event::Kind::ended;
        event.cause = static_cast<output::Cause>(message.first);
        break;
    }
    return event;
}

OutputProcess::Event OutputProcess::wait(std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;)
    {
        Event event = next();
        // Returns as soon as there is an event or the channel has closed; otherwise it sleeps in
        // poll until data arrives or time runs out.
        if (event.kind != Event::Kind::none || closed_ || control_ < 0)
            return event;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return event;
        // The extra millisecond keeps poll from waking just short of the deadline and spinning
        // with a zero timeout.
        pollfd descriptor{control_, POLLIN, 0};
        ::poll(&descriptor, 1, static_cast<int>(left.count()) + 1);
    }
}

bool OutputProcess::quit()
{
    // Sends quit at most once, and only over an open channel.
    if (quitSent_ || closed_ || control_ < 0)
        return false;
    quitSent_ = true;
    return sender_->send(output::makeMessage(MessageType::quit));
}

bool OutputProcess::reap(std::chrono::milliseconds within)
{
    if (reaped_ || pid_ <= 0)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;)
    {
        if (exited(pid_))
        {
            reaped_ = true;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Checks for exit every 2 ms until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool OutputProcess::end(std::chrono::milliseconds within)
{
    if (reaped_ || pid_ <= 0)
        return true;
    // The program gets the first `within` to leave on its own after quit.
    if (quit() && reap(within))
        return true;
    closeChannel(); // EOF: the program's other way to hear it should go
    // If quit was sent, that wait has already been spent, so this step only checks once without
    // waiting.
    if (reap(quitSent_ ? std::chrono::milliseconds(0) : within))
        return true;
    ::kill(pid_, SIGTERM);
    if (reap(within))
        return true;
    ::kill(pid_, SIGKILL);
    ::kill(pid_, SIGCONT); // a stopped process dies of SIGKILL too, but only once scheduled
    // At least two seconds are allowed after SIGKILL, however short `within` is.
    return reap(std::max(within, std::chrono::milliseconds(2000)));
}

} // namespace platform
