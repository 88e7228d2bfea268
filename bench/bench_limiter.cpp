// `make bench`: the platform peak limiter against the x42 digital peak limiter (hosted through LV2),
// on the bench's drum-like signal driven 12 dB over the ceiling, in 64-, 512- and 4096-frame
// blocks; ends with one table and the ratio of ours to the peer at 512 frames.

#include "BlockBenchmark.h"
#include "CopyRenderer.h"
#include "DrumSignal.h"
#include "LimiterRenderer.h"
#include "Lv2Peer.h"
#include "Lv2World.h"

#include "platform/foundation/Console.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace yoxbench;

constexpr int kTimedPasses = 5;
constexpr std::array<std::uint32_t, 3> kBlocks{64, 512, 4096};
constexpr std::uint32_t kRatioBlock = 512;
constexpr double kOverDriveDb = 12.0; // the signal's peak lands this far over the ceiling
constexpr double kPeerRatioGoal = 1.0;
const char* const kPeerUri = "http://gareus.org/oss/lv2/dpl#stereo";

using MakeRenderer = std::function<std::unique_ptr<BlockRenderer>(std::uint32_t block)>;

struct Row
{
    std::string label;
    MakeRenderer make;
    bool ours = false;
    std::array<double, kBlocks.size()> ns{};
    std::array<bool, kBlocks.size()> measured{};
    std::string missing;
    float outputPeak = 0.0f;
};

std::string benchName(const std::string& label, std::uint32_t block)
{
    std::string name;
    for (char c : label)
        name += (c == ' ' || c == ',' || c == '(' || c == ')') ? '_' : c;
    return name + "/block:" + std::to_string(block);
}

// One pass in 512-frame blocks: the largest output sample, to show that every row really limits.
float outputPeak(BlockRenderer& renderer, const DrumSignal& signal)
{
    float peak = 0.0f;
    for (std::size_t at = 0; at < signal.frames(); at += kRatioBlock)
    {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kRatioBlock, signal.frames() - at));
        renderer.render(signal.left() + at, signal.right() + at, n);
        for (std::uint32_t i = 0; i < n; ++i)
            peak = std::max({peak, std::fabs(renderer.outLeft()[i]), std::fabs(renderer.outRight()[i])});
    }
    return peak;
}

std::string cell(const Row& row, std::size_t block)
{
    char text[32];
    if (!row.measured[block])
        return "      -";
    std::snprintf(text, sizeof text, "%7.2f", row.ns[block]);
    return text;
}

