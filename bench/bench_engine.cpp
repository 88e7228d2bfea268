// The host's audio engine: what it costs on top of the plug-in, whether real-time output keeps up,
// and how long a loop takes to load.
//
//   offline rows, at 44.1 and at 48 kHz: 60 s of demonstration loop 1 (read converted to the rate)
//     through the plug-in (limiter on), once alone through its render block and once through
//     player node -> plug-in -> main mixer on the offline device at that rate, 512-frame blocks;
//     best of five runs. Goal: the engine adds at most 25 %.
//   JACK rows: 10 s through the host's output (SystemOutputDevice and its program) on a JACK dummy server at
//     64-frame periods, 48 kHz; the xruns jackd reports and the frames the device handed the
//     engine. Goal: 0 xruns. The server runs without real-time scheduling, so the same device
//     writing silence without the engine comes first: the xruns the machine's scheduling causes on
//     its own.
//   decode rows: opening a 10 s AAC .m4a (decode and cut) at its own 48 kHz and converted to
//     44.1 kHz (decode, convert, cut). Goal: at most 5 % of its duration.
//   open rows: the costliest files the reader accepts, each exactly at a bound (noise, which costs
//     a decoder most), and a shipped loop at 96 kHz, each in a child process of its own: the first
//     open (what a Play meets: its memory fresh from the system, which a machine whose page faults
//     are dear pays for) and the peak resident memory it adds, then the best of three more. Goal:
//     under 0.5 s and 64 MiB.
//   start rows: the time from start() to the first render call, median and worst of 20 starts, on
//     SystemOutputDevice (a JACK dummy server at 48 kHz, 256-frame periods, jackd's default asynchronous
//     mode) and on the same device without a JACK server (its program plays ALSA's null plug-in as the
//     default device):
//     through the engine with the player graph (what a Play waits for) on a fresh device, again on
//     the same engine, and after the format was asked for apart (that ask timed on its own: the
//     sound-output program's start, its JACK client or the default PCM's open and the question of its rate);
//     then the bare device.
//   Play benchmarks (google-benchmark, manual time in ms), on the same JACK dummy server: from
//     SystemOutputDevice::refreshFormat() + start(), and from AUEnginePlayer::toggle() with the gate
//     connected, to the first frame the output program's process callback takes from the ring
//     (framesRendered() > 0): for the first Play of a fresh device (its output program started by
//     that Play) and for later Plays (the program kept running). The table's last rows give their
//     median and worst. Goal: the first Play under 250 ms, the window's bound on a Play.
//   press rows, on the same server and on one at 44.1 kHz (the loops converted as read): how long
//     AUEnginePlayer::toggle() holds the window for each of the 80 loops, first Plays (a fresh
//     player) and later ones, and of that what the output's ask and start took and what the rest
//     (the loop's decode and conversion) took, median and worst.
//
// Needs the demonstration loops (<build>/Resources) and ffmpeg; `make bench` runs it.

#include "UnitRenderer.h"

#include "AUEnginePlayer.h"
#include "DemoLoopSynth.h"
#include "tests/support/DummyJackServer.h"

#include "kernel/GateParameters.h"
#include "platform/audio/AVAudioEngine.h"
#include "platform/audio/AVAudioUnit.h"
#include "platform/engine/AVAudioFile.h"
#include "platform/engine/AVAudioPlayerNode.h"
#include "platform/engine/OfflineDevice.h"
#include "platform/engine/SystemOutputDevice.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/RunLoop.h"
#include "unit/YOX_Gate_Extension_AudioUnit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using namespace platform;
using Clock = std::chrono::steady_clock;
constexpr AUAudioFrameCount kBlock = 512;

// The JACK output as the benchmark runs it: the output program from the build, and a bound on each
// ask far above any start, so that a slow start is timed rather than answered "slow".
SystemOutputDevice::Options jackOptions()
{
    SystemOutputDevice::Options options;
    options.program = YOX_SOUND_OUTPUT_PROGRAM;
    options.answerWithin = std::chrono::seconds(10);
    options.giveUpAfter = std::chrono::seconds(10);
    return options;
}
constexpr int64_t kSeconds = 60;

double bestSeconds(int runs, const std::function<void()>& run)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

std::shared_ptr<AVAudioUnit> gateNode()
{
    auto unit = YOX_Gate_Extension_AudioUnit::create(YOX_Gate_Extension_AudioUnit::kComponentDescription, 0);
    unit->parameterTree()->parameterWithAddress(kGateFinalLimiter)->setValue(1.0f);
    unit->adapter()->kernel().renderLog().setSink([](std::string_view) {});
    return std::make_shared<AVAudioUnit>(unit);
}

