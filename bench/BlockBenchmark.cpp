/*
 * Times a renderer over a whole signal in two ways. run() renders the full signal once per
 * benchmark iteration, timed by thread CPU time, and keeps the fastest pass as nanoseconds per
 * frame. timeBlocks() then renders the signal kBlockTimingPasses more times, timing each block by
 * the steady clock. On the last pass it also compares output energy with input energy over the
 * quiet samples. The renderer's failure is checked only after all iterations, and any failure
 * skips the benchmark with an error.
 */
#include "BlockBenchmark.h"

#include "BlockTimes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

namespace yoxbench
{

namespace
{

using Clock = std::chrono::steady_clock;

constexpr float kQuietInput = 0.01f; // -40 dBFS: the noise floor and the ends of the bursts
// The gain reported when quiet input gives silent output, and the floor any smaller gain is
// clamped to.
constexpr double kFloorDb = -120.0;

std::int64_t elapsedNs(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
}

// The thread's own CPU time: a whole pass is timed by it, so that time lost to other processes on a
// busy machine does not count.
std::int64_t threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

// A block size of 0 becomes 1, and anything above 4096 becomes 4096.
BlockBenchmark::BlockBenchmark(BlockRenderer& renderer, const DrumSignal& signal, std::uint32_t blockFrames)
    : renderer_(renderer), signal_(signal), blockFrames_(std::clamp(blockFrames, 1u, 4096u))
{
}

void BlockBenchmark::renderPass()
{
    const std::size_t frames = signal_.frames();
    // The last block may be short: 10000 frames in blocks of 4096 give 4096, 4096 and 1808.
    for (std::size_t at = 0; at < frames; at += blockFrames_)
    {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(blockFrames_, frames - at));
        renderer_.render(signal_.left() + at, signal_.right() + at, n);
    }
    benchmark::ClobberMemory();
}

std::optional<Measurement> BlockBenchmark::run(benchmark::State& state)
{
    std::vector<double> passNs;
    passNs.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state)
    {
        const std::int64_t start = threadCpuNs();
        renderPass();
        const auto ns = static_cast<double>(threadCpuNs() - start);
        // Reports the pass's CPU time, not wall time, as the iteration time.
        state.SetIterationTime(ns * 1e-9);
        passNs.push_back(ns);
    }

    Measurement m;
    if (const std::string failure = renderer_.failure(); !failure.empty())
    {
        state.SkipWithError(failure.c_str());
        return std::nullopt;
    }
    // The fastest pass divided by the frame count; the fastest pass is the one least inflated by
    // interruptions.
    m.nsPerFrame = *std::min_element(passNs.begin(), passNs.end()) / static_cast<double>(signal_.frames());
    // 1e9 / nsPerFrame is frames rendered per second, and dividing by the sample rate gives
    // seconds of audio per second of CPU.
    m.realTimeFactor = m.nsPerFrame > 0.0 ? 1e9 / m.nsPerFrame / DrumSignal::kSampleRate : 0.0;
    timeBlocks(m);

    state.counters["ns_per_frame"] = m.nsPerFrame;
    state.counters["rt_factor"] = m.realTimeFactor;
    state.counters["median_block_us"] = m.medianBlockNs * 1e-3;
    state.counters["worst_block_us"] = m.worstBlockNs * 1e-3;
    // Ratios fall back to 0 when the median is 0, to avoid dividing by zero.
    state.counters["worst_x_median"] = m.medianBlockNs > 0.0 ? m.worstBlockNs / m.medianBlockNs : 0.0;
    state.counters["raw_worst_x_median"] = m.medianBlockNs > 0.0 ? m.rawWorstBlockNs / m.medianBlockNs : 0.0;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(signal_.frames()));
    return m;
}

void BlockBenchmark::timeBlocks(Measurement& m)
{
    const std::size_t frames = signal_.frames();
    // Rounds the block count up, so a short last block gets its own slot.
    BlockTimes times((frames + blockFrames_ - 1) / blockFrames_);
    double quietIn = 0.0;
    double quietOut = 0.0;
    for (int pass = 0; pass < kBlockTimingPasses; ++pass)
    {
        // Every pass records block times; only the last one also gathers the quiet energies.
        const bool last = pass + 1 == kBlockTimingPasses;
        for (std::size_t at = 0, block = 0; at < frames; at += blockFrames_, ++block)
        {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(blockFrames_, frames - at));
            const float* left = signal_.left() + at;
            const float* right = signal_.right() + at;
            const auto start = Clock::now();
            renderer_.render(left, right, n);
            benchmark::ClobberMemory();
            times.record(block, elapsedNs(start, Clock::now()));
            if (!last)
                continue;
            for (std::uint32_t i = 0; i < n; ++i)
            {
                // Only samples below 0.01 on both channels count as quiet.
                if (std::fabs(left[i]) >= kQuietInput || std::fabs(right[i]) >= kQuietInput)
                    continue;
                // The output pointers refer to this block's result, so index i lines up with the
                // input sample.
                const double l = renderer_.outLeft()[i];
                const double r = renderer_.outRight()[i];
                quietIn += double(left[i]) * left[i] + double(right[i]) * right[i];
                quietOut += l * l + r * r;
            }
        }
    }
    m.medianBlockNs = times.medianNs();
    m.worstBlockNs = times.worstNs();
    m.rawWorstBlockNs = times.rawWorstNs();
    // The gain is 10·log10 of summed output energy over summed input energy, clamped at -120:
    // output energy of 1e-6 times the input gives -60 dB. Silent output with quiet input gives
    // -120, and no quiet input at all gives 0.
    m.quietGainDb = quietIn > 0.0 && quietOut > 0.0
                        ? std::max(kFloorDb, 10.0 * std::log10(quietOut / quietIn))
                        : (quietIn > 0.0 ? kFloorDb : 0.0);
}

} // namespace yoxbench
