// Where the gate's time goes: its DSP blocks one by one (gate pair operations, key filter,
// mid/side splitter, meters), the kernel without the adapter, with and without the flush-to-zero
// guard, and the adapter with parameter events in every block, on the drum-like signal in
// 512-frame blocks.

#include "AdapterRenderer.h"
#include "BlockBenchmark.h"
#include "DrumSignal.h"
#include "DspRenderer.h"
#include "KernelRenderer.h"

#include "kernel/GateParameters.h"
#include "kernel/dsp/BandSplitFilter3.h"
#include "kernel/dsp/Follower.h"
#include "kernel/dsp/Gate2.h"
#include "kernel/dsp/MidSideSplitter.h"
#include "platform/foundation/Console.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace yoxbench;

// The number of passes each benchmark runs.
constexpr int kTimedPasses = 5;
constexpr std::uint32_t kBlock = 512;

// main heap-allocates this and every benchmark captures it by reference, so it must live until
// RunSpecifiedBenchmarks returns. A result of -1 means the row was never measured.
struct Context
{
    DrumSignal drums{DrumSignal::Shape::drums};
    DrumSignal silenceAfter{DrumSignal::Shape::silenceAfterSignal};
    std::vector<std::pair<std::string, double>> results; // label, ns per stereo frame
};

using MakeRenderer = std::function<std::unique_ptr<BlockRenderer>()>;

// The result slot is appended before registering, so `row` is its index. Unlike the peer rows,
// each measured pass overwrites the figure instead of keeping the fastest. Only spaces are
// replaced in the benchmark name.
void add(Context& ctx, const std::string& label, const DrumSignal& signal, MakeRenderer make)
{
    const std::size_t row = ctx.results.size();
    ctx.results.emplace_back(label, -1.0);
    std::string name = label;
    std::replace(name.begin(), name.end(), ' ', '_');
    benchmark::RegisterBenchmark(name.c_str(),
                                 [&ctx, &signal, row, make](benchmark::State& state)
                                 {
                                     // Every run builds a fresh renderer, so no state carries over
                                     // from an earlier run.
                                     std::unique_ptr<BlockRenderer> renderer = make();
                                     BlockBenchmark bench(*renderer, signal, kBlock);
                                     if (auto measured = bench.run(state))
                                         ctx.results[row].second = measured->nsPerFrame;
                                 })
        ->UseManualTime()
        ->Iterations(kTimedPasses)
        ->Unit(benchmark::kMillisecond);
}

// A gate pair at the kernel's default settings (threshold -12 dBFS, attack 0.1, release 0.5,
// ratio 0.5, unity gain).
std::shared_ptr<Gate2> makeGate()
{
    auto gate = std::make_shared<Gate2>();
    for (Gate1& g : gate->gatePair())
    {
        // Both gates of the pair get the same defaults from the parameter table.
        g.setThreshold(kGateParameters[kGateThreshold].defaultValue);
        g.setRatio(kGateParameters[kGateRatio].defaultValue);
        g.setAttack(kGateParameters[kGateAttack].defaultValue);
        g.setRelease(kGateParameters[kGateRelease].defaultValue);
        g.setTrim(kGateParameters[kGateGain].defaultValue);
    }
    gate->reset();
    return gate;
}

using GateOperation = std::function<void(Gate2&, float*, float*, const float*, const float*, std::int64_t)>;

// Each renderer gets a gate of its own. The shared_ptr keeps the gate alive inside the copyable
// render lambda, and `operation` picks which processing call is timed.
void addGate(Context& ctx, const std::string& label, GateOperation operation)
{
    add(ctx, "Gate2 " + label, ctx.drums,
        [operation]
        {
            auto gate = makeGate();
            return std::make_unique<DspRenderer>(
                [gate, operation](float* l, float* r, const float* inL, const float* inR, std::uint32_t n)
                { operation(*gate, l, r, inL, inR, n); });
        });
}

// The sidechain variants take the renderer's input pointers as key buffers; the others ignore them
// and work in place.
void addGates(Context& ctx)
{
    addGate(ctx, "processBuffers",
            [](Gate2& g, float* l, float* r, const float*, const float*, std::int64_t n)
            { g.processBuffers(l, r, n); });
    addGate(ctx, "processBuffersLinked",
            [](Gate2& g, float* l, float* r, const float*, const float*, std::int64_t n)
            { g.processBuffersLinked(l, r, n); });
    addGate(ctx, "processBuffersMidSide",
            [](Gate2& g, float* l, float* r, const float*, const float*, std::int64_t n)
            { g.processBuffersMidSide(l, r, n); });
    addGate(ctx, "processBuffersMidSideLinked",
            [](Gate2& g, float* l, float* r, const float*, const float*, std::int64_t n)
            { g.processBuffersMidSideLinked(l, r, n); });
    addGate(ctx, "processBuffersSidechain",
            [](Gate2& g, float* l, float* r, const float* kl, const float* kr, std::int64_t n)
            { g.processBuffersSidechain(l, r, kl, kr, n); });
    addGate(ctx, "processBuffersSidechainLinked",
            [](Gate2& g, float* l, float* r, const float* kl, const float* kr, std::int64_t n)
            { g.processBuffersSidechainLinked(l, r, kl, kr, n); });
    addGate(ctx, "processBuffersSidechainMidSide",
            [](Gate2& g, float* l, float* r, const float* kl, const float* kr, std::int64_t n)
            { g.processBuffersSidechainMidSide(l, r, kl, kr, n); });
    addGate(ctx, "processBuffersSidechainMidSideLinked",
            [](Gate2& g, float* l, float* r, const float* kl, const float* kr, std::int64_t n)
            { g.processBuffersSidechainMidSideLinked(l, r, kl, kr, n); });
}