// Player -> gate -> main mixer on `device`, the file scheduled `passes` times; playing.
struct Graph
{
    std::shared_ptr<AVAudioEngine> engine = AVAudioEngine::make();
    std::shared_ptr<AVAudioPlayerNode> player = AVAudioPlayerNode::make();
    std::shared_ptr<AVAudioUnit> gate = gateNode();

    Graph(const std::shared_ptr<AudioDevice>& device, const std::shared_ptr<const AVAudioFile>& file)
    {
        engine->setOutputDevice(device);
        engine->attachNode(player);
        engine->attachNode(gate);
        engine->connect(player, gate, file->processingFormat());
        engine->connect(gate, engine->mainMixerNode(), file->processingFormat());
    }
    void schedule(const std::shared_ptr<const AVAudioFile>& file, int passes)
    {
        player->stop();
        for (int i = 0; i < passes; ++i)
            player->scheduleFile(file, std::nullopt, {});
        player->play();
    }
};

void offlineRows(const std::shared_ptr<const AVAudioFile>& file)
{
    const double rate = file->processingFormat().sampleRate();
    const auto totalFrames = static_cast<int64_t>(kSeconds * rate);
    const int passes = static_cast<int>((totalFrames + file->length() - 1) / file->length());
    // The plug-in alone, fed the same 60 s straight from the decoded file (as the player reads it,
    // so that both rows read the same few megabytes).
    yoxbench::UnitRenderer alone(rate, 0.0, true);
    const double aloneSeconds =
        bestSeconds(5,
                    [&]
                    {
                        for (int64_t i = 0; i < totalFrames; i += kBlock)
                        {
                            const int64_t at = i % file->length();
                            const auto frames = static_cast<AUAudioFrameCount>(
                                std::min<int64_t>(kBlock, file->length() - at));
                            alone.render(file->channelData(0) + at, file->channelData(1) + at, frames);
                        }
                    });

    const auto device = std::make_shared<OfflineDevice>(AVAudioFormat(rate, 2));
    Graph graph(device, file);
    graph.engine->start();
    const double engineSeconds = bestSeconds(5,
                                             [&]
                                             {
                                                 graph.schedule(file, passes);
                                                 for (int64_t i = 0; i < totalFrames; i += kBlock)
                                                     device->render(kBlock, false);
                                             });
    // The rows compare like with like only if the engine really rendered the loop.
    graph.schedule(file, 1);
    device->clearOutput();
    device->render(48000);
    float peak = 0.0f;
    for (float value : device->output()[0])
        peak = std::max(peak, std::abs(value));
    graph.engine->stop();
    if (peak < 0.01f)
        std::printf("| offline: the engine rendered silence (peak %g): its row is not comparable |\n", peak);
    const std::string at = " at " + std::to_string(static_cast<int>(rate)) + " Hz";
    auto row = [&](const std::string& name, double seconds)
    {
        std::printf("| %-60s | %8.1f ns/frame | %7.0fx real time |\n", (name + at).c_str(),
                    seconds * 1e9 / double(totalFrames), double(kSeconds) / seconds);
    };
    row("offline: plug-in alone (limiter on), 60 s", aloneSeconds);
    row("offline: player -> plug-in -> mixer, 60 s", engineSeconds);
    std::printf("| %-60s | %+7.1f %% per frame (goal: at most +25 %%) |\n",
                ("offline: the engine's own cost" + at).c_str(),
                100.0 * (engineSeconds - aloneSeconds) / aloneSeconds);
}

void decodeRow(const std::filesystem::path& folder)
{
    auto loop = demoloops::makeDemoLoop(1);
    const int64_t frames = 10 * 48000;
    std::vector<float> left(frames), right(frames);
    for (int64_t i = 0; i < frames; ++i)
    {
        left[i] = loop.left[i % loop.frames];
        right[i] = loop.right[i % loop.frames];
    }
    loop.left = left;
    loop.right = right;
    loop.frames = frames;
    const auto wav = (folder / "ten.wav").string(), m4a = (folder / "ten.m4a").string();
    demoloops::writeWav(loop, wav);
    const std::string command = std::string("'") + YOX_FFMPEG + "' -nostdin -loglevel error -y -i '" + wav +
                                "' -c:a aac -b:a 160k '" + m4a + "'";
    if (std::system(command.c_str()) != 0)
    {
        std::printf("| decode: skipped (ffmpeg failed) |\n");
        return;
    }
    for (const auto& [name, rate] :
         {std::pair{"decode: open a 10 s AAC .m4a at its own 48 kHz", 0.0},
          std::pair{"decode: open a 10 s AAC .m4a converted to 44.1 kHz", 44100.0}})
    {
        const double seconds = bestSeconds(5, [&] { AVAudioFile::open(Url::fileURL(m4a), nullptr, rate); });
        std::printf("| %-60s | %8.1f ms | %5.2f %% of its duration (goal: at most 5 %%) |\n", name,
                    seconds * 1e3, 100.0 * seconds / 10.0);
    }
}

