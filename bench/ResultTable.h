#pragma once
// Collects the speed measurements of one run and prints them as one table, followed by the ratio
// of ours to the best peer and the speed goals. Benchmark thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace yoxbench
{

struct Measurement
{
    double nsPerFrame = 0.0;      // per stereo frame, fastest whole pass
    double realTimeFactor = 0.0;  // seconds of 48 kHz audio rendered per second
    double medianBlockNs = 0.0;   // median block time
    double worstBlockNs = 0.0;    // worst block time (each block's fastest of several passes)
    double rawWorstBlockNs = 0.0; // slowest single block time of all passes, interruptions included
    double quietGainDb = 0.0;     // output/input level where the input is quiet (shows the gate acts)
};

class ResultTable
{
public:
    static constexpr std::array<std::uint32_t, 3> kBlockSizes{64, 512, 4096};
    static constexpr std::uint32_t kRatioBlock = 512;

    enum class Kind
    {
        ours,     // the adapter gating the drum signal
        baseline, // copy, host bypass, parameter bypass
        variant,  // ours in another host set-up (in place)
        silence,  // the adapter on signal followed by digital silence
        peer,     // a hosted LV2 gate
    };

    struct Row
    {
        std::string label;
        Kind kind = Kind::ours;
        int mode = -1;          // ours and silence rows: mode 0..3
        bool keyFilter = false; // ours and silence rows: key filter on (slots 9/10 at 0.5/0.8)
    };

    // Rows print in the order they are added. Returns the row's index.
    std::size_t addRow(Row row);
    // A row measured again (--benchmark_repetitions) keeps its fastest pass and its smallest
    // worst/median spread.
    void record(std::size_t row, std::uint32_t blockSize, const Measurement& measurement);
    // A row that could not be measured (peer not installed ...); printed with the reason.
    void markMissing(std::size_t row, std::string reason);

    // True until the first measurement is recorded.
    bool empty() const;

    // The table, the ratio lines and the goals, as text lines.
    std::vector<std::string> lines() const;

private:
    struct Entry
    {
        Row row;
        std::array<Measurement, kBlockSizes.size()> byBlock{};
        std::array<bool, kBlockSizes.size()> measured{};
        std::string missing;
    };

    static int blockIndex(std::uint32_t blockSize);
    const Measurement* find(Kind kind, int mode, bool keyFilter, std::uint32_t blockSize) const;
    const Entry* bestPeer(std::uint32_t blockSize) const;
    void appendTable(std::vector<std::string>& out) const;
    void appendRatios(std::vector<std::string>& out) const;
    void appendGoals(std::vector<std::string>& out) const;

    std::vector<Entry> entries_;
};

} // namespace yoxbench
