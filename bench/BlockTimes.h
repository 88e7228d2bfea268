#pragma once
// Per-block render times over several passes of the same signal. Each block keeps the fastest of
// its passes, which removes one-off interruptions (scheduler, interrupts) but keeps every cost
// that the signal itself causes (attenuation branches, denormal states, filter switching).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace yoxbench
{

class BlockTimes
{
public:
    explicit BlockTimes(std::size_t blocks);

    // Records one pass's time of block `block`, in nanoseconds.
    void record(std::size_t block, std::int64_t nanoseconds);

    std::size_t blocks() const { return fastest_.size(); }
    // Median and worst over the blocks, in nanoseconds (0 when nothing was recorded).
    double medianNs() const;
    double worstNs() const;
    // The slowest single time recorded, interruptions included.
    double rawWorstNs() const { return static_cast<double>(rawWorst_); }

private:
    std::vector<std::int64_t> fastest_;
    std::int64_t rawWorst_ = 0;
};

} // namespace yoxbench