void printTable(const std::vector<std::unique_ptr<Row>>& rows, const DrumSignal& signal, double driveDb)
{
    auto& console = platform::Console::shared();
    console.printf("\nPeak limiter speed on a %.0f s stereo drum-like signal at 48 kHz, driven %+.1f dB "
                   "(its peak %.1f dB over the ceiling): ns per stereo frame, fastest whole pass\n",
                   static_cast<double>(signal.frames()) / DrumSignal::kSampleRate, driveDb, kOverDriveDb);
    console.printf("%-58s|   64 fr |  512 fr | 4096 fr | output peak\n", "");
    for (const auto& row : rows)
    {
        if (!row->missing.empty())
        {
            console.printf("%-58s| missing: %s\n", row->label.c_str(), row->missing.c_str());
            continue;
        }
        std::string line;
        for (std::size_t b = 0; b < kBlocks.size(); ++b)
            line += "| " + cell(*row, b) + " ";
        console.printf("%-58s%s| %+.2f dBFS\n", row->label.c_str(), line.c_str(),
                       20.0 * std::log10(std::max(row->outputPeak, 1e-9f)));
    }

    const std::size_t at = 1; // 512 frames
    const Row* peer = nullptr;
    for (const auto& row : rows)
        if (!row->ours && row->label.rfind("peer", 0) == 0 && row->measured[at])
            peer = row.get();
    console.printf("\n");
    if (peer == nullptr)
    {
        console.printf("ratio: the peer was not measured (x42-plugins missing?)\n");
        return;
    }
    for (const auto& row : rows)
    {
        if (!row->ours || !row->measured[at])
            continue;
        const double ratio = row->ns[at] / peer->ns[at];
        console.printf("ratio %s / x42 at %u frames: %.2f (%.2f / %.2f ns per frame), goal <= %.2f %s\n",
                       row->label.c_str(), kRatioBlock, ratio, row->ns[at], peer->ns[at], kPeerRatioGoal,
                       ratio <= kPeerRatioGoal ? "[met]" : "[missed]");
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const DrumSignal drums(DrumSignal::Shape::drums);
    const double driveDb = kOverDriveDb - 20.0 * std::log10(static_cast<double>(drums.peak()));
    Lv2World world;

    std::vector<std::unique_ptr<Row>> rows;
    auto add = [&rows](std::string label, bool ours, MakeRenderer make)
    {
        rows.push_back(std::make_unique<Row>());
        rows.back()->label = std::move(label);
        rows.back()->ours = ours;
        rows.back()->make = std::move(make);
    };
    add("baseline memcpy", false, [](std::uint32_t) { return std::make_unique<CopyRenderer>(); });
    // The plug-in's settings after allocation, then the unit's defaults.
    add("ours, attack 30 ms, decay 60 ms", true,
        [driveDb](std::uint32_t) { return std::make_unique<LimiterRenderer>(0.03, 0.06, driveDb); });
    add("ours, attack 12 ms, decay 24 ms", true,
        [driveDb](std::uint32_t) { return std::make_unique<LimiterRenderer>(0.012, 0.024, driveDb); });
    add("peer x42 dpl stereo, release 60 ms", false,
        [&world, driveDb](std::uint32_t block) -> std::unique_ptr<BlockRenderer>
        {
            auto peer = std::make_unique<Lv2Peer>(world, kPeerUri, DrumSignal::kSampleRate, block);
            if (!peer->isValid())
                return peer;
            const std::pair<const char*, float> controls[] = {{"enable", 1.0f},
                                                              {"gain", static_cast<float>(driveDb)},
                                                              {"threshold", 0.0f},
                                                              {"release", 0.06f},
                                                              {"truepeak", 0.0f}};
            for (const auto& [symbol, value] : controls)
                if (!peer->setControl(symbol, value))
                    platform::Console::shared().printf("bench: the peer has no control \"%s\"\n", symbol);
            peer->activate();
            return peer;
        });

    for (auto& row : rows)
    {
        std::unique_ptr<BlockRenderer> probe = row->make(kRatioBlock);
        if (auto* peer = dynamic_cast<Lv2Peer*>(probe.get()); peer != nullptr && !peer->isValid())
        {
            row->missing = std::string(kPeerUri) + " " + peer->error();
            continue;
        }
        row->outputPeak = outputPeak(*probe, drums);
        for (std::size_t b = 0; b < kBlocks.size(); ++b)
        {
            Row* r = row.get();
            const std::uint32_t block = kBlocks[b];
            benchmark::RegisterBenchmark(benchName(row->label, block).c_str(),
                                         [r, b, block, &drums](benchmark::State& state)
                                         {
                                             std::unique_ptr<BlockRenderer> renderer = r->make(block);
                                             BlockBenchmark bench(*renderer, drums, block);
                                             if (auto m = bench.run(state))
                                             {
                                                 r->ns[b] = r->measured[b] ? std::min(r->ns[b], m->nsPerFrame)
                                                                           : m->nsPerFrame;
                                                 r->measured[b] = true;
                                             }
                                         })
                ->UseManualTime()
                ->Iterations(kTimedPasses)
                ->Unit(benchmark::kMillisecond);
        }
    }

    benchmark::RunSpecifiedBenchmarks();
    printTable(rows, drums, driveDb);
    benchmark::Shutdown();
    return 0;
}
