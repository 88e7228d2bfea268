#pragma once
// Measures one renderer on one signal in blocks of a fixed size, inside a Google Benchmark run.
// Each benchmark iteration renders the whole signal once, timed in the thread's CPU time (manual
// time); the fastest pass gives ns per frame, the figure least disturbed by other processes. Then a
// few more passes time every block on its own (steady clock) for the worst and median block.
// Sets the counters ns_per_frame, rt_factor, median_block_us, worst_block_us and worst_x_median.

#include "BlockRenderer.h"
#include "DrumSignal.h"
#include "ResultTable.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>

namespace yoxbench
{

class BlockBenchmark
{
public:
    // Passes of per-block timing after the timed iterations.
    static constexpr int kBlockTimingPasses = 5;

    BlockBenchmark(BlockRenderer& renderer, const DrumSignal& signal, std::uint32_t blockFrames);

    // The measurement, or nothing when the renderer failed (the benchmark is then skipped with
    // the renderer's failure).
    std::optional<Measurement> run(benchmark::State& state);

private:
    void renderPass();
    void timeBlocks(Measurement& measurement);

    BlockRenderer& renderer_;
    const DrumSignal& signal_;
    std::uint32_t blockFrames_;
};

} // namespace yoxbench