// "copy only" does nothing inside the renderer, so its figure is the copy cost that every other
// row includes.
void addBlocks(Context& ctx)
{
    add(ctx, "copy only", ctx.drums,
        [] {
            return std::make_unique<DspRenderer>(
                [](float*, float*, const float*, const float*, std::uint32_t) {});
        });
    add(ctx, "BandSplitFilter3 split at 0.5/0.8", ctx.drums,
        []
        {
            // The cutoffs are the same 0.5/0.8 as the key filter setting of the other benches.
            auto filter = std::make_shared<BandSplitFilter3>();
            filter->setCutoff1(0.5f);
            filter->setCutoff2(0.8f);
            return std::make_unique<DspRenderer>(
                [filter](float* l, float* r, const float*, const float*, std::uint32_t n)
                { filter->split(l, r, static_cast<std::int32_t>(n)); });
        });
    // Split and mix both run in place, so the full round trip is timed.
    add(ctx, "MidSideSplitter split and mix", ctx.drums,
        []
        {
            auto splitter = std::make_shared<MidSideSplitter>();
            return std::make_unique<DspRenderer>(
                [splitter](float* l, float* r, const float*, const float*, std::uint32_t n)
                {
                    splitter->split(l, r, n);
                    splitter->mix(l, r, n);
                });
        });
    add(ctx, "Follower x2 (both meters)", ctx.drums,
        []
        {
            // One follower per channel, as for the two meters.
            auto followers = std::make_shared<std::array<Follower, 2>>();
            return std::make_unique<DspRenderer>(
                [followers](float* l, float* r, const float*, const float*, std::uint32_t n)
                {
                    (*followers)[0].processBuffer(l, n);
                    (*followers)[1].processBuffer(r, n);
                });
        });
}

// For each key setting, three rows: the drums, then silence after signal with and without the
// flush-to-zero guard. The silence pair shows what numbers decaying towards zero cost without the
// guard.
void addKernels(Context& ctx)
{
    for (bool keyFilter : {false, true})
    {
        const std::string key = keyFilter ? "key filter on" : "key filter open";
        add(ctx, "kernel mode 0 " + key + ", no adapter", ctx.drums,
            [keyFilter] {
                return std::make_unique<KernelRenderer>(KernelRenderer::Settings{0, keyFilter, true});
            });
        add(ctx, "kernel mode 0 " + key + ", silence after signal, FTZ guard", ctx.silenceAfter,
            [keyFilter] {
                return std::make_unique<KernelRenderer>(KernelRenderer::Settings{0, keyFilter, true});
            });
        add(ctx, "kernel mode 0 " + key + ", silence after signal, no FTZ guard", ctx.silenceAfter,
            [keyFilter] {
                return std::make_unique<KernelRenderer>(KernelRenderer::Settings{0, keyFilter, false});
            });
    }
}

// What slicing a block at parameter events costs: threshold automation at its own value.
void addEvents(Context& ctx)
{
    // Zero events is the baseline that the sliced runs are read against.
    for (int events : {0, 1, 16, 64})
        add(ctx, "adapter mode 0 key filter open, " + std::to_string(events) + " parameter events per block",
            ctx.drums,
            [events]
            {
                AdapterRenderer::Settings settings;
                settings.eventsPerBlock = events;
                return std::make_unique<AdapterRenderer>(settings);
            });
}

} // namespace

int main(int argc, char** argv)
{
    // Initialize takes the benchmark flags out of argv; any flag left unrecognised ends the
    // program with status 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // The context is on the heap, so its address stays fixed for the references captured at
    // registration.
    auto ctx = std::make_unique<Context>();
    addBlocks(*ctx);
    addGates(*ctx);
    addKernels(*ctx);
    addEvents(*ctx);
    // Every benchmark is registered before this single run.
    benchmark::RunSpecifiedBenchmarks();

    auto& console = platform::Console::shared();
    console.printf("\nDSP blocks on the drum-like signal in %u-frame blocks (ns per stereo frame, "
                   "copy into the work buffers included):\n",
                   kBlock);
    // Rows whose benchmark did not run or gave no measurement still hold -1 and are left out.
    for (const auto& [label, ns] : ctx->results)
        if (ns >= 0.0)
            console.printf("  %-70s %7.2f\n", label.c_str(), ns);
    benchmark::Shutdown();
    return 0;
}
