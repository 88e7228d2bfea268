/*
 * Reads std::chrono::steady_clock and returns its time since epoch in nanoseconds.
 */
#include "platform/foundation/SteadyTimeSource.h"

#include <chrono>

namespace platform
{

int64_t SteadyTimeSource::now() const
{
    const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
}

} // namespace platform
