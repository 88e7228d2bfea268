/*
 * Drives an output program from a supervisor thread and feeds it from a render thread. The
 * supervisor, started by the constructor, launches a program when an ask requests one. It reads
 * the program's events into a shared Program record under mutex_, gives up on one still starting
 * after giveUpAfter, and ends programs that have ended. ask waits on changed_ until that record
 * leaves starting. start then runs renderLoop, which fills the program's ring, and stop joins that
 * thread. The destructor stops rendering before telling the supervisor to end, which then ends the
 * last program.
 */
#include "platform/engine/JackDevice.h"

#include "platform/engine/OutputProcess.h"
#include "platform/foundation/Console.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace platform
{
namespace
{

constexpr uint32_t kChannels = output::OutputRing::kChannels;
// The most frames one render call asks for: JACK's largest period.
constexpr uint32_t kLargestPeriod = output::OutputRing::kCapacity / 4;
// How long each step of a program's end (quit, SIGTERM, SIGKILL) is given.
constexpr auto kEndStepWithin = std::chrono::milliseconds(300);
// The render thread looks at its stop flag at least this often while nothing wakes it.
constexpr int kRenderPollMs = 200;
constexpr int kRealtimePriority = 20;

// Empty when /proc/self/exe cannot be read; the supervisor then launches with an empty program
// path.
std::string programBesideExecutable()
{
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : (executable.parent_path() / JackDevice::kProgramName).string();
}

// Adds one to the eventfd counter; the descriptor is non-blocking, so a write that cannot be taken
// fails rather than blocking.
void wakeUp(int fd)
{
    const uint64_t one = 1;
    if (::write(fd, &one, sizeof one) < 0)
    {
        // The counter is full: a wake-up is pending already.
    }
}

// One read takes and resets the whole eventfd counter, however many wake-ups were added; with no
// wake-up pending it fails at once.
void drain(int fd)
{
    uint64_t count = 0;
    if (::read(fd, &count, sizeof count) < 0)
    {
        // Nothing pending.
    }
}

struct Ending
{
    JackDevice::Answer answer;
    const char* text;
};

// Maps the cause a program reports to the answer and text handed out by ask and start; hostMessage
// and badSetup fall through to the generic program failure.
Ending endingFor(output::Cause cause)
{
    using output::Cause;
    switch (cause)
    {
    case Cause::noServer:
        return {JackDevice::Answer::noServer, JackDevice::kNoServerText};
    case Cause::refused:
        return {JackDevice::Answer::refused, JackDevice::kRefusedText};
    case Cause::gone:
        return {JackDevice::Answer::gone, JackDevice::kGoneText};
    case Cause::portsRefused:
        return {JackDevice::Answer::failed, JackDevice::kPortsRefusedText};
    case Cause::activationRefused:
        return {JackDevice::Answer::failed, JackDevice::kActivationRefusedText};
    case Cause::hostMessage:
    case Cause::badSetup:
        break;
    }
    return {JackDevice::Answer::failed, JackDevice::kProgramFailedText};
}

} // namespace

// One output program and what it said. The supervisor alone talks to the process; the render
// thread uses its ring while it holds the program.
struct JackDevice::Program
{
    enum class State
    {
        starting,
        ready,
        ended,
    };

    std::unique_ptr<OutputProcess> process;
    std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
    State state = State::starting; // mutex_
    Answer answer = Answer::slow;  // mutex_: once ended
    std::string failure;           // mutex_: once ended
    double rate = 0.0;             // mutex_
    bool waitedFor = false;        // mutex_: an ask gave up waiting for it
    // Written by the supervisor and read by the render thread without the lock; always capped at
    // kLargestPeriod.
    std::atomic<uint32_t> period{0};
    std::atomic<bool> lost{false}; // ended after it was ready
    // The ring's written count when playback started on this program; framesRendered counts reads
    // from this point.
    std::atomic<uint64_t> writtenAtStart{0};

    // No process left to end: never started, or reaped.
    bool gone() const { return !process || process->reaped(); }
};

JackDevice::JackDevice() : JackDevice(Options{}) {}

JackDevice::JackDevice(Options options) : options_(std::move(options))
{
    // Both non-blocking so that wakeUp and drain never stall: wakeFd_ interrupts the supervisor's
    // poll, renderWakeFd_ the render thread's.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    renderWakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    supervisor_ = std::thread([this] { supervise(); });
}

JackDevice::~JackDevice()
{
    // Rendering stops first, while the program whose ring the render thread writes is still alive.
    stop();
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake();
    supervisor_.join();
    ::close(wakeFd_);
    ::close(renderWakeFd_);
}

void JackDevice::wake() const
{
    wakeUp(wakeFd_);
}

// --- the supervisor: starts, hears and ends the programs ---------------------------------------

void JackDevice::supervise()
{
    std::unique_lock lock(mutex_);
    for (;;)
    {
        // An ended program whose process has not gone is ended here, outside the lock because each
        // of its steps may take up to kEndStepWithin; waiters on changed_ are notified afterwards.
        if (program_ && program_->state == Program::State::ended && !program_->gone())
        {
            const auto ended = program_;
            lock.unlock();
            ended->process->end(kEndStepWithin);
            lock.lock();
            changed_.notify_all();
        }
        // Checked after that ending step, so a wake from the destructor still lets an ended
        // program be ended first.
        if (ending_)
            break;
        // An ask's request is met only when there is no live process. A failed spawn is recorded
        // as already ended with the generic failure, so the waiting ask gets its answer
        // immediately.
        if (wantProgram_ && (!program_ || program_->gone()))
        {
            wantProgram_ = false;
            OutputProcess::Launch launch;
            launch.program = options_.program.empty() ? programBesideExecutable() : options_.program;
            launch.clientName = options_.clientName;
            launch.testArguments = options_.testArguments;
            auto program = std::make_shared<Program>();
            std::string error;
            program->process = OutputProcess::spawn(launch, error);
            // Counts every spawn attempt, successful or not.
            started_.fetch_add(1);
            if (!program->process)
            {
                printLine("JackDevice: " + error + ".");
                program->state = Program::State::ended;
                program->answer = Answer::failed;
                program->failure = kProgramFailedText;
            }
            program_ = program;
            changed_.notify_all();
        }

        const auto program = program_;
        // Polls the wake descriptor always, and the program's control descriptor only while the
        // program is starting or ready. A starting program limits the wait to the time left before
        // giveUpAfter, plus one millisecond so the poll wakes past the deadline: for example, 2000
        // ms allowed with 1500 ms gone gives a timeout of 501 ms. Otherwise the poll has no
        // timeout.
        pollfd descriptors[2] = {{wakeFd_, POLLIN, 0}, {-1, POLLIN, 0}};
        int timeout = -1;
        if (program && program->state != Program::State::ended)
        {
            descriptors[1].fd = program->process->controlFd();
            if (program->state == Program::State::starting)
            {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    program->startedAt + options_.giveUpAfter - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::max<int64_t>(0, left.count())) + 1;
            }
        }
        lock.unlock();
        ::poll(descriptors, descriptors[1].fd >= 0 ? 2 : 1, timeout);
        drain(wakeFd_);
        lock.lock();
        // A program that was replaced or ended while the lock was released is not read; the loop
        // starts over.
        if (!program || program != program_ || program->state == Program::State::ended)
            continue;

        // Reads every pending event: ready and period events keep the loop going, while an end or
        // any unknown kind records the ending and stops it.
        for (;;)
        {
            const OutputProcess::Event event = program->process->next();
            using Kind = OutputProcess::Event::Kind;
            if (event.kind == Kind::none)
                break;
            if (event.kind == Kind::ready)
            {
                program->state = Program::State::ready;
                program->rate = event.rate;
                // Capped so that one render call never asks for more frames than renderLoop's
                // planes hold.
                program->period.store(std::min(event.period, kLargestPeriod));
                if (event.flags & output::kNoPlaybackPorts)
                {
                    char line[512];
                    std::snprintf(line, sizeof line, kNoPlaybackPortsLine, options_.clientName.c_str());
                    printLine(line);
                }
                continue;
            }
            if (event.kind == Kind::period)
            {
                program->period.store(std::min(event.period, kLargestPeriod));
                continue;
            }
            // An event kind other than ended is treated as a generic program failure.
            const Ending ending = event.kind == Kind::ended ? endingFor(event.cause)
                                                            : Ending{Answer::failed, kProgramFailedText};
            // Lost only when the program had been ready; a program that ends while still starting
            // is not lost.
            program->lost.store(program->state == Program::State::ready);
            program->state = Program::State::ended;
            program->answer = ending.answer;
            program->failure = ending.text;
            break;
        }
        // The deadline is checked after the events are read, so a ready event that arrives in time
        // takes priority over giving up.
        if (program->state == Program::State::starting &&
            std::chrono::steady_clock::now() >= program->startedAt + options_.giveUpAfter)
        {
            // Never answered: ended, and the next ask starts another.
            program->state = Program::State::ended;
            program->answer = Answer::slow;
            program->failure = kSlowText;
        }
        changed_.notify_all();
    }
    // The last program is ended after the loop, outside the lock.
    const auto last = program_;
    lock.unlock();
    if (last && !last->gone())
        last->process->end(kEndStepWithin);
}

