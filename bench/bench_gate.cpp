// `make bench`: the gate against its baselines and against peer gates hosted through LV2, on the
// same deterministic drum-like signal in 64-, 512- and 4096-frame blocks, then one table with
// the ratio of ours to the best peer.

#include "AdapterRenderer.h"
#include "BlockBenchmark.h"
#include "CopyRenderer.h"
#include "DrumSignal.h"
#include "Lv2Peer.h"
#include "Lv2World.h"
#include "ResultTable.h"

#include "platform/foundation/Console.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using namespace yoxbench;

constexpr int kTimedPasses = 5; // whole-signal passes per measurement; the median pass counts

struct PeerSetup
{
    const char* label;
    const char* uri;
    std::vector<std::pair<const char*, float>> controls;
};

// Settings close to ours: threshold -12 dBFS (0.2512), attack 2.6 ms and release 55 ms (the
// time constants of our attack 0.1 and release 0.5 at 48 kHz), no look-ahead. Level detection
// stays at each peer's default (RMS), its faster choice. "Key filter on" is a band of about
// 120 Hz to 1.5 kHz on the detector, as ours at 0.5/0.8.
std::vector<PeerSetup> peerSetups()
{
    const std::vector<std::pair<const char*, float>> lsp = {{"enabled", 1.0f}, {"sla", 0.0f},   {"scs", 0.0f},
                                                            {"gh", 0.0f},      {"gt", 0.2512f}, {"at", 2.6f},
                                                            {"rt", 55.0f}};
    const std::vector<std::pair<const char*, float>> calf = {{"bypass", 0.0f},   {"threshold", 0.2512f},
                                                             {"ratio", 2.0f},    {"attack", 2.6f},
                                                             {"release", 55.0f}, {"stereo_link", 0.0f}};
    auto with = [](std::vector<std::pair<const char*, float>> base,
                   std::initializer_list<std::pair<const char*, float>> extra)
    {
        base.insert(base.end(), extra);
        return base;
    };
    return {
        {"peer lsp gate_stereo", "http://lsp-plug.in/plugins/lv2/gate_stereo", lsp},
        {"peer lsp gate_stereo, key filter on", "http://lsp-plug.in/plugins/lv2/gate_stereo",
         with(lsp, {{"shpm", 2.0f}, {"shpf", 120.0f}, {"slpm", 2.0f}, {"slpf", 1500.0f}})},
        {"peer calf Gate", "http://calf.sourceforge.net/plugins/Gate", calf},
        {"peer calf Sidechain Gate, key filter on", "http://calf.sourceforge.net/plugins/SidechainGate",
         with(calf, {{"sc_mode", 9.0f}, {"f1_freq", 120.0f}, {"f2_freq", 1500.0f}, {"sc_route", 0.0f}})},
    };
}

struct Context
{
    ResultTable table;
    Lv2World world;
    DrumSignal drums{DrumSignal::Shape::drums};
    DrumSignal silenceAfter{DrumSignal::Shape::silenceAfterSignal};
};

