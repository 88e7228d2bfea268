/*
 * Keeps one slot per block holding its fastest recorded time, with the largest int64 as the mark
 * of a block never recorded. The median and the worst skip those marks, while rawWorst_ keeps the
 * slowest single recording of any pass.
 */
#include "BlockTimes.h"

#include <algorithm>
#include <limits>

namespace yoxbench
{

namespace
{
constexpr std::int64_t kUnrecorded = std::numeric_limits<std::int64_t>::max();
}

BlockTimes::BlockTimes(std::size_t blocks) : fastest_(blocks, kUnrecorded) {}

void BlockTimes::record(std::size_t block, std::int64_t nanoseconds)
{
    // An index past the last block is dropped without effect.
    if (block >= fastest_.size())
        return;
    // The first recording always replaces the mark, since no int64 time exceeds it.
    fastest_[block] = std::min(fastest_[block], nanoseconds);
    rawWorst_ = std::max(rawWorst_, nanoseconds);
}

double BlockTimes::medianNs() const
{
    std::vector<std::int64_t> sorted;
    sorted.reserve(fastest_.size());
    for (auto t : fastest_)
        if (t != kUnrecorded)
            sorted.push_back(t);
    if (sorted.empty())
        return 0.0;
    // For an even count this takes the upper middle without averaging: fastest times 3, 5, 7 and 9
    // give index 2, so 7.
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    return static_cast<double>(*middle);
}

double BlockTimes::worstNs() const
{
    std::int64_t worst = 0;
    for (auto t : fastest_)
        if (t != kUnrecorded)
            worst = std::max(worst, t);
    return static_cast<double>(worst);
}

} // namespace yoxbench
