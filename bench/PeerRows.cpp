/*
 * Builds, times and prints the rows of a peer comparison. Rows are appended with addRow, and
 * registerRows must run before the benchmarks do. It probes each row's renderer once at 512
 * frames, keeping either its failure or its output peak. It then registers one Google Benchmark
 * per block size, whose body writes the fastest ns per frame back into the row. printRows reads
 * those figures once the run is over, so the rows and the signal must outlive every registered
 * benchmark.
 */
#include "PeerRows.h"

#include "BlockBenchmark.h"

#include "platform/foundation/Console.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace yoxbench
{

namespace
{

// Spaces, commas, parentheses and plus signs become underscores, then the block size is appended:
// "gate (x2)" at 64 frames becomes "gate__x2_/block:64".
std::string benchName(const std::string& label, std::uint32_t block)
{
    std::string name;
    for (char c : label)
        name += (c == ' ' || c == ',' || c == '(' || c == ')' || c == '+') ? '_' : c;
    return name + "/block:" + std::to_string(block);
}

// Always seven characters wide, either two-decimal ns or a right-aligned dash for a block size
// never measured, so the table columns line up.
std::string cell(const PeerRow& row, std::size_t block)
{
    if (!row.measured[block])
        return "      -";
    char text[32];
    std::snprintf(text, sizeof text, "%7.2f", row.ns[block]);
    return text;
}

} // namespace

// Each row lives on the heap, so the PeerRow address captured by its registered benchmarks stays
// fixed however many rows are appended later.
void addRow(PeerRows& rows, std::string label, bool ours, bool peer, MakeRenderer make)
{
    auto row = std::make_unique<PeerRow>();
    row->label = std::move(label);
    row->ours = ours;
    row->peer = peer;
    row->make = std::move(make);
    rows.push_back(std::move(row));
}

// An invalid peer is returned untouched, with no controls set and no activation. A control symbol
// the plug-in lacks is only reported on the console and does not make the peer invalid.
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

// Advances the renderer's state through the whole signal, which is why registerRows uses a
// separate probe renderer for it.
float outputPeak(BlockRenderer& renderer, const DrumSignal& signal)
{
    constexpr std::size_t kBlock = 512;
    float peak = 0.0f;
    for (std::size_t at = 0; at < signal.frames(); at += kBlock)
    {
        // The last block is shorter when the length is not a multiple of 512: 1000 frames render
        // as 512, then 488.
        const auto n = static_cast<std::uint32_t>(std::min(kBlock, signal.frames() - at));
        renderer.render(signal.left() + at, signal.right() + at, n);
        for (std::uint32_t i = 0; i < n; ++i)
            peak = std::max({peak, std::fabs(renderer.outLeft()[i]), std::fabs(renderer.outRight()[i])});
    }
    return peak;
}

void registerRows(PeerRows& rows, const DrumSignal& signal, int timedPasses)
{
    for (auto& row : rows)
    {
        // The probe is used only for the failure check and the peak; every timed benchmark builds
        // a fresh renderer, so each starts from its initial state.
        std::unique_ptr<BlockRenderer> probe = row->make(kRowBlocks[kRatioAt]);
        if (!probe->failure().empty())
        {
            // A missing row registers no benchmarks; printRows prints its reason in place of
            // figures.
            row->missing = probe->failure();
            continue;
        }
        row->outputPeak = outputPeak(*probe, signal);
        for (std::size_t b = 0; b < kRowBlocks.size(); ++b)
        {
            // A raw pointer is captured; it stays valid because the unique_ptr in `rows` keeps the
            // PeerRow in place.
            PeerRow* r = row.get();
            const std::uint32_t block = kRowBlocks[b];
            benchmark::RegisterBenchmark(benchName(row->label, block).c_str(),
                                         [r, b, block, &signal](benchmark::State& state)
                                         {
                                             std::unique_ptr<BlockRenderer> renderer = r->make(block);
                                             BlockBenchmark bench(*renderer, signal, block);
                                             // Only a pass that yields a measurement touches the
                                             // row, and across repetitions the smallest ns per
                                             // frame is kept.
                                             if (auto m = bench.run(state))
                                             {
                                                 r->ns[b] = r->measured[b] ? std::min(r->ns[b], m->nsPerFrame)
                                                                           : m->nsPerFrame;
                                                 r->measured[b] = true;
                                             }
                                         })
                ->UseManualTime()
                ->Iterations(timedPasses)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

void printRows(const PeerRows& rows, const std::string& title, const char* peerName, double goal,
               const char* missingHint)
{
    auto& console = platform::Console::shared();
    console.printf("\n%s\n", title.c_str());
    console.printf("%-58s|   64 fr |  512 fr | 4096 fr | output peak\n", "");
    for (const auto& row : rows)
    {
        if (!row->missing.empty())
        {
            console.printf("%-58s| missing: %s\n", row->label.c_str(), row->missing.c_str());
            continue;
        }
        std::string line;
        for (std::size_t b = 0; b < kRowBlocks.size(); ++b)
            line += "| " + cell(*row, b) + " ";
        // The peak is clamped at 1e-9 before the log, so silent output prints -180 dBFS rather
        // than minus infinity.
        console.printf("%-58s%s| %+.2f dBFS\n", row->label.c_str(), line.c_str(),
                       20.0 * std::log10(std::max(row->outputPeak, 1e-9f)));
    }

    // If several rows are marked peer and measured at 512 frames, the last one becomes the
    // reference.
    const PeerRow* peer = nullptr;
    for (const auto& row : rows)
        if (row->peer && row->measured[kRatioAt])
            peer = row.get();
    console.printf("\n");
    if (peer == nullptr)
    {
        console.printf("ratio: %s was not measured (%s missing?)\n", peerName, missingHint);
        return;
    }
    for (const auto& row : rows)
    {
        if (!row->ours || !row->measured[kRatioAt])
            continue;
        // A ratio below 1 means our row takes fewer ns per frame than the peer; for example, 2.0 /
        // 8.0 gives 0.25.
        const double ratio = row->ns[kRatioAt] / peer->ns[kRatioAt];
        console.printf("ratio %s / %s at %u frames: %.2f (%.2f / %.2f ns per frame), goal <= %.2f %s\n",
                       row->label.c_str(), peerName, kRowBlocks[kRatioAt], ratio, row->ns[kRatioAt],
                       peer->ns[kRatioAt], goal, ratio <= goal ? "[met]" : "[missed]");
    }
}

} // namespace yoxbench
