// The host's audio engine: what it costs on top of the plug-in, whether real-time output keeps up,
// and how long a loop takes to load.
//
//   offline rows, at 44.1 and at 48 kHz: 60 s of demonstration loop 1 (read converted to the rate)
//     through the plug-in (limiter on), once alone through its render block and once through
//     player node -> plug-in -> main mixer on the offline device at that rate, 512-frame blocks;
//     best of five runs. Goal: the engine adds at most 25 %.
//   JACK rows: 10 s through PortAudio on a JACK dummy server at 64-frame periods, 48 kHz; the
//     xruns jackd reports and the underflows PortAudio flags. Goal: 0. The server runs without
//     real-time scheduling, so the same device writing silence without the engine comes first:
//     the xruns the machine's scheduling causes on its own.
//   decode rows: opening a 10 s AAC .m4a (decode and cut) at its own 48 kHz and converted to
//     44.1 kHz (decode, convert, cut). Goal: at most 5 % of its duration.
//   open rows: the costliest files the reader accepts, each exactly at a bound (noise, which costs
//     a decoder most), and a shipped loop at 96 kHz, each in a child process of its own: the first
//     open (what a Play meets: its memory fresh from the system, which a machine whose page faults
//     are dear pays for) and the peak resident memory it adds, then the best of three more. Goal:
//     under 0.5 s and 64 MiB.
//
// Needs the demonstration loops (<build>/Resources) and ffmpeg; `make bench` runs it.

#include "UnitRenderer.h"

#include "DemoLoopSynth.h"
#include "tests/support/DummyJackServer.h"

#include "kernel/GateParameters.h"
#include "platform/audio/AVAudioEngine.h"
#include "platform/audio/AVAudioUnit.h"
#include "platform/engine/AVAudioFile.h"
#include "platform/engine/AVAudioPlayerNode.h"
#include "platform/engine/OfflineDevice.h"
#include "platform/engine/PortAudioDevice.h"
#include "platform/foundation/Console.h"
#include "unit/YOX_Gate_Extension_AudioUnit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using namespace platform;
using Clock = std::chrono::steady_clock;
constexpr AUAudioFrameCount kBlock = 512;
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

// 10 s on a fresh JACK dummy server at 64-frame periods: the xruns jackd logs and the underflows
// and frames PortAudio counts. `start` starts the stream (false when it could not) and `stop`
// stops it.
void jackRow(const char* label, const std::filesystem::path& folder,
             const std::function<bool(const std::shared_ptr<PortAudioDevice>&, std::string&)>& start,
             const std::function<void(PortAudioDevice&)>& stop)
{
    const auto log = folder / "jackd.log";
    yoxtest::DummyJackServer server(64, log.string());
    if (!server.started())
    {
        std::printf("| %-52s | skipped (jackd could not be started) |\n", label);
        return;
    }
    const auto device = std::make_shared<PortAudioDevice>(AVAudioFormat(48000.0, 2), 64);
    std::string error;
    bool started = false;
    for (int attempt = 0; attempt < 50 && !(started = start(device, error)); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!started)
    {
        std::printf("| %-52s | skipped (%s) |\n", label, error.c_str());
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(10));
    stop(*device);
    int xruns = 0;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
    {
        std::transform(line.begin(), line.end(), line.begin(), ::tolower);
        xruns += line.find("xrun") != std::string::npos ? 1 : 0;
    }
    std::printf("| %-52s | %d xruns (jackd), %lld underflows (PortAudio), %lld frames (goal: 0 xruns) |\n",
                label, xruns, static_cast<long long>(device->underflows()),
                static_cast<long long>(device->framesRendered()));
}

void jackRows(const std::shared_ptr<const AVAudioFile>& file, const std::filesystem::path& folder)
{
    SilenceRenderer silence;
    jackRow(
        "JACK dummy, 10 s, 64 fr, 48 kHz: silence, no engine", folder,
        [&](const std::shared_ptr<PortAudioDevice>& device, std::string& error)
        { return device->start(silence, error); },
        [](PortAudioDevice& device) { device.stop(); });
    std::unique_ptr<Graph> graph;
    jackRow(
        "JACK dummy, 10 s, 64 fr, 48 kHz: player -> plug-in", folder,
        [&](const std::shared_ptr<PortAudioDevice>& device, std::string& error)
        {
            if (!graph)
            {
                graph = std::make_unique<Graph>(device, file);
                graph->schedule(file, 2);
            }
            return graph->engine->start(&error);
        },
        [&](PortAudioDevice&) { graph->engine->stop(); });
}

} // namespace

int main()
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
    std::filesystem::remove_all(folder);
    platform::Console::shared().setSink({});
    return 0;
}