// --- asking --------------------------------------------------------------------------------------

void JackDevice::ask()
{
    std::unique_lock lock(mutex_);
    const auto current = program_;
    if (current && current->state == Program::State::starting && current->waitedFor)
    {
        // Still starting after a wait of its own: no second wait.
        answer_.store(Answer::slow);
        failure_ = kSlowText;
        return;
    }
    // With no program, or an ended one, the old program is kept as stale so that the wait accepts
    // only a newer one, and the supervisor is asked to start one.
    std::shared_ptr<Program> stale;
    if (!current || current->state == Program::State::ended)
    {
        stale = current;
        wantProgram_ = true;
        wake();
    }
    // Waits at most answerWithin for a program that is not stale and no longer starting, with no
    // request still pending.
    const bool answered = changed_.wait_for(lock, options_.answerWithin,
                                            [&] {
                                                return !wantProgram_ && program_ && program_ != stale &&
                                                       program_->state != Program::State::starting;
                                            });
    if (!answered)
    {
        // Marking the new program makes the next ask answer slow without waiting while that
        // program is still starting.
        if (program_ && program_ != stale)
            program_->waitedFor = true;
        answer_.store(Answer::slow);
        failure_ = kSlowText;
        return;
    }
    if (program_->state == Program::State::ready)
    {
        // format_ is set only from a ready program and is kept afterwards; until then format()
        // reports kRateWithoutDevice.
        format_ = AVAudioFormat(program_->rate, kChannels);
        answer_.store(Answer::answered);
        failure_.clear();
        return;
    }
    answer_.store(program_->answer);
    failure_ = program_->failure;
}