// A line of /proc/self/status ("VmRSS", "VmHWM") in KiB.
long statusKib(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0)
            return std::stol(line.substr(key.size() + 1));
    return -1;
}

double processorSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// What openRow measures in its child.
struct OpenCost
{
    double opened = 0.0;       // 1 when the file opened
    double firstSeconds = 0.0; // the first open, its memory fresh from the system (as a Play meets it)
    double peakMib = 0.0;      // the resident memory the first open adds at its peak
    double bestSeconds = 0.0;  // the best of three more
    double processor = 0.0;    // their mean processor time, which a busy machine does not stretch
};

// Opens the file in a child process of its own (the high-water mark of its resident memory reset
// before the first open) and writes what it measured to a pipe.
void openRow(const std::string& label, const std::filesystem::path& file, double rate)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return;
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(pipeFds[0]);
        ::malloc_trim(0);
        OpenCost cost;
        const auto open = [&]
        { return AVAudioFile::open(Url::fileURL(file.string()), nullptr, rate) != nullptr; };
        const long before = statusKib("VmRSS");
        std::ofstream("/proc/self/clear_refs") << "5";
        const auto start = Clock::now();
        cost.opened = open() ? 1.0 : 0.0;
        cost.firstSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        cost.peakMib = double(statusKib("VmHWM") - before) / 1024.0;
        const double processor = processorSeconds();
        cost.bestSeconds = bestSeconds(3, open);
        cost.processor = (processorSeconds() - processor) / 3.0;
        const bool written = ::write(pipeFds[1], &cost, sizeof cost) == ssize_t(sizeof cost);
        std::_Exit(written ? 0 : 1);
    }
    ::close(pipeFds[1]);
    OpenCost cost;
    const bool read = child > 0 && ::read(pipeFds[0], &cost, sizeof cost) == ssize_t(sizeof cost);
    ::close(pipeFds[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    if (!read || cost.opened == 0.0)
        std::printf("| %-64s | refused or failed |\n", label.c_str());
    else
        std::printf("| %-64s | first %6.1f ms, then %6.1f ms (%6.1f ms of processor time) | peak +%5.1f MiB "
                    "(goals: under 500 ms and 64 MiB) |\n",
                    label.c_str(), cost.firstSeconds * 1e3, cost.bestSeconds * 1e3, cost.processor * 1e3,
                    cost.peakMib);
}

// The costliest accepted files, made with ffmpeg from white noise (m4a times at the file's rate,
// so that the stored length is exact): 7.1 AAC at 8 kHz exactly at the bound on decoded samples
// read at 48 kHz, and at the bound on frames read at 96 kHz; 7.1 FLAC at 384 kHz and stereo AAC at
// 48 kHz at the bound on decoded samples (the stereo file read at 96 kHz meets the bound on frames
// too); then a shipped loop at 96 kHz.
void openRows(const std::filesystem::path& folder, const std::filesystem::path& shipped)
{
    const int64_t samples = AVAudioFile::kMostDecodedSamples;
    struct Costly
    {
        const char* name;
        int rate;
        const char* layout;
        int64_t frames;
        const char* codec;
        double readAt;
    };
    const Costly files[] = {
        {"7.1-8k.m4a", 8000, "7.1", samples / 8, "aac", 48000.0},
        {"7.1-8k-96.m4a", 8000, "7.1", AVAudioFile::kMostFrames / 12, "aac", 96000.0},
        {"7.1-384k.flac", 384000, "7.1", samples / 8, "flac", 48000.0},
        {"stereo-48k.m4a", 48000, "stereo", samples / 2, "aac", 44100.0},
        {"stereo-48k.m4a", 48000, "stereo", samples / 2, "aac", 96000.0},
    };
    for (const auto& costly : files)
    {
        const auto path = folder / costly.name;
        const std::string command =
            std::string("'") + YOX_FFMPEG +
            "' -nostdin -loglevel error -y -f lavfi -i 'anoisesrc=r=" + std::to_string(costly.rate) +
            ":a=0.5,aformat=channel_layouts=" + costly.layout +
            ",atrim=end_sample=" + std::to_string(costly.frames) + "' -c:a " + costly.codec +
            " -movie_timescale " + std::to_string(costly.rate) + " '" + path.string() + "'";
        const std::string label = std::string("open: ") + costly.layout + " " + costly.codec + " at " +
                                  std::to_string(costly.rate) + " Hz, " + std::to_string(costly.frames) +
                                  " frames, read at " + std::to_string(int(costly.readAt)) + " Hz";
        if (std::system(command.c_str()) != 0)
            std::printf("| %-60s | skipped (ffmpeg failed) |\n", label.c_str());
        else
            openRow(label, path, costly.readAt);
    }
    openRow("open: shipped loop 1 (stereo AAC, 48 kHz), read at 96 kHz", shipped, 96000.0);
}

// The floor the JACK rows are read against: the same device writing silence, without the engine.
class SilenceRenderer : public AudioDeviceRenderer
{
public:
    void renderDevice(AUAudioFrameCount frames, float* const* channels,
                      uint32_t channelCount) noexcept override
    {
        for (uint32_t channel = 0; channel < channelCount; ++channel)
            std::fill(channels[channel], channels[channel] + frames, 0.0f);
    }
    void deliverCompletions() override {}
};

// 10 s on a fresh JACK dummy server at 64-frame periods: the xruns jackd logs and the frames the
// SystemOutputDevice handed the engine. `start` starts (false when it could not) and `stop` stops.
void jackRow(const char* label, const std::filesystem::path& folder,
             const std::function<bool(const std::shared_ptr<SystemOutputDevice>&, std::string&)>& start,
             const std::function<void(SystemOutputDevice&)>& stop)
{
    const auto log = folder / "jackd.log";
    yoxtest::DummyJackServer server(64, log.string());
    if (!server.started() || !server.waitUntilReady())
    {
        std::printf("| %-52s | skipped (jackd could not be started) |\n", label);
        return;
    }
    const auto device = std::make_shared<SystemOutputDevice>(jackOptions());
    std::string error;
    bool started = false;
    for (int attempt = 0; attempt < 50 && !(started = start(device, error)); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!started)
    {
        std::printf("| %-52s | skipped (%s) |\n", label, error.c_str());
        return;
    }
    const uint32_t period = device->largestCall();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const bool lost = device->outputLost();
    stop(*device);
    int xruns = 0;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
    {
        std::transform(line.begin(), line.end(), line.begin(), ::tolower);
        xruns += line.find("xrun") != std::string::npos ? 1 : 0;
    }
    const auto frames = device->framesRendered();
    std::printf("| %-52s | %d xruns (jackd), %lld frames = %.2f s (SystemOutputDevice, %u-frame periods)%s "
                "(goal: 0 xruns) |\n",
                label, xruns, static_cast<long long>(frames), double(frames) / device->format().sampleRate(),
                period, lost ? ", output lost" : "");
}

void jackRows(const std::shared_ptr<const AVAudioFile>& file, const std::filesystem::path& folder)
{
    SilenceRenderer silence;
    jackRow(
        "JACK dummy, 10 s, 64 fr, 48 kHz: silence, no engine", folder,
        [&](const std::shared_ptr<SystemOutputDevice>& device, std::string& error)
        {
            device->refreshFormat();
            return device->start(silence, error);
        },
        [](SystemOutputDevice& device) { device.stop(); });
    std::unique_ptr<Graph> graph;
    jackRow(
        "JACK dummy, 10 s, 64 fr, 48 kHz: player -> plug-in", folder,
        [&](const std::shared_ptr<SystemOutputDevice>& device, std::string& error)
        {
            if (!graph)
            {
                graph = std::make_unique<Graph>(device, file);
                graph->schedule(file, 2);
            }
            // The engine asks the device for the server's format itself at each start.
            return graph->engine->start(&error);
        },
        [&](SystemOutputDevice&) { graph->engine->stop(); });
}

// Hands the render calls on to the renderer it wraps (silence without one) and notes when the first
// one after arm() came. On the render thread: an atomic load and, once, a store.
class FirstCall : public AudioDeviceRenderer
{
public:
    // While the device is stopped.
    void arm(AudioDeviceRenderer* next)
    {
        next_ = next;
        at_.store(0);
    }
    void renderDevice(AUAudioFrameCount frames, float* const* channels,
                      uint32_t channelCount) noexcept override
    {
        if (at_.load(std::memory_order_relaxed) == 0)
            at_.store(Clock::now().time_since_epoch().count());
        if (next_)
            next_->renderDevice(frames, channels, channelCount);
        else
            silence_.renderDevice(frames, channels, channelCount);
    }
    void deliverCompletions() override
    {
        if (next_)
            next_->deliverCompletions();
    }
    // The time of the first call after arm(), waited for at most five seconds.
    std::optional<Clock::time_point> wait() const
    {
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (at_.load() == 0 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const auto at = at_.load();
        return at == 0 ? std::nullopt : std::optional(Clock::time_point(Clock::duration(at)));
    }

private:
    AudioDeviceRenderer* next_ = nullptr;
    SilenceRenderer silence_;
    std::atomic<Clock::rep> at_{0};
};

// An output device that hands the engine's render calls through a FirstCall: the time from the
// engine's start to its first render call, with everything the engine does on the way.
class FirstCallDevice : public AudioDevice
{
public:
    explicit FirstCallDevice(std::shared_ptr<AudioDevice> device) : device_(std::move(device)) {}

    AVAudioFormat format() const override { return device_->format(); }
    AVAudioFormat refreshFormat() override { return device_->refreshFormat(); }
    bool start(AudioDeviceRenderer& renderer, std::string& error) override
    {
        first_.arm(&renderer);
        return device_->start(first_, error);
    }
    void stop() override { device_->stop(); }
    bool outputLost() const override { return device_->outputLost(); }
    uint32_t largestCall() const override { return device_->largestCall(); }
    bool deliversCompletions() const override { return device_->deliversCompletions(); }

    const FirstCall& first() const { return first_; }

private:
    const std::shared_ptr<AudioDevice> device_;
    FirstCall first_;
};

constexpr int kStarts = 20;

// The spans of kStarts starts, in seconds: the ask before each (refreshFormat) when timed apart,
// and the start itself until the first render call.
struct StartSpans
{
    std::vector<double> asks;
    std::vector<double> starts;
    int failed = 0;
    std::string error; // the last failure's
};

// One start, timed from just before `start` to the first call `first` sees; `ask`, when given, is
// timed before it on its own; `stop` ends it.
void timeStart(StartSpans& spans, const FirstCall& first, const std::function<void()>& ask,
               const std::function<bool(std::string&)>& start, const std::function<void()>& stop)
{
    if (ask)
    {
        const auto asked = Clock::now();
        ask();
        spans.asks.push_back(std::chrono::duration<double>(Clock::now() - asked).count());
    }
    std::string error;
    const auto from = Clock::now();
    const bool started = start(error);
    const auto at = started ? first.wait() : std::nullopt;
    if (started)
        stop();
    if (!at)
    {
        ++spans.failed;
        spans.error = started ? "no render call within 5 s" : error;
        return;
    }
    spans.starts.push_back(std::chrono::duration<double>(*at - from).count());
}

std::string medianAndWorst(std::vector<double> seconds)
{
    if (seconds.empty())
        return "-";
    std::sort(seconds.begin(), seconds.end());
    const size_t n = seconds.size();
    const double median = n % 2 ? seconds[n / 2] : 0.5 * (seconds[n / 2 - 1] + seconds[n / 2]);
    char text[64];
    std::snprintf(text, sizeof text, "median %7.2f ms, worst %7.2f ms", median * 1e3, seconds.back() * 1e3);
    return text;
}

void startRow(const std::string& label, const StartSpans& spans, const char* asked)
{
    std::string result = std::to_string(spans.starts.size()) + " of " +
                         std::to_string(spans.starts.size() + spans.failed) + " started";
    if (spans.failed)
        result += " (" + spans.error + ")";
    if (!spans.asks.empty())
        result += "; " + std::string(asked) + " before it: " + medianAndWorst(spans.asks);
    std::printf("| %-76s | %s | %s |\n", label.c_str(), medianAndWorst(spans.starts).c_str(), result.c_str());
}

// The time from start() to the first render call on the devices `makeDevice` makes, kStarts times
// each: through the engine with the player graph (what a Play waits for) on a fresh device each
// time, on one engine stopped and started again, and on one engine whose format was asked for just
// before (that ask timed apart); then the bare device, fresh each time and asked just before.
void startRows(const std::string& prefix, const std::function<std::shared_ptr<AudioDevice>()>& makeDevice,
               const std::shared_ptr<const AVAudioFile>& file)
{
    // One graph throughout; a fresh device is handed to it while it is stopped.
    auto device = std::make_shared<FirstCallDevice>(makeDevice());
    Graph graph(device, file);
    graph.schedule(file, 1);
    const auto engineStart = [&](std::string& error) { return graph.engine->start(&error); };
    const auto engineStop = [&] { graph.engine->stop(); };
    {
        StartSpans spans;
        for (int i = 0; i < kStarts; ++i)
        {
            device = std::make_shared<FirstCallDevice>(makeDevice());
            graph.engine->setOutputDevice(device);
            timeStart(spans, device->first(), {}, engineStart, engineStop);
        }
        startRow(prefix + "engine.start(), fresh device (asks inside)", spans, "");
    }
    for (const bool asked : {false, true})
    {
        StartSpans spans;
        const std::function<void()> ask = [&] { graph.engine->refreshOutputFormat(); };
        for (int i = 0; i < kStarts; ++i)
            timeStart(spans, device->first(), asked ? ask : std::function<void()>(), engineStart, engineStop);
        startRow(prefix + (asked ? "engine.start() after engine.refreshOutputFormat()"
                                 : "engine.start() again, same engine (asks inside)"),
                 spans, "refreshOutputFormat()");
    }
    for (const bool asked : {false, true})
    {
        StartSpans spans;
        FirstCall first;
        const std::shared_ptr<AudioDevice> kept = asked ? makeDevice() : nullptr;
        for (int i = 0; i < kStarts; ++i)
        {
            const auto bare = asked ? kept : makeDevice();
            const std::function<void()> ask = [&] { bare->refreshFormat(); };
            first.arm(nullptr);
            timeStart(
                spans, first, asked ? ask : std::function<void()>(),
                [&](std::string& error) { return bare->start(first, error); }, [&] { bare->stop(); });
        }
        startRow(prefix + (asked ? "device.start() after device.refreshFormat()"
                                 : "device.start(), fresh device (asks inside)"),
                 spans, "refreshFormat()");
    }
}

// Sets an environment variable (absent: unsets it) for the scope's life, then puts back what was.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// JACK: a dummy server at 48 kHz with 256-frame periods, in jackd's default asynchronous mode (the
// fixture passes no -S). ALSA: no JACK server under the name asked for, and an ALSA
// configuration of its own whose default device is the null plug-in.
void startRows(const std::shared_ptr<const AVAudioFile>& file, const std::filesystem::path& folder)
{
    {
        yoxtest::DummyJackServer server(256, "/dev/null", 48000);
        if (!server.started() || !server.waitUntilReady())
            std::printf("| %-76s | skipped (jackd could not be started) |\n", "start -> first call, JACK");
        else
            startRows(
                "start -> 1st call, JACK dummy async 256 fr: ",
                [] { return std::make_shared<SystemOutputDevice>(jackOptions()); }, file);
    }
    const auto conf = folder / "asound.conf";
    std::ofstream(conf) << "pcm.!default {\n    type null\n}\n";
    const std::string noServer = "yox-none-" + std::to_string(::getpid());
    const ScopedEnv alsa("ALSA_CONFIG_PATH", conf.c_str());
    const ScopedEnv jack("JACK_DEFAULT_SERVER", noServer.c_str());
    const ScopedEnv noStart("JACK_NO_START_SERVER", "1");
    startRows(
        "start -> 1st call, ALSA default (null), no JACK: ",
        [] { return std::make_shared<SystemOutputDevice>(jackOptions()); }, file);
}
// --- Play to the output program's first callback ------------------------------------------------

// The spans each Play benchmark measured, in seconds, for the table's closing rows.
std::map<std::string, std::vector<double>> playSpans;

// Waits (polling every 100 us, 5 s at most) until the device's output program has taken a frame;
// the time it saw it, none when it never did.
std::optional<Clock::time_point> firstCallback(const SystemOutputDevice& device)
{
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (device.framesRendered() == 0)
    {
        if (Clock::now() > until)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return Clock::now();
}

// Records one Play's span as the iteration's time; a Play that never reached the callback ends the
// benchmark with its reason.
bool recordPlay(benchmark::State& state, const std::string& name, Clock::time_point from,
                const std::optional<Clock::time_point>& at, const std::string& failure)
{
    if (!at)
    {
        state.SkipWithError((failure.empty() ? "no callback within 5 s" : failure).c_str());
        return false;
    }
    const double seconds = std::chrono::duration<double>(*at - from).count();
    state.SetIterationTime(seconds);
    playSpans[name].push_back(seconds);
    return true;
}

// The device alone: refreshFormat() and start(), as the engine calls them at each Play.
void devicePlay(benchmark::State& state, bool first)
{
    const std::string name = first ? "first Play -> first callback, SystemOutputDevice"
                                   : "later Play -> first callback, SystemOutputDevice";
    SilenceRenderer silence;
    std::unique_ptr<SystemOutputDevice> kept =
        first ? nullptr : std::make_unique<SystemOutputDevice>(jackOptions());
    for (auto _ : state)
    {
        std::unique_ptr<SystemOutputDevice> fresh =
            first ? std::make_unique<SystemOutputDevice>(jackOptions()) : nullptr;
        SystemOutputDevice& device = first ? *fresh : *kept;
        std::string error;
        const auto from = Clock::now();
        device.refreshFormat();
        const bool started = device.start(silence, error);
        const auto at = started ? firstCallback(device) : std::nullopt;
        device.stop();
        if (!recordPlay(state, name, from, at, error))
            break;
        state.PauseTiming();
        fresh.reset(); // the program's end is not part of the Play
        state.ResumeTiming();
    }
}

// The player as the window presses it: toggle() with the gate connected, on its own JACK device. The
// lines it posts to the main queue are never printed: the main loop is not run.
void playerPlay(benchmark::State& state, bool first)
{
    const std::string name = first ? "first Play -> first callback, AUEnginePlayer::toggle()"
                                   : "later Play -> first callback, AUEnginePlayer::toggle()";
    RunLoop::bindMainThread();
    const Bundle bundle(std::filesystem::path(YOX_RESOURCES).parent_path(), "bench.engine");
    const auto makePlayer = [&](const std::shared_ptr<SystemOutputDevice>& device)
    {
        auto player = AUEnginePlayer::make({device, [] { return 1; }, bundle});
        player->connect(gateNode());
        return player;
    };
    std::shared_ptr<SystemOutputDevice> keptDevice =
        first ? nullptr : std::make_shared<SystemOutputDevice>(jackOptions());
    std::shared_ptr<AUEnginePlayer> kept = first ? nullptr : makePlayer(keptDevice);
    for (auto _ : state)
    {
        state.PauseTiming();
        std::shared_ptr<SystemOutputDevice> device =
            first ? std::make_shared<SystemOutputDevice>(jackOptions()) : keptDevice;
        std::shared_ptr<AUEnginePlayer> player = first ? makePlayer(device) : kept;
        state.ResumeTiming();
        const auto from = Clock::now();
        const bool started = player->toggle();
        const auto at = started ? firstCallback(*device) : std::nullopt;
        if (started)
            player->toggle();
        if (!recordPlay(state, name, from, at, started ? "" : "Play failed"))
            break;
        state.PauseTiming();
        if (first)
            player->finalize();
        player.reset();
        device.reset();
        state.ResumeTiming();
    }
    if (kept)
        kept->finalize();
}

// The system's output with the time its asks and starts take, for the press rows.
class TimedOutputDevice : public SystemOutputDevice
{
public:
    using SystemOutputDevice::SystemOutputDevice;
    AVAudioFormat refreshFormat() override
    {
        const auto from = Clock::now();
        const AVAudioFormat format = SystemOutputDevice::refreshFormat();
        output += std::chrono::duration<double>(Clock::now() - from).count();
        return format;
    }
    bool start(AudioDeviceRenderer& renderer, std::string& error) override
    {
        const auto from = Clock::now();
        const bool started = SystemOutputDevice::start(renderer, error);
        output += std::chrono::duration<double>(Clock::now() - from).count();
        return started;
    }
    double output = 0.0; // seconds spent asking and starting the output
};

// How long a press of Play holds the window (AUEnginePlayer::toggle() on the main thread), over every
// demonstration loop in turn, and of that what the output took (its ask, bounded by a quarter of a
// second, and its start) and what the rest took (the loop's decode and conversion to the output's
// rate, the graph): the first Play of a fresh player (its output program started by that press) and
// later Plays (the program kept). Each press is followed by a Stop, which is not counted.
void pressRows(uint32_t loops, const std::string& server)
{
    RunLoop::bindMainThread();
    const Bundle bundle(std::filesystem::path(YOX_RESOURCES).parent_path(), "bench.engine");
    for (const bool first : {true, false})
    {
        std::vector<double> presses;
        std::vector<double> outputs;
        std::vector<double> rest;
        uint32_t next = 1;
        std::shared_ptr<TimedOutputDevice> device;
        std::shared_ptr<AUEnginePlayer> player;
        const auto freshPlayer = [&]
        {
            if (player)
                player->finalize();
            device = std::make_shared<TimedOutputDevice>(jackOptions());
            player = AUEnginePlayer::make({device, [&next] { return static_cast<int>(next); }, bundle});
            player->connect(gateNode());
        };
        freshPlayer();
        if (!first && player->toggle())
            player->toggle(); // the program started, as it is for every later Play
        for (uint32_t press = 0; press < loops; ++press)
        {
            if (first && press > 0)
                freshPlayer();
            next = press % 80 + 1;
            device->output = 0.0;
            const auto from = Clock::now();
            const bool started = player->toggle();
            const double took = std::chrono::duration<double>(Clock::now() - from).count();
            if (!started)
            {
                std::printf("| %-76s | Play failed on loop %u |\n", "press", next);
                break;
            }
            player->toggle();
            presses.push_back(took);
            outputs.push_back(device->output);
            rest.push_back(took - device->output);
        }
        player->finalize();
        const std::string which = (first ? "first Play (fresh player), " : "later Play, ") + server;
        std::printf("| %-76s | %s | %zu presses, every loop (goal: none over 250 ms) |\n",
                    ("press holds the window: " + which).c_str(), medianAndWorst(presses).c_str(),
                    presses.size());
        std::printf("| %-76s | %s | the output's ask (bounded: 250 ms) and start |\n",
                    ("  of which the output: " + which).c_str(), medianAndWorst(outputs).c_str());
        std::printf("| %-76s | %s | the loop's decode and conversion, the graph |\n",
                    ("  of which the rest: " + which).c_str(), medianAndWorst(rest).c_str());
    }
}

void playRows()
{
    for (const auto& [name, spans] : playSpans)
    {
        std::printf("| %-76s | %s | %zu Plays (goal: first Play under 250 ms) |\n", name.c_str(),
                    medianAndWorst(spans).c_str(), spans.size());
    }
}

} // namespace

int main(int argc, char** argv)
{
    const auto resources = std::filesystem::path(YOX_RESOURCES);
    platform::Console::shared().setSink([](std::string_view) {});
    const auto loop = Url::fileURL((resources / "1.m4a").string());
    const auto file = AVAudioFile::open(loop, nullptr, 48000.0);
    const auto file44 = AVAudioFile::open(loop, nullptr, 44100.0);
    if (!file || !file44)
    {
        platform::Console::shared().setSink({});
        std::printf("bench_engine: build the demonstration loops first (%s)\n",
                    (resources / "1.m4a").c_str());
        return 1;
    }
    const auto folder =
        std::filesystem::temp_directory_path() / ("bench_engine-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::printf("| row | time | result |\n|---|---|---|\n");
    offlineRows(file44);
    offlineRows(file);
    decodeRow(folder);
    openRows(folder, resources / "1.m4a");
    jackRows(file, folder);
    startRows(file, folder);
    {
        yoxtest::DummyJackServer server(256, "/dev/null", 48000);
        if (!server.started() || !server.waitUntilReady())
        {
            std::printf("| %-76s | skipped (jackd could not be started) |\n", "Play -> first callback");
        }
        else
        {
            for (const bool first : {true, false})
            {
                const char* which = first ? "first" : "later";
                benchmark::RegisterBenchmark(
                    (std::string("play/") + which + "_play_to_first_callback/device").c_str(),
                    [first](benchmark::State& state) { devicePlay(state, first); })
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(first ? 10 : 20);
                benchmark::RegisterBenchmark(
                    (std::string("play/") + which + "_play_to_first_callback/toggle").c_str(),
                    [first](benchmark::State& state) { playerPlay(state, first); })
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(first ? 10 : 20);
            }
            pressRows(80, "JACK at 48 kHz");
            std::fflush(stdout);
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            playRows();
        }
    }
    {
        // The loops (48 kHz) converted as they are read, on a 44.1 kHz server.
        yoxtest::DummyJackServer server(256, "/dev/null", 44100);
        if (server.started() && server.waitUntilReady())
            pressRows(80, "JACK at 44.1 kHz");
    }
    std::filesystem::remove_all(folder);
    platform::Console::shared().setSink({});
    return 0;
}
