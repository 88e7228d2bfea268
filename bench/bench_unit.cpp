// `make bench`: the whole plug-in end to end (the audio unit's render block: the gate, then the
// peak limiter in place) beside the same chain of peers, the LSP stereo gate followed by the x42
// digital peak limiter, on the bench's drum-like signal with the limiters driven so that the
// signal's peak lands 12 dB over the ceiling, in 64-, 512- and 4096-frame blocks. Ends with the
// ratio of ours to the peer chain at 512 frames (goal: at most half).

#include "BlockBenchmark.h"
#include "CopyRenderer.h"
#include "DrumSignal.h"
#include "Lv2Peer.h"
#include "Lv2World.h"
#include "UnitRenderer.h"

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
constexpr std::size_t kRatioAt = 1; // 512 frames
constexpr double kOverDriveDb = 12.0;
constexpr double kRatioGoal = 0.5;
const char* const kGateUri = "http://lsp-plug.in/plugins/lv2/gate_stereo";
const char* const kLimiterUri = "http://gareus.org/oss/lv2/dpl#stereo";

// Two renderers in series: the second reads what the first wrote.
class ChainRenderer final : public BlockRenderer
{
public:
    ChainRenderer(std::unique_ptr<BlockRenderer> first, std::unique_ptr<BlockRenderer> second)
        : first_(std::move(first)), second_(std::move(second))
    {
    }
    void render(const float* left, const float* right, std::uint32_t frames) override
    {
        first_->render(left, right, frames);
        second_->render(first_->outLeft(), first_->outRight(), frames);
    }
    const float* outLeft() const override { return second_->outLeft(); }
    const float* outRight() const override { return second_->outRight(); }
    std::string failure() const override
    {
        const std::string failed = first_->failure();
        return failed.empty() ? second_->failure() : failed;
    }

private:
    std::unique_ptr<BlockRenderer> first_;
    std::unique_ptr<BlockRenderer> second_;
};

using MakeRenderer = std::function<std::unique_ptr<BlockRenderer>(std::uint32_t block)>;

struct Row
{
    std::string label;
    MakeRenderer make;
    bool ours = false;
    bool peerChain = false;
    std::array<double, kBlocks.size()> ns{};
    std::array<bool, kBlocks.size()> measured{};
    std::string missing;
    float outputPeak = 0.0f;
};

std::unique_ptr<Lv2Peer> makePeer(Lv2World& world, const char* uri, std::uint32_t block,
                                  const std::vector<std::pair<const char*, float>>& controls)
{
    auto peer = std::make_unique<Lv2Peer>(world, uri, DrumSignal::kSampleRate, block);
    if (!peer->isValid())
        return peer;
    for (const auto& [symbol, value] : controls)
        if (!peer->setControl(symbol, value))
            platform::Console::shared().printf("bench: %s has no control \"%s\"\n", uri, symbol);
    peer->activate();
    return peer;
}

std::string benchName(const std::string& label, std::uint32_t block)
{
    std::string name;
    for (char c : label)
        name += (c == ' ' || c == ',' || c == '(' || c == ')' || c == '+') ? '_' : c;
    return name + "/block:" + std::to_string(block);
}

float outputPeak(BlockRenderer& renderer, const DrumSignal& signal)
{
    float peak = 0.0f;
    for (std::size_t at = 0; at < signal.frames(); at += 512)
    {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(512, signal.frames() - at));
        renderer.render(signal.left() + at, signal.right() + at, n);
        for (std::uint32_t i = 0; i < n; ++i)
            peak = std::max({peak, std::fabs(renderer.outLeft()[i]), std::fabs(renderer.outRight()[i])});
    }
    return peak;
}