AVAudioFormat JackDevice::format() const
{
    std::lock_guard lock(mutex_);
    return format_ ? *format_ : AVAudioFormat(kRateWithoutDevice, kChannels);
}

AVAudioFormat JackDevice::refreshFormat()
{
    {
        std::lock_guard lock(mutex_);
        // While playing, answers the held format without asking again.
        if (playing_)
            return *format_;
    }
    ask();
    return format();
}

uint32_t JackDevice::largestCall() const
{
    std::lock_guard lock(mutex_);
    // Zero unless the current program is ready.
    return program_ && program_->state == Program::State::ready ? program_->period.load() : 0;
}

// --- playing -------------------------------------------------------------------------------------

bool JackDevice::start(AudioDeviceRenderer& renderer, std::string& error)
{
    // Only a start that comes before any ask asks here; otherwise start uses the program as the
    // supervisor left it.
    if (answer_.load() == Answer::notAsked)
        ask();
    std::lock_guard lock(mutex_);
    if (playing_)
        return true;
    const auto program = program_;
    if (!program || program->state != Program::State::ready)
    {
        // The error is the ended program's failure, otherwise the last ask's failure, and
        // kGoneText when both are empty.
        error = program && program->state == Program::State::ended ? program->failure : failure_;
        if (error.empty())
            error = kGoneText;
        return false;
    }
    // Clears wake-ups left over from an earlier stop so the new render thread does not wake at
    // once, and resets the stop flag before the thread starts.
    drain(renderWakeFd_);
    renderStop_.store(false);
    program->writtenAtStart.store(program->process->ring().written.load());
    // The thread holds its own shared_ptr to the program, which owns the process and its ring, so
    // the ring stays alive even if program_ is replaced during playback.
    render_ = std::thread([this, program, target = &renderer] { renderLoop(program, target); });
    playingOn_ = program;
    playing_ = true;
    return true;
}

