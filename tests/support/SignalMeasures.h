#pragma once
// Measures of decoded or rendered audio the suites share: a tone's frequency from its zero
// crossings and the level of a run of samples.
//
// Pure functions; any thread.

#include <cstdint>

namespace yoxtest
{

// Hz: the upward zero crossings counted between the first and the last, each placed between its
// two samples by linear interpolation. 0 with fewer than two crossings.
double zeroCrossingFrequency(const float* samples, int64_t count, double rate);

// The root mean square of `count` samples (0 for none).
double rms(const float* samples, int64_t count);

// The same in dBFS (10 log10 of the mean square; -300 for silence).
double rmsDb(const float* samples, int64_t count);

} // namespace yoxtest