void printTable(const std::vector<std::unique_ptr<Row>>& rows, double driveDb)
{
    auto& console = platform::Console::shared();
    console.printf("\nWhole plug-in speed (gate, then peak limiter driven %+.1f dB) on the drum-like signal "
                   "at 48 kHz: ns per stereo frame, fastest whole pass\n",
                   driveDb);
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
        {
            char text[32];
            std::snprintf(text, sizeof text, "%7.2f", row->ns[b]);
            line += "| " + (row->measured[b] ? std::string(text) : std::string("      -")) + " ";
        }
        console.printf("%-58s%s| %+.2f dBFS\n", row->label.c_str(), line.c_str(),
                       20.0 * std::log10(std::max(row->outputPeak, 1e-9f)));
    }
    const Row* chain = nullptr;
    for (const auto& row : rows)
        if (row->peerChain && row->measured[kRatioAt])
            chain = row.get();
    console.printf("\n");
    if (chain == nullptr)
    {
        console.printf("ratio: the peer chain was not measured (lsp-plugins-lv2 or x42-plugins missing?)\n");
        return;
    }
    for (const auto& row : rows)
    {
        if (!row->ours || !row->measured[kRatioAt])
            continue;
        const double ratio = row->ns[kRatioAt] / chain->ns[kRatioAt];
        console.printf("ratio %s / (lsp gate + x42 limiter) at 512 frames: %.2f (%.2f / %.2f ns per frame), "
                       "goal <= %.2f %s\n",
                       row->label.c_str(), ratio, row->ns[kRatioAt], chain->ns[kRatioAt], kRatioGoal,
                       ratio <= kRatioGoal ? "[met]" : "[missed]");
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

    // The gate peer as in bench_gate; the limiter peer as in bench_limiter, at the plug-in's
    // settings after allocation (decay 60 ms).
    const std::vector<std::pair<const char*, float>> gate = {
        {"enabled", 1.0f}, {"sla", 0.0f}, {"scs", 0.0f}, {"gh", 0.0f},
        {"gt", 0.2512f},   {"at", 2.6f},  {"rt", 55.0f}};
    const std::vector<std::pair<const char*, float>> limiter = {{"enable", 1.0f},
                                                                {"gain", static_cast<float>(driveDb)},
                                                                {"threshold", 0.0f},
                                                                {"release", 0.06f},
                                                                {"truepeak", 0.0f}};

    std::vector<std::unique_ptr<Row>> rows;
    auto add = [&rows](std::string label, bool ours, bool chain, MakeRenderer make)
    {
        rows.push_back(std::make_unique<Row>());
        rows.back()->label = std::move(label);
        rows.back()->ours = ours;
        rows.back()->peerChain = chain;
        rows.back()->make = std::move(make);
    };
    add("baseline memcpy", false, false, [](std::uint32_t) { return std::make_unique<CopyRenderer>(); });
    add("ours, unit render block (gate + limiter)", true, false,
        [driveDb](std::uint32_t)
        { return std::make_unique<UnitRenderer>(DrumSignal::kSampleRate, driveDb, true); });
    add("ours, unit render block, final limiter off", false, false,
        [driveDb](std::uint32_t)
        { return std::make_unique<UnitRenderer>(DrumSignal::kSampleRate, driveDb, false); });
    add("peer lsp gate_stereo + x42 dpl stereo", false, true,
        [&world, gate, limiter](std::uint32_t block) -> std::unique_ptr<BlockRenderer>
        {
            return std::make_unique<ChainRenderer>(makePeer(world, kGateUri, block, gate),
                                                   makePeer(world, kLimiterUri, block, limiter));
        });

    for (auto& row : rows)
    {
        std::unique_ptr<BlockRenderer> probe = row->make(512);
        if (!probe->failure().empty())
        {
            row->missing = probe->failure();
            continue;
        }
        if (row->peerChain)
        {
            Lv2Peer gateProbe(world, kGateUri, DrumSignal::kSampleRate, 512);
            Lv2Peer limiterProbe(world, kLimiterUri, DrumSignal::kSampleRate, 512);
            if (!gateProbe.isValid() || !limiterProbe.isValid())
            {
                row->missing = gateProbe.isValid() ? limiterProbe.error() : gateProbe.error();
                continue;
            }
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
    printTable(rows, driveDb);
    benchmark::Shutdown();
    return 0;
}
