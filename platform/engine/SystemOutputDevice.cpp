/*
 * Plays sound through a separate output program. A supervisor thread, started in the constructor,
 * spawns, hears and ends one Program at a time, keeping its state under mutex_, and is woken
 * through wakeFd_. Control calls such as ask, reached through refreshFormat or start, set
 * wantProgram_, wake the supervisor and wait on changed_ for at most answerWithin, then record the
 * result in last_. start launches a render thread that fills the program's shared ring in periods,
 * woken by the program's consumed signal or renderWakeFd_. stop joins it. Programs are shared so
 * the render thread and playingOn_ keep one alive after program_ moves on.
 */
#include "platform/engine/SystemOutputDevice.h"

#include "platform/engine/OutputProcess.h"
#include "platform/engine/OutputSignals.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/ProcessInfo.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace platform
{
namespace
{

using output::clearEventFd;
using output::signalEventFd;

constexpr uint32_t kChannels = output::OutputRing::kChannels;
// How long each step of a program's end (quit, SIGTERM, SIGKILL) is given.
constexpr auto kEndStepWithin = std::chrono::milliseconds(300);
// The render thread looks at its stop flag at least this often while nothing wakes it.
constexpr int kRenderPollMs = 200;

// An empty result, when the executable's folder is not known, is passed on to spawn as the program
// path.
std::string programBesideExecutable()
{
    const auto folder = ProcessInfo::processInfo().executableFolder();
    return folder.empty() ? std::string() : (folder / SystemOutputDevice::kProgramName).string();
}

} // namespace

// One output program and what it said. The supervisor alone talks to the process; the render
// thread uses its ring while it holds the program.
struct SystemOutputDevice::Program
{
    // A program only moves forward: starting to ready to ended, or starting straight to ended, and
    // ended is only set through end().
    enum class State
    {
        starting,
        ready,
        ended,
    };

    std::unique_ptr<OutputProcess> process;
    std::string path;
    // Set when the Program is made, just before spawn, so a starting program's giveUpAfter window
    // counts from here.
    std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
    // Set by hear on ready. An unplayed default-device program is retired giveUpAfter after this.
    std::chrono::steady_clock::time_point readyAt;
    State state = State::starting;  // mutex_
    Outcome ending;                 // mutex_: once ended
    const char* lossText = nullptr; // mutex_: once ended after it was ready; null: the program's own
    const char* slowText = kStartingSlowText; // mutex_: what it said it waits on
    double rate = 0.0;                        // mutex_
    bool waitedFor = false;                   // mutex_: an ask gave up waiting for it
    bool retired = false;                     // mutex_: a default-device program whose Play ended
    bool played = false;                      // mutex_: a start played on it
    std::atomic<bool> toJack{false};
    std::atomic<uint32_t> period{0};
    std::atomic<bool> lost{false};       // ended after it was ready, or misbehaved
    std::atomic<bool> misbehaved{false}; // the render thread found a count it could not have
    std::atomic<uint64_t> writtenAtStart{0};

    // No process left to end: never started, or reaped.
    bool gone() const { return !process || process->reaped(); }
    // Whether an ask may use it: not ended, and not a default-device program whose Play is over.
    bool usable() const { return state != State::ended && !retired; }
    // A default-device program nobody played on: it holds the PCM for nothing.
    bool idleOnDefaultDevice() const
    {
        return state == State::ready && !toJack.load() && !played && !retired;
    }

    // lost turns true if the program was ready when ended and never turns back. A program ended
    // while starting leaves outputLost false.
    void end(Outcome outcome)
    {
        lost.store(lost.load() || state == State::ready);
        state = State::ended;
        ending = std::move(outcome);
    }
};

namespace
{

// What a program's `ended` message means: the ask's answer and text, and what a loss while playing
// says.
struct Ending
{
    SystemOutputDevice::Answer answer;
    const char* text;
    const char* lossText; // null: the program's own loss
};

// Maps the program's cause. For example, deviceLost gives failed with kDeviceLostText as both
// texts, and gone gives Answer::gone with kServerLostText. hostMessage, badSetup and any other
// value give failed with kProgramFailedText.
Ending endingFor(output::Cause cause)
{
    using output::Cause;
    using Answer = SystemOutputDevice::Answer;
    switch (cause)
    {
    case Cause::noDevice:
        return {Answer::noDevice, SystemOutputDevice::kUnavailableText, nullptr};
    case Cause::refused:
        return {Answer::refused, SystemOutputDevice::kRefusedText, nullptr};
    case Cause::gone:
        return {Answer::gone, SystemOutputDevice::kGoneText, SystemOutputDevice::kServerLostText};
    case Cause::portsRefused:
        return {Answer::failed, SystemOutputDevice::kPortsRefusedText, nullptr};
    case Cause::activationRefused:
        return {Answer::failed, SystemOutputDevice::kActivationRefusedText, nullptr};
    case Cause::deviceRefused:
        return {Answer::failed, SystemOutputDevice::kDeviceRefusedText, nullptr};
    case Cause::deviceLost:
        return {Answer::failed, SystemOutputDevice::kDeviceLostText, SystemOutputDevice::kDeviceLostText};
    case Cause::hostMessage:
    case Cause::badSetup:
        break;
    }
    return {Answer::failed, SystemOutputDevice::kProgramFailedText, nullptr};
}

} // namespace

SystemOutputDevice::SystemOutputDevice() : SystemOutputDevice(Options{}) {}

// Both eventfds are non-blocking, so clearing them never blocks. They are made before the
// supervisor starts, because it polls wakeFd_ at once.
SystemOutputDevice::SystemOutputDevice(Options options) : options_(std::move(options))
{
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    renderWakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    supervisor_ = std::thread([this] { supervise(); });
}

// The render thread is joined first, while its program still runs. ending_ is set under the lock,
// then the wake makes the supervisor's poll return and its loop break. The eventfds are closed
// only after the join, since both threads use them.
SystemOutputDevice::~SystemOutputDevice()
{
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

void SystemOutputDevice::wake() const
{
    signalEventFd(wakeFd_);
}

// --- the supervisor: starts, hears and ends the programs ---------------------------------------

void SystemOutputDevice::supervise()
{
    // The supervisor holds mutex_ except while it ends a process or polls.
    std::unique_lock lock(mutex_);
    for (;;)
    {
        // For example, a program ready at 10 s that is never played, with giveUpAfter at 5000 ms,
        // is retired at 15 s. The next step then ends it.
        if (program_ && program_->idleOnDefaultDevice() &&
            std::chrono::steady_clock::now() >= program_->readyAt + options_.giveUpAfter)
            program_->retired = true; // a Play that gave up on it long ago: the PCM is let go
        // The end runs unlocked because it may take three steps of up to 300 ms each. The local
        // copy keeps the program alive meanwhile.
        if (program_ && !program_->usable() && !program_->gone())
        {
            const auto ending = program_;
            lock.unlock();
            ending->process->end(kEndStepWithin);
            lock.lock();
            changed_.notify_all();
        }
        // Checked after the ending step, so an unusable program is ended on the last pass. The
        // live one is ended after the loop.
        if (ending_)
            break;
        // A new program is spawned only once the old one has no process left, so at most one
        // process runs at a time.
        if (wantProgram_ && (!program_ || program_->gone()))
        {
            wantProgram_ = false;
            OutputProcess::Launch launch;
            launch.program = options_.program.empty() ? programBesideExecutable() : options_.program;
            launch.clientName = options_.clientName;
            launch.testArguments = options_.testArguments;
            auto program = std::make_shared<Program>();
            program->path = launch.program;
            std::string error;
            program->process = OutputProcess::spawn(launch, error);
            // Counts every spawn attempt, failed ones included.
            started_.fetch_add(1);
            // A failed spawn leaves process null, so gone() is true. The ask takes this ending,
            // and the next ask may start another.
            if (!program->process)
            {
                printLine("SystemOutputDevice: " + error + ".");
                program->end({Answer::failed, kProgramFailedText});
            }
            program_ = program;
            changed_.notify_all();
        }

        const auto program = program_;
        // With no usable program the second slot stays -1, and only wakeFd_ is polled.
        pollfd descriptors[2] = {{wakeFd_, POLLIN, 0}, {-1, POLLIN, 0}};
        int timeout = -1;
        if (program && program->usable())
        {
            descriptors[1].fd = program->process->controlFd();
            // For example, a program started 4.9 s ago with giveUpAfter at 5000 ms gets a 101 ms
            // timeout. The +1 lets poll return at or after the deadline, and a passed deadline
            // gives 1 ms.
            const bool waiting = program->state == Program::State::starting || program->idleOnDefaultDevice();
            if (waiting)
            {
                const auto from =
                    program->state == Program::State::starting ? program->startedAt : program->readyAt;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    from + options_.giveUpAfter - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::max<int64_t>(0, left.count())) + 1;
            }
        }
        // Unlocked during poll so control calls and asks can proceed.
        lock.unlock();
        ::poll(descriptors, descriptors[1].fd >= 0 ? 2 : 1, timeout);
        clearEventFd(wakeFd_);
        lock.lock();
        // The program is heard only if it is still the current, usable one. changed_ is notified
        // on every pass so waiting asks re-check their condition.
        if (program && program == program_ && program->usable())
            hear(*program);
        changed_.notify_all();
    }
    const auto last = program_;
    lock.unlock();
    if (last && !last->gone())
        last->process->end(kEndStepWithin);
}

// Supervisor, mutex_ held: what the program said or did since the last look.
void SystemOutputDevice::hear(Program& program)
{
    using Kind = OutputProcess::Event::Kind;
    // Drains the program's events until none are left or it ended. The render thread's misbehaved
    // flag is checked before each event.
    while (program.state != Program::State::ended)
    {
        if (program.misbehaved.load())
        {
            printLine(
                "SystemOutputDevice: the sound output program's count of the frames it took went wrong; "
                "it is ended.");
            program.end({Answer::failed, kProgramFailedText});
            break;
        }
        const OutputProcess::Event event = program.process->next();
        if (event.kind == Kind::none)
            break;
        if (event.kind == Kind::waiting)
        {
            // What the program says it waits on becomes the text a later slow answer gives.
            program.slowText =
                event.waitingOn == output::WaitingOn::jackServer ? kJackSlowText : kDeviceSlowText;
            continue;
        }
        if (event.kind == Kind::ready)
        {
            program.state = Program::State::ready;
            program.readyAt = std::chrono::steady_clock::now();
            program.rate = event.rate;
            program.period.store(event.period);
            // A ready message without kDefaultDevice means the sound goes to JACK.
            program.toJack.store((event.flags & output::kDefaultDevice) == 0);
            if (event.flags & output::kNoPlaybackPorts)
            {
                char line[512];
                // The line is cut at 512 bytes by snprintf if the client name is long.
                std::snprintf(line, sizeof line, kNoPlaybackPortsLine, options_.clientName.c_str());
                printLine(line);
            }
            continue;
        }
        if (event.kind == Kind::period)
        {
            program.period.store(event.period);
            // The render thread picks the new period up on its next pass.
            signalEventFd(renderWakeFd_); // the render thread queues in the new size at once
            continue;
        }
        if (event.kind == Kind::ended)
        {
            const Ending ending = endingFor(event.cause);
            program.lossText = ending.lossText;
            program.end({ending.answer, ending.text});
        }
        else
        {
            // Any other event kind ends the program as failed. Only a closed channel while
            // starting prints the path.
            if (event.kind == Kind::channelClosed && program.state == Program::State::starting)
                printLine("SystemOutputDevice: the sound output program " + program.path +
                          " ended before it was ready.");
            program.end({Answer::failed, kProgramFailedText});
        }
    }
    // Checked after the events, so a ready message that arrives at the deadline still counts. The
    // answer carries the last waiting text.
    if (program.state == Program::State::starting &&
        std::chrono::steady_clock::now() >= program.startedAt + options_.giveUpAfter)
    {
        // Never answered: ended, and the next ask starts another.
        program.end({Answer::slow, program.slowText});
    }
}

// --- asking --------------------------------------------------------------------------------------

void SystemOutputDevice::ask()
{
    std::unique_lock lock(mutex_);
    const auto current = program_;
    // waitedFor means an earlier ask already timed out on this same program.
    if (current && current->state == Program::State::starting && current->waitedFor)
    {
        // Still starting after a wait of its own: no second wait.
        last_ = {Answer::slow, current->slowText};
        return;
    }
    std::shared_ptr<Program> stale;
    // stale remembers the unusable program, so the wait below does not accept it as the answer.
    if (!current || !current->usable())
    {
        stale = current;
        wantProgram_ = true;
        wake();
    }
    // The condition holds once the supervisor took the request, made a program other than stale,
    // and that program left starting.
    const bool answered = changed_.wait_for(lock, options_.answerWithin,
                                            [&] {
                                                return !wantProgram_ && program_ && program_ != stale &&
                                                       program_->state != Program::State::starting;
                                            });
    if (!answered)
    {
        // If the supervisor already made the new program, it is marked so the next ask answers
        // slow without waiting again.
        const bool fresh = program_ && program_ != stale && !wantProgram_;
        if (fresh)
            program_->waitedFor = true;
        last_ = {Answer::slow, fresh ? program_->slowText : kStartingSlowText};
        return;
    }
    // Ready sets the format from the program's rate. An ended program gives its own outcome.
    if (program_->state == Program::State::ready)
    {
        format_ = AVAudioFormat(program_->rate, kChannels);
        last_ = {Answer::answered, {}};
        return;
    }
    last_ = program_->ending;
}

SystemOutputDevice::Answer SystemOutputDevice::answer() const
{
    std::lock_guard lock(mutex_);
    return last_.answer;
}

AVAudioFormat SystemOutputDevice::format() const
{
    std::lock_guard lock(mutex_);
    // Before any ready answer the format uses kRateWithoutDevice.
    return format_ ? *format_ : AVAudioFormat(kRateWithoutDevice, kChannels);
}

AVAudioFormat SystemOutputDevice::refreshFormat()
{
    {
        std::lock_guard lock(mutex_);
        // While playing the format is not asked again, so the rate does not change under the
        // renderer.
        if (playing_)
            return *format_;
    }
    ask();
    return format();
}

uint32_t SystemOutputDevice::largestCall() const
{
    std::lock_guard lock(mutex_);
    return program_ && program_->state == Program::State::ready ? program_->period.load() : 0;
}

bool SystemOutputDevice::playsToJack() const
{
    std::lock_guard lock(mutex_);
    if (playing_ && playingOn_)
        return playingOn_->toJack.load(); // lost since or not
    return program_ && program_->state == Program::State::ready && program_->toJack.load();
}

// --- playing -------------------------------------------------------------------------------------

bool SystemOutputDevice::start(AudioDeviceRenderer& renderer, std::string& error)
{
    // Asks only if nothing was ever asked. Otherwise it plays on whatever program_ is now.
    if (answer() == Answer::notAsked)
        ask();
    std::lock_guard lock(mutex_);
    if (playing_)
        return true;
    const auto program = program_;
    if (!program || program->state != Program::State::ready || program->retired)
    {
        // The error is the ended program's own text, else the last ask's text, else
        // kProgramFailedText.
        error = program && program->state == Program::State::ended ? program->ending.text : last_.text;
        if (error.empty())
            error = kProgramFailedText;
        return false;
    }
    // The stop flag and wake counter are reset before the thread starts. writtenAtStart makes
    // framesRendered count from this start. played keeps the program from being retired as idle.
    clearEventFd(renderWakeFd_);
    renderStop_.store(false);
    program->writtenAtStart.store(program->process->ring().written.load());
    program->played = true;
    // The thread holds the program by shared_ptr, so it outlives a replacement of program_.
    render_ = std::thread([this, program, target = &renderer] { renderLoop(program, target); });
    playingOn_ = program;
    playing_ = true;
    return true;
}

void SystemOutputDevice::stop()
{
    std::thread render;
    {
        std::lock_guard lock(mutex_);
        if (!playing_)
            return;
        playing_ = false;
        // The thread is moved out under the lock but joined unlocked, because the render thread
        // takes mutex_ once at its start.
        render = std::move(render_);
    }
    renderStop_.store(true);
    signalEventFd(renderWakeFd_);
    render.join();
    std::lock_guard lock(mutex_);
    // A default-device program is retired on stop, and the wake lets the supervisor end it.
    if (playingOn_ && !playingOn_->toJack.load() && playingOn_->state == Program::State::ready)
    {
        // The default PCM is not held while stopped, and the next Play asks JACK first again.
        playingOn_->retired = true;
        wake();
    }
}

// The render thread: keeps kQueuedPeriods periods in the ring, one render call a period, woken by
// the program's signal that it took frames, and never ahead of what the clock allows.
void SystemOutputDevice::renderLoop(std::shared_ptr<Program> program, AudioDeviceRenderer* renderer)
{
    using Clock = std::chrono::steady_clock;
    output::requestRealtimePriority();

    output::OutputRing& ring = program->process->ring();
    // Two planes of kLargestPeriod floats are allocated once, so the loop never allocates.
    std::vector<float> planes(static_cast<std::size_t>(kChannels) * output::kLargestPeriod, 0.0f);
    float* channels[kChannels] = {planes.data(), planes.data() + output::kLargestPeriod};
    pollfd descriptors[2] = {{program->process->consumedFd(), POLLIN, 0}, {renderWakeFd_, POLLIN, 0}};
    double rate = 0.0;
    {
        // The rate is read once; later changes to program->rate are not seen here.
        std::lock_guard lock(mutex_);
        rate = program->rate;
    }
    const Clock::time_point began = Clock::now();
    uint64_t rendered = 0;
    uint64_t seen = ring.read.load();
    ring.startProducing();
    while (!renderStop_.load())
    {
        // target is kQueuedPeriods periods, e.g. 2 × 256 = 512 frames.
        const uint32_t period =
            std::clamp(program->period.load(), output::kSmallestPeriod, output::kLargestPeriod);
        const uint32_t target = kQueuedPeriods * period;
        int timeout = kRenderPollMs;
        // Checked only until the program is lost. The wake lets the supervisor's hear end it as
        // misbehaving.
        if (!program->lost.load() && !ring.consumerCountSane(seen, seen))
        {
            // Not a count the program could honestly have: nothing more is rendered for it.
            program->misbehaved.store(true);
            program->lost.store(true);
            wake();
        }
        while (!renderStop_.load() && !program->lost.load() && ring.queued() + period <= target &&
               ring.room() >= period)
        {
            const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
            // For example, at rate 48000, period 256 and 0.1 s elapsed, allowed is 4848 + 1536 =
            // 6384. With 6144 rendered, 6400 > 6384, early is about 0.33 ms, and the timeout is 1
            // ms.
            const double allowed = rate * elapsed * kClockAllowance +
                                   static_cast<double>((kQueuedPeriods + kBurstPeriods) * period);
            if (static_cast<double>(rendered + period) > allowed)
            {
                // Ahead of the clock: wait until the period is due.
                const double early =
                    (static_cast<double>(rendered + period) - allowed) / (rate * kClockAllowance);
                timeout = std::clamp(static_cast<int>(early * 1000.0) + 1, 1, kRenderPollMs);
                break;
            }
            renderer->renderDevice(period, channels, kChannels);
            ring.write(channels, period);
            rendered += period;
        }
        ::poll(descriptors, 2, timeout);
        // Both signals are cleared so the next poll blocks until a new one.
        program->process->clearConsumed();
        clearEventFd(renderWakeFd_);
    }
    ring.stopProducing();
}

bool SystemOutputDevice::outputLost() const
{
    std::lock_guard lock(mutex_);
    // Reports on the program played on, not program_, which may already be a newer one.
    return playingOn_ && playingOn_->lost.load();
}

std::string SystemOutputDevice::lossText() const
{
    std::lock_guard lock(mutex_);
    // A null lossText means the program itself ended, so kProgramLostText is used.
    return playingOn_ && playingOn_->lossText ? playingOn_->lossText : kProgramLostText;
}

int64_t SystemOutputDevice::framesRendered() const
{
    std::lock_guard lock(mutex_);
    if (!playingOn_ || !playingOn_->process)
        return 0;
    // For example, writtenAtStart 1000 and read 4000 give 3000. A read not past the start gives 0.
    const uint64_t read = playingOn_->process->ring().read.load();
    const uint64_t from = playingOn_->writtenAtStart.load();
    return read > from ? static_cast<int64_t>(read - from) : 0;
}

int64_t SystemOutputDevice::framesServed() const
{
    std::lock_guard lock(mutex_);
    // Comes from program_, not the program played on.
    return program_ && program_->process ? static_cast<int64_t>(program_->process->ring().served.load()) : 0;
}

int64_t SystemOutputDevice::underrunFrames() const
{
    std::lock_guard lock(mutex_);
    return program_ && program_->process ? static_cast<int64_t>(program_->process->ring().underrun.load())
                                         : 0;
}

pid_t SystemOutputDevice::programId() const
{
    std::lock_guard lock(mutex_);
    // Returns -1 when no process exists or it has been reaped.
    return program_ && !program_->gone() ? program_->process->pid() : -1;
}

} // namespace platform
