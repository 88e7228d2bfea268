/*
 * Pure loops over raw sample pointers; rmsDb squares the result of rms again.
 */
#include "tests/support/SignalMeasures.h"

#include <algorithm>
#include <cmath>

namespace yoxtest
{

double zeroCrossingFrequency(const float* samples, int64_t count, double rate)
{
    double first = 0.0, last = 0.0;
    int64_t crossings = 0;
    for (int64_t i = 1; i < count; ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            // With samples -0.2 then 0.6, the crossing lies 0.2/0.8 = 0.25 past sample i-1.
            const double at = double(i - 1) + samples[i - 1] / (double(samples[i - 1]) - samples[i]);
            first = crossings == 0 ? at : first;
            last = at;
            ++crossings;
        }
    // The crossings less one are whole periods between first and last: 5 crossings 400 samples
    // apart at 48000 give 480 Hz.
    return crossings < 2 ? 0.0 : double(crossings - 1) * rate / (last - first);
}

double rms(const float* samples, int64_t count)
{
    double sum = 0.0;
    for (int64_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(std::max<int64_t>(count, 1)));
}

double rmsDb(const float* samples, int64_t count)
{
    const double level = rms(samples, count);
    // The small floor keeps log10 finite, giving -300 for silence.
    return 10.0 * std::log10(level * level + 1e-30);
}

} // namespace yoxtest
