#include "kernel/dsp/Wavetables.h"

#include <cmath>
#include <mutex>

namespace
{

constexpr int kSize = Wavetables::kSize;
constexpr int kMask = kSize - 1;
constexpr double kPi = 3.14159265358979323846;

float storage[Wavetables::kCount][kSize];
std::once_flag generatedOnce;

// One partial of an additive recipe: sin(2pi * (harmonic * x + phase)), phase in turns.
struct Partial
{
    double amplitude;
    double phase;
};

// One cycle of sin in 4096 steps; harmonic n at step i reads entry (n * i + offset) mod 4096.
class SineCycle
{
public:
    SineCycle()
    {
        for (int i = 0; i < kSize; ++i)
        {
            value_[i] = std::sin(2.0 * kPi * i / kSize);
        }
    }
    double at(long step) const { return value_[step & kMask]; }

private:
    double value_[kSize];
};

// Sums harmonics 1..maxHarmonic of `recipe(n)`, removes the mean, scales the peak magnitude to
// 1 and stores the result at `position`.
template <class Recipe> void build(const SineCycle& sine, int position, int maxHarmonic, Recipe recipe)
{
    double sum[kSize] = {};
    for (int n = 1; n <= maxHarmonic; ++n)
    {
        const Partial p = recipe(n);
        if (p.amplitude == 0.0)
        {
            continue;
        }
        const long offset = std::lround(p.phase * kSize);
        for (int i = 0; i < kSize; ++i)
        {
            sum[i] += p.amplitude * sine.at(static_cast<long>(n) * i + offset);
        }
    }
    double mean = 0.0;
    for (double v : sum)
    {
        mean += v;
    }
    mean /= kSize;
    double peak = 0.0;
    for (double& v : sum)
    {
        v -= mean;
        peak = std::fmax(peak, std::fabs(v));
    }
    const double scale = peak > 0.0 ? 1.0 / peak : 0.0;
    for (int i = 0; i < kSize; ++i)
    {
        storage[position][i] = static_cast<float>(sum[i] * scale);
    }
}

bool isOdd(int n)
{
    return (n & 1) != 0;
}

// table_NN, NN 3..64: four families that take turns, each swept by t = 0..1 across the numbers.
Partial numberedPartial(int nn, int n)
{
    const double t = (nn - 3) / 61.0;
    switch ((nn - 3) % 4)
    {
    case 0: // pulse whose width runs from 4 % to 50 %
    {
        const double width = 0.04 + 0.46 * t;
        return {std::sin(kPi * n * width) / n, 0.25 - 0.5 * n * width};
    }
    case 1: // harmonics falling from 1/n^0.6 (bright) to 1/n^3 (nearly a sine)
        return {1.0 / std::pow(n, 0.6 + 2.4 * t), 0.0};
    case 2: // odd harmonics, the even ones fading in, with a drifting phase
        return {(isOdd(n) ? 1.0 : t) / std::pow(n, 1.5), 0.25 * (n - 1) * t};
    default: // a formant whose centre moves from harmonic 2 to 22 over a 1/n base
    {
        const double distance = n - (2.0 + 20.0 * t);
        return {1.0 / n + std::exp(-distance * distance / 8.0), 0.0};
    }
    }
}

} // namespace

void Wavetables::generate()
{
    const SineCycle sine;
    // Close to a sine: a small third harmonic bends it by about 1 % of full scale.
    build(sine, kSine, 3, [](int n) { return Partial{n == 1 ? 1.0 : (n == 3 ? 0.008 : 0.0), 0.0}; });
    // Odd harmonics falling as 1/n^2 with alternating signs.
    build(sine, kTri, 63,
          [](int n)
          {
              const double sign = ((n - 1) / 2) % 2 == 0 ? 1.0 : -1.0;
              return Partial{isOdd(n) ? sign / (static_cast<double>(n) * n) : 0.0, 0.0};
          });
    // All harmonics falling as 1/n.
    build(sine, kSaw, 64, [](int n) { return Partial{(isOdd(n) ? 1.0 : -1.0) / n, 0.0}; });
    // Odd harmonics falling as 1/n.
    build(sine, kSqr, 63, [](int n) { return Partial{isOdd(n) ? 1.0 / n : 0.0, 0.0}; });
    for (int nn = 3; nn <= 64; ++nn)
    {
        build(sine, kFirstNumbered + nn - 3, 32, [nn](int n) { return numberedPartial(nn, n); });
    }
}

const float* Wavetables::table(int position)
{
    if (position < 0 || position >= kCount)
    {
        return nullptr;
    }
    std::call_once(generatedOnce, generate);
    return storage[position];
}

const float* Wavetables::numbered(int nn)
{
    if (nn < 3 || nn > 64)
    {
        return nullptr;
    }
    return table(kFirstNumbered + nn - 3);
}
