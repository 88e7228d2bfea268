/*
 * Keeps one Entry per added row, holding a Measurement and a measured flag for each of the three
 * block sizes, and turns them into text. record folds repeated runs together. lines() writes the
 * table, then the ratios against the fastest peer at 512 frames, then the goal checks. Rows are
 * looked up by kind, mode and key filter, which lets the goals find the mode 0 rows of ours and
 * pair each silence row with the ours row of the same mode and key filter.
 */
#include "ResultTable.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace yoxbench
{

namespace
{

// Each goal is an upper bound, met when the figure is at or below it.
constexpr double kPeerRatioGoal = 0.35;      // mode 0, key filter on, against the best peer
constexpr double kKeyOpenGoalNs = 5.5;       // mode 0, key filter open
constexpr double kEveryModeGoalNs = 12.0;    // every mode, key filter on or off
constexpr double kWorstOverMedianGoal = 5.0; // every block size
// Run-to-run noise of one cell reaches about 20 % here even on an idle machine; the slowdown this
// check is for (denormal numbers in silence) costs several times the loud figure.
constexpr double kSilenceNoiseAllowance = 1.25;

// The attribute lets the compiler check the arguments against the format string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Output longer than 511 characters is cut short, since vsnprintf truncates to the buffer and
// still terminates it.
std::string format(const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// For example, mode 2 with the key filter off reads "mode 2, key filter open".
std::string describe(int mode, bool keyFilter)
{
    return format("mode %d, key filter %s", mode, keyFilter ? "on" : "open");
}

// Both strings are eight characters wide, so the goal texts after them line up.
const char* verdict(bool met)
{
    return met ? "[met]   " : "[missed]";
}

} // namespace

// The returned index is the position in entries_, which is what record and markMissing take as
// `row`.
std::size_t ResultTable::addRow(Row row)
{
    entries_.push_back(Entry{std::move(row), {}, {}, {}});
    return entries_.size() - 1;
}

// 64 maps to 0, 512 to 1 and 4096 to 2; any other size gives -1.
int ResultTable::blockIndex(std::uint32_t blockSize)
{
    for (std::size_t i = 0; i < kBlockSizes.size(); ++i)
        if (kBlockSizes[i] == blockSize)
            return static_cast<int>(i);
    return -1;
}

void ResultTable::record(std::size_t row, std::uint32_t blockSize, const Measurement& measurement)
{
    // A row index past the end, or a block size not in kBlockSizes, is ignored without notice.
    const int index = blockIndex(blockSize);
    if (row >= entries_.size() || index < 0)
        return;
    const auto at = static_cast<std::size_t>(index);
    Entry& entry = entries_[row];
    // The two halves are judged apart. The speed pair comes from the fastest pass, and the
    // block-time trio from the pass with the smallest worst/median ratio, so a kept Measurement
    // can mix two passes. For example, a pass at 5.0 ns with w/m 3.0 followed by one at 4.8 ns
    // with w/m 3.5 keeps 4.8 ns and 3.0. quietGainDb always stays from the first pass.
    if (entry.measured[at])
    {
        // A repetition: keep the fastest figures seen.
        Measurement& kept = entry.byBlock[at];
        if (measurement.nsPerFrame < kept.nsPerFrame)
        {
            kept.nsPerFrame = measurement.nsPerFrame;
            kept.realTimeFactor = measurement.realTimeFactor;
        }
        if (measurement.worstBlockNs / measurement.medianBlockNs < kept.worstBlockNs / kept.medianBlockNs)
        {
            kept.medianBlockNs = measurement.medianBlockNs;
            kept.worstBlockNs = measurement.worstBlockNs;
            kept.rawWorstBlockNs = measurement.rawWorstBlockNs;
        }
        return;
    }
    entry.byBlock[at] = measurement;
    entry.measured[at] = true;
}

void ResultTable::markMissing(std::size_t row, std::string reason)
{
    if (row < entries_.size())
        entries_[row].missing = std::move(reason);
}

// Returns the first entry matching kind, mode and key filter that is measured at that block size;
// a later duplicate row is never seen. An unknown block size gives null.
const Measurement* ResultTable::find(Kind kind, int mode, bool keyFilter, std::uint32_t blockSize) const
{
    const int index = blockIndex(blockSize);
    for (const Entry& e : entries_)
    {
        if (e.row.kind == kind && e.row.mode == mode && e.row.keyFilter == keyFilter && index >= 0 &&
            e.measured[static_cast<std::size_t>(index)])
            return &e.byBlock[static_cast<std::size_t>(index)];
    }
    return nullptr;
}

// The peer with the fewest ns per frame at that block size; on a tie the earlier row wins, since
// the comparison is strict.
const ResultTable::Entry* ResultTable::bestPeer(std::uint32_t blockSize) const
{
    const int index = blockIndex(blockSize);
    const Entry* best = nullptr;
    for (const Entry& e : entries_)
    {
        if (e.row.kind != Kind::peer || index < 0 || !e.measured[static_cast<std::size_t>(index)])
            continue;
        if (best == nullptr || e.byBlock[static_cast<std::size_t>(index)].nsPerFrame <
                                   best->byBlock[static_cast<std::size_t>(index)].nsPerFrame)
            best = &e;
    }
    return best;
}

// A row marked missing does not count; only a recorded measurement makes the table non-empty.
bool ResultTable::empty() const
{
    for (const Entry& e : entries_)
        for (bool measured : e.measured)
            if (measured)
                return false;
    return true;
}

std::vector<std::string> ResultTable::lines() const
{
    std::vector<std::string> out;
    appendTable(out);
    appendRatios(out);
    appendGoals(out);
    return out;
}

// Missing rows print their reason instead of cells, and unmeasured block sizes print dashes.
void ResultTable::appendTable(std::vector<std::string>& out) const
{
    out.push_back("");
    out.push_back(
        "Gate speed on a 60 s stereo drum-like signal at 48 kHz: ns per stereo frame (ns/fr, fastest of "
        "the whole passes), real-time factor (RT),");
    out.push_back(
        "worst block / median block (w/m, each block at its fastest of the timing passes); quiet dB = "
        "output against input level where the input is quiet.");
    std::string header = format("%-50s", "");
    std::string columns = format("%-50s", "");
    for (auto block : kBlockSizes)
    {
        header += format("| %-24s", format("%u frames", block).c_str());
        columns += format("| %7s %9s %6s ", "ns/fr", "RT", "w/m");
    }
    out.push_back(header + "| quiet");
    out.push_back(columns + "|    dB");
    for (const Entry& e : entries_)
    {
        std::string line = format("%-50s", e.row.label.c_str());
        if (!e.missing.empty())
        {
            out.push_back(line + "missing: " + e.missing);
            continue;
        }
        // The quiet column shows the 512-frame figure when that block was measured, and otherwise
        // the first measured block's figure. With only 64 and 4096 measured, for example, it is
        // the 64-frame value.
        double quiet = 0.0;
        bool haveQuiet = false;
        for (std::size_t i = 0; i < kBlockSizes.size(); ++i)
        {
            if (!e.measured[i])
            {
                line += format("| %7s %9s %6s ", "-", "-", "-");
                continue;
            }
            const Measurement& m = e.byBlock[i];
            // A zero median prints 0 rather than dividing by zero.
            const double ratio = m.medianBlockNs > 0.0 ? m.worstBlockNs / m.medianBlockNs : 0.0;
            line += format("| %7.2f %9.0f %6.2f ", m.nsPerFrame, m.realTimeFactor, ratio);
            if (kBlockSizes[i] == kRatioBlock || !haveQuiet)
            {
                quiet = m.quietGainDb;
                haveQuiet = true;
            }
        }
        line += haveQuiet ? format("| %5.1f", quiet) : std::string("|     -");
        out.push_back(line);
    }
}

void ResultTable::appendRatios(std::vector<std::string>& out) const
{
    out.push_back("");
    // Without a measured peer at 512 frames no ratio can be formed, so only the notice is written.
    const Entry* best = bestPeer(kRatioBlock);
    if (best == nullptr)
    {
        out.push_back(format("ratio ours/best peer at %u frames: no peer was measured", kRatioBlock));
        return;
    }
    // Each ratio line divides our ns per frame by this figure.
    const double peerNs = best->byBlock[static_cast<std::size_t>(blockIndex(kRatioBlock))].nsPerFrame;
    out.push_back(format("ratio ours/best peer at %u frames (best peer: %s, %.2f ns per frame):", kRatioBlock,
                         best->row.label.c_str(), peerNs));
    for (bool keyFilter : {true, false})
    {
        if (const Measurement* m = find(Kind::ours, 0, keyFilter, kRatioBlock))
            out.push_back(format("  %-28s %5.3f  (%.2f ns)", describe(0, keyFilter).c_str(),
                                 m->nsPerFrame / peerNs, m->nsPerFrame));
    }
    // The slowest of ours over every mode and key setting at 512 frames, named with its mode so
    // the worst case is visible next to mode 0.
    const Entry* slowest = nullptr;
    const auto at = static_cast<std::size_t>(blockIndex(kRatioBlock));
    for (const Entry& e : entries_)
        if (e.row.kind == Kind::ours && e.measured[at] &&
            (slowest == nullptr || e.byBlock[at].nsPerFrame > slowest->byBlock[at].nsPerFrame))
            slowest = &e;
    if (slowest != nullptr)
        out.push_back(format("  %-28s %5.3f  (%.2f ns, %s)", "slowest of ours",
                             slowest->byBlock[at].nsPerFrame / peerNs, slowest->byBlock[at].nsPerFrame,
                             describe(slowest->row.mode, slowest->row.keyFilter).c_str()));
}

// Each goal line is written only when the figures it needs were measured.
void ResultTable::appendGoals(std::vector<std::string>& out) const
{
    out.push_back("");
    out.push_back(format("goals (%u-frame blocks unless said):", kRatioBlock));
    const auto at = static_cast<std::size_t>(blockIndex(kRatioBlock));

    if (const Entry* best = bestPeer(kRatioBlock); best != nullptr)
    {
        if (const Measurement* m = find(Kind::ours, 0, true, kRatioBlock))
        {
            const double ratio = m->nsPerFrame / best->byBlock[at].nsPerFrame;
            out.push_back(format("  %s mode 0, key filter on, at most %.2f x best peer: %.3f",
                                 verdict(ratio <= kPeerRatioGoal), kPeerRatioGoal, ratio));
        }
    }
    if (const Measurement* m = find(Kind::ours, 0, false, kRatioBlock))
        out.push_back(format("  %s mode 0, key filter open, at most %.1f ns: %.2f ns",
                             verdict(m->nsPerFrame <= kKeyOpenGoalNs), kKeyOpenGoalNs, m->nsPerFrame));

    double slowest = 0.0;
    std::string slowestName;
    double silenceRatio = 0.0;
    std::string silenceName;
    double silenceSum = 0.0; // all silence cells and their loud counterparts, for a steadier ratio
    double loudSum = 0.0;
    double spread = 0.0;
    std::string spreadName;
    double rawSpread = 0.0;
    std::string rawSpreadName;
    for (const Entry& e : entries_)
    {
        // `slowest` starts at 0, so the first measured row of ours always takes it.
        if (e.row.kind == Kind::ours && e.measured[at] && e.byBlock[at].nsPerFrame > slowest)
        {
            slowest = e.byBlock[at].nsPerFrame;
            slowestName = describe(e.row.mode, e.row.keyFilter);
        }
        for (std::size_t i = 0; i < kBlockSizes.size(); ++i)
        {
            // The spread checks cover ours and silence rows at every block size; baseline, variant
            // and peer rows are skipped.
            if (!e.measured[i] || (e.row.kind != Kind::ours && e.row.kind != Kind::silence))
                continue;
            const Measurement& m = e.byBlock[i];
            const double ratio = m.medianBlockNs > 0.0 ? m.worstBlockNs / m.medianBlockNs : 0.0;
            if (ratio > spread)
            {
                spread = ratio;
                spreadName = format("%s, %u frames", e.row.label.c_str(), kBlockSizes[i]);
            }
            // The raw figure includes interruptions by other processes, so it can be far above the
            // filtered spread.
            const double raw = m.medianBlockNs > 0.0 ? m.rawWorstBlockNs / m.medianBlockNs : 0.0;
            if (raw > rawSpread)
            {
                rawSpread = raw;
                rawSpreadName = format("%s, %u frames", e.row.label.c_str(), kBlockSizes[i]);
            }
            if (e.row.kind != Kind::silence)
                continue;
            // Each silence cell is set against the ours row with the same mode, key filter and
            // block size. For example, 6.0 ns in silence against 5.0 ns loud gives 1.2, inside the
            // 1.25 allowance.
            if (const Measurement* loud = find(Kind::ours, e.row.mode, e.row.keyFilter, kBlockSizes[i]))
            {
                const double r = m.nsPerFrame / loud->nsPerFrame;
                // The sums give a pooled ratio, total silence ns over total loud ns, which one
                // noisy cell sways less than the largest single ratio.
                silenceSum += m.nsPerFrame;
                loudSum += loud->nsPerFrame;
                if (r > silenceRatio)
                {
                    silenceRatio = r;
                    silenceName = format("%s, %u frames", describe(e.row.mode, e.row.keyFilter).c_str(),
                                         kBlockSizes[i]);
                }
            }
        }
    }
    if (!slowestName.empty())
        out.push_back(format("  %s every mode, key filter on or open, at most %.0f ns: slowest %.2f ns (%s)",
                             verdict(slowest <= kEveryModeGoalNs), kEveryModeGoalNs, slowest,
                             slowestName.c_str()));
    // The verdict uses the largest single ratio; the pooled ratio is only printed beside it.
    if (!silenceName.empty())
        out.push_back(
            format("  %s silence after signal no slower than the signal (all block sizes, 25 %% noise "
                   "allowed): largest ratio %.3f (%s), all cells together %.3f",
                   verdict(silenceRatio <= kSilenceNoiseAllowance), silenceRatio, silenceName.c_str(),
                   loudSum > 0.0 ? silenceSum / loudSum : 0.0));
    if (!spreadName.empty())
        out.push_back(format(
            "  %s no block's worst case above %.0f x its median (all block sizes): largest %.2f (%s)",
            verdict(spread <= kWorstOverMedianGoal), kWorstOverMedianGoal, spread, spreadName.c_str()));
    // The raw spread is shown for information, with no verdict.
    if (!rawSpreadName.empty())
        out.push_back(
            format("           (single slowest block, interruptions by other processes included: %.2f x its "
                   "median, %s)",
                   rawSpread, rawSpreadName.c_str()));
}

} // namespace yoxbench