// "peer calf Gate" at 512 frames -> "peer_calf_Gate/block:512".
std::string benchName(const std::string& row, std::uint32_t block)
{
    std::string name;
    for (char c : row)
    {
        const bool separator = c == ' ' || c == ',';
        if (!separator)
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    return name + "/block:" + std::to_string(block);
}

template <class MakeRenderer>
void registerRow(Context& ctx, std::size_t row, const std::string& label, const DrumSignal& signal,
                 MakeRenderer make)
{
    for (std::uint32_t block : ResultTable::kBlockSizes)
    {
        benchmark::RegisterBenchmark(benchName(label, block).c_str(),
                                     [&ctx, &signal, row, block, make](benchmark::State& state)
                                     {
                                         std::unique_ptr<BlockRenderer> renderer = make(block);
                                         BlockBenchmark bench(*renderer, signal, block);
                                         if (auto measured = bench.run(state))
                                             ctx.table.record(row, block, *measured);
                                         else
                                             ctx.table.markMissing(row, renderer->failure());
                                     })
            ->UseManualTime()
            ->Iterations(kTimedPasses)
            ->Unit(benchmark::kMillisecond);
    }
}

std::string oursLabel(const char* prefix, int mode, bool keyFilter)
{
    return std::string(prefix) + " mode " + std::to_string(mode) + ", key filter " +
           (keyFilter ? "on" : "open");
}

void registerAdapterRow(Context& ctx, ResultTable::Row row, const DrumSignal& signal,
                        AdapterRenderer::Settings settings)
{
    const std::string label = row.label;
    const std::size_t index = ctx.table.addRow(std::move(row));
    registerRow(ctx, index, label, signal,
                [settings](std::uint32_t) { return std::make_unique<AdapterRenderer>(settings); });
}

// Ours: every mode with the key filter open (slots 9/10 at 0/1) and on (0.5/0.8).
void registerOurs(Context& ctx, ResultTable::Kind kind, const char* prefix, const DrumSignal& signal)
{
    for (bool keyFilter : {false, true})
        for (int mode = 0; mode < 4; ++mode)
            registerAdapterRow(ctx, {oursLabel(prefix, mode, keyFilter), kind, mode, keyFilter}, signal,
                               {mode, keyFilter, false, false});
}

void registerBaselines(Context& ctx)
{
    const std::string label = "baseline memcpy";
    const std::size_t row = ctx.table.addRow({label, ResultTable::Kind::baseline});
    registerRow(ctx, row, label, ctx.drums, [](std::uint32_t) { return std::make_unique<CopyRenderer>(); });
    registerAdapterRow(ctx, {"baseline host bypass", ResultTable::Kind::baseline}, ctx.drums,
                       {0, false, true, false});
    registerAdapterRow(ctx, {"baseline parameter-7 bypass", ResultTable::Kind::baseline}, ctx.drums,
                       {0, false, false, true});
    // In place, as a host that hands over null output buffers: the pull copies the input.
    for (bool keyFilter : {false, true})
        registerAdapterRow(ctx, {oursLabel("ours in place", 0, keyFilter), ResultTable::Kind::variant},
                           ctx.drums, {0, keyFilter, false, false, true});
    // The fused loops switched off: the blocks one after another, what the fast path is measured against.
    for (bool keyFilter : {false, true})
        registerAdapterRow(ctx, {oursLabel("ours fused loops off", 0, keyFilter), ResultTable::Kind::variant},
                           ctx.drums, {0, keyFilter, false, false, false, 0, false});
}

void registerPeers(Context& ctx)
{
    for (const PeerSetup& setup : peerSetups())
    {
        const std::size_t row = ctx.table.addRow({setup.label, ResultTable::Kind::peer});
        // Instantiate once up front, only to find out whether the peer is there and takes the settings.
        Lv2Peer probe(ctx.world, setup.uri, DrumSignal::kSampleRate, 4096);
        if (!probe.isValid())
        {
            ctx.table.markMissing(row, std::string(setup.uri) + " " + probe.error());
            continue;
        }
        for (const auto& [symbol, value] : setup.controls)
            if (!probe.setControl(symbol, value))
                platform::Console::shared().printf("bench: %s has no control \"%s\"\n", setup.label, symbol);
        registerRow(ctx, row, setup.label, ctx.drums,
                    [&ctx, setup](std::uint32_t block)
                    {
                        auto peer =
                            std::make_unique<Lv2Peer>(ctx.world, setup.uri, DrumSignal::kSampleRate, block);
                        for (const auto& [symbol, value] : setup.controls)
                            peer->setControl(symbol, value);
                        peer->activate();
                        return peer;
                    });
    }
}

// The one-minute load average, as the kernel reports it ("?" when unknown).
std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string first;
    if (!(file >> first))
        return "?";
    return first;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    auto ctx = std::make_unique<Context>();
    registerOurs(*ctx, ResultTable::Kind::ours, "ours", ctx->drums);
    registerBaselines(*ctx);
    registerOurs(*ctx, ResultTable::Kind::silence, "silence after signal,", ctx->silenceAfter);
    registerPeers(*ctx);

    const std::string loadBefore = loadAverage();
    benchmark::RunSpecifiedBenchmarks();
    if (!ctx->table.empty())
    {
        for (const std::string& line : ctx->table.lines())
            platform::Console::shared().writeLine(line);
        const DrumSignal& s = ctx->drums;
        platform::Console::shared().printf(
            "\nsignal: %.0f s, peak %.1f dBFS, RMS %.1f dBFS, %.0f %% of frames below -40 dBFS; the silence "
            "variant is "
            "digital zero after %zu s\n",
            static_cast<double>(s.frames()) / DrumSignal::kSampleRate, 20.0 * std::log10(s.peak()),
            20.0 * std::log10(s.rms()), 100.0 * s.shareBelow(0.01f), DrumSignal::kSignalSecondsBeforeSilence);
        platform::Console::shared().printf(
            "load average before / after: %s / %s on %u cores (whole passes are timed in "
            "the thread's CPU time; a busy machine still slows every row)\n",
            loadBefore.c_str(), loadAverage().c_str(), std::thread::hardware_concurrency());
    }
    benchmark::Shutdown();
    return 0;
}