void JackDevice::stop()
{
    std::thread render;
    {
        std::lock_guard lock(mutex_);
        if (!playing_)
            return;
        playing_ = false;
        // playing_ is cleared and the thread taken under the lock, but joined outside it. The stop
        // flag is set first, then a wake-up, so the render thread's poll returns without waiting
        // out kRenderPollMs.
        render = std::move(render_);
    }
    renderStop_.store(true);
    wakeUp(renderWakeFd_);
    render.join();
}

// The render thread: keeps kQueuedPeriods periods in the ring, one render call a period, woken by
// the program's signal that it took frames.
void JackDevice::renderLoop(std::shared_ptr<Program> program, AudioDeviceRenderer* renderer)
{
    sched_param param{};
    // SCHED_FIFO priority is capped at the system maximum.
    param.sched_priority = std::min(kRealtimePriority, sched_get_priority_max(SCHED_FIFO));
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param); // normal priority when refused

    output::OutputRing& ring = program->process->ring();
    std::vector<float> planes(static_cast<std::size_t>(kChannels) * kLargestPeriod, 0.0f);
    float* channels[kChannels] = {planes.data(), planes.data() + kLargestPeriod};
    pollfd descriptors[2] = {{program->process->consumedFd(), POLLIN, 0}, {renderWakeFd_, POLLIN, 0}};
    ring.startProducing();
    while (!renderStop_.load())
    {
        // Re-read on every pass because period events can change it; clamped to at least one so
        // that a zero value still renders.
        const uint32_t period = std::clamp<uint32_t>(program->period.load(), 1, kLargestPeriod);
        const uint32_t target = std::min(output::OutputRing::kCapacity, kQueuedPeriods * period);
        // Renders whole periods while one more fits under the target of kQueuedPeriods periods,
        // which is capped at the ring's capacity; a lost program is not fed.
        while (!renderStop_.load() && !program->lost.load() && ring.queued() + period <= target)
        {
            renderer->renderDevice(period, channels, kChannels);
            ring.write(channels, period);
        }
        ::poll(descriptors, 2, kRenderPollMs);
        program->process->clearConsumed();
    }
    ring.stopProducing();
}

bool JackDevice::outputLost() const
{
    std::lock_guard lock(mutex_);
    return playingOn_ && playingOn_->lost.load();
}

int64_t JackDevice::framesRendered() const
{
    std::lock_guard lock(mutex_);
    if (!playingOn_ || !playingOn_->process)
        return 0;
    // Frames the program has read since playback started: with writtenAtStart at 1000 and read at
    // 1600, this returns 600; it is zero when read has not passed the start.
    const uint64_t read = playingOn_->process->ring().read.load();
    const uint64_t from = playingOn_->writtenAtStart.load();
    return read > from ? static_cast<int64_t>(read - from) : 0;
}

int64_t JackDevice::framesServed() const
{
    std::lock_guard lock(mutex_);
    // Follows the current program_, not the one playback started on.
    return program_ && program_->process ? static_cast<int64_t>(program_->process->ring().served.load()) : 0;
}

int64_t JackDevice::underrunFrames() const
{
    std::lock_guard lock(mutex_);
    // Like framesServed, follows the current program_.
    return program_ && program_->process ? static_cast<int64_t>(program_->process->ring().underrun.load())
                                         : 0;
}

pid_t JackDevice::programId() const
{
    std::lock_guard lock(mutex_);
    // -1 when no process is left.
    return program_ && !program_->gone() ? program_->process->pid() : -1;
}

} // namespace platform
